// The Screen role over POSIX: the console output, the keyboard and the text
// screen, drawn on the terminal by the terminal display.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "runtime/host/host_dos.h"

namespace quorin::host {

void HostDos::consoleOutput(std::uint8_t byte) {
  // What the display wrote reaches the terminal before this byte does.
  display_->flush();
  if (display_->hasTerminal() && ::isatty(STDOUT_FILENO) == 1) display_->followOutput(byte);
  while (::write(STDOUT_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
}

void HostDos::flushKeyboard() {
  if (::isatty(STDIN_FILENO) == 1) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

std::uint8_t HostDos::waitKey() {
  return readKey(STDIN_FILENO);
}

void HostDos::pause(int milliseconds) {
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

bool HostDos::breakChecking() {
  return breakChecking_;
}

void HostDos::setBreakChecking(bool on) {
  breakChecking_ = on;
  // With checking off the interrupt key does not interrupt the program.
  std::signal(SIGINT, on && !userIgnoresInterrupt_ ? SIG_DFL : SIG_IGN);
}

dos::VideoState HostDos::videoState() {
  return display_->state();
}

void HostDos::setTextMode(int rows, int columns) {
  display_->setTextMode(rows, columns);
}

void HostDos::writeCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  display_->writeCell(row, column, character, attribute);
}

void HostDos::scrollUp(int top, int bottom, int lines, std::uint8_t attribute) {
  display_->scrollUp(top, bottom, lines, attribute);
}

void HostDos::setCursor(int row, int column) {
  display_->setCursor(row, column);
}

void HostDos::setCursorShape(const dos::CursorShape& shape) {
  display_->setCursorShape(shape);
}

}  // namespace quorin::host
