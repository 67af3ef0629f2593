#include "runtime/host/terminal_modes.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/host/ending_signals.h"

namespace quorin::host {
namespace {

constexpr int answerWaitMs = 300;   // a terminal answers at once; over a slow link, soon
constexpr int sequenceWaitMs = 50;  // the bytes of one key come together
constexpr std::uint8_t escape = 0x1B;

// For a signal that ends the process: the terminal as the user had it.
int signalFd = -1;
termios signalModes{};

extern "C" void onEndingSignal(int signal) {
  ::tcsetattr(signalFd, TCSANOW, &signalModes);
  constexpr std::string_view shown = "\x1b[0m\x1b[?25h";
  [[maybe_unused]] const ssize_t written = ::write(signalFd, shown.data(), shown.size());
  std::signal(signal, SIG_DFL);
  ::raise(signal);
}

void restoreOnEndingSignals() {
  for (const int signal : endingSignals) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;  // what the user ignores stays ignored
    struct sigaction restoring {};
    restoring.sa_handler = onEndingSignal;
    ::sigaction(signal, &restoring, nullptr);
  }
}

// Input in bytes as they come, without echo, reads returning at once.
termios byteMode(termios modes) {
  modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// One byte within the time, or -1.
int byteWithin(int fd, int milliseconds) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, milliseconds) <= 0) return -1;
  std::uint8_t byte = 0;
  return ::read(fd, &byte, 1) == 1 ? byte : -1;
}

// The reply to a cursor position request: ESC [ row ; column R.
std::optional<CursorPosition> parseReply(std::string_view reply) {
  const std::size_t start = reply.rfind("\x1b[");
  if (start == std::string_view::npos) return std::nullopt;
  int row = 0;
  int column = 0;
  char end = 0;
  const std::string text(reply.substr(start + 2));
  if (std::sscanf(text.c_str(), "%d;%d%c", &row, &column, &end) != 3 || end != 'R') {
    return std::nullopt;
  }
  if (row < 1 || column < 1) return std::nullopt;
  return CursorPosition{row, column};
}

}  // namespace

TerminalModes::TerminalModes(int terminalFd) : fd_(terminalFd) {
  if (fd_ < 0 || ::tcgetattr(fd_, &user_) != 0) {
    fd_ = -1;
    return;
  }
  signalFd = fd_;
  signalModes = user_;
  restoreOnEndingSignals();
  resume();
}

TerminalModes::~TerminalModes() {
  restore();
}

void TerminalModes::resume() {
  if (fd_ < 0) return;
  termios quiet = user_;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  changed_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
}

void TerminalModes::restore() {
  if (fd_ < 0 || !changed_) return;
  // A reply that came after its wait would reach the user's shell as typing.
  if (answerMayBeLate_) ::tcflush(fd_, TCIFLUSH);
  ::tcsetattr(fd_, TCSANOW, &user_);
  changed_ = false;
}

std::optional<CursorPosition> TerminalModes::cursorPosition() {
  if (fd_ < 0) return std::nullopt;
  termios current{};
  ::tcgetattr(fd_, &current);
  const termios asking = byteMode(current);
  ::tcsetattr(fd_, TCSANOW, &asking);
  std::string reply;
  constexpr std::string_view request = "\x1b[6n";
  if (::write(fd_, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    for (int byte; reply.size() < 64 && (byte = byteWithin(fd_, answerWaitMs)) >= 0;) {
      reply += static_cast<char>(byte);
      if (byte == 'R') break;
    }
  }
  ::tcsetattr(fd_, TCSANOW, &current);
  const std::optional<CursorPosition> position = parseReply(reply);
  answerMayBeLate_ = !position;
  return position;
}

std::uint8_t readKey(int fd) {
  termios saved{};
  const bool terminal = ::tcgetattr(fd, &saved) == 0;
  if (terminal) {
    termios waiting = byteMode(saved);
    waiting.c_cc[VMIN] = 1;
    ::tcsetattr(fd, TCSANOW, &waiting);
  }
  std::uint8_t key = 0;
  while (::read(fd, &key, 1) < 0 && errno == EINTR) {
  }
  if (terminal && key == escape) {
    // ESC [ parameters final, ESC O final, or ESC and one key (Alt).
    const int second = byteWithin(fd, sequenceWaitMs);
    if (second == '[') {
      for (int byte; (byte = byteWithin(fd, sequenceWaitMs)) >= 0;) {
        if (byte >= 0x40 && byte <= 0x7E) break;
      }
    } else if (second == 'O') {
      byteWithin(fd, sequenceWaitMs);
    }
  }
  if (terminal) ::tcsetattr(fd, TCSANOW, &saved);
  return key;
}

}  // namespace quorin::host
