// qcommand: `qcommand /C TEXT` runs one command line; `qcommand` alone reads
// command lines from standard input until EXIT or the end of the input.
#include <string>
#include <string_view>

#include "runtime/host/host_dos.h"
#include "shell/interpreter.h"

namespace {

using quorin::dos::Files;

// Reads standard input a line at a time (its line end dropped, CR LF or LF).
class InputLines {
 public:
  explicit InputLines(Files& files) : files_(files) {}

  // False comes only when the input has ended with nothing collected, so a last line without a
  // line feed still counts: "DIR" at the end of the input gives "DIR" and true, and the call after
  // it gives false. An empty line is true with an empty string.
  bool next(std::string& line) {
    line.clear();
    for (;;) {
      if (position_ == filled_ && !refill()) return !line.empty();
      const char c = buffer_[position_++];
      if (c == '\n') break;
      line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

 private:
  // Called only when the buffer is used up, since it fills it again from the start. A read that
  // fails counts as one of no bytes, so an error ends the input just as its end does.
  bool refill() {
    const auto read =
        files_.read(quorin::dos::standardInput,
                    std::span(reinterpret_cast<std::uint8_t*>(buffer_), sizeof buffer_));
    position_ = 0;
    filled_ = read.ok() ? read.value : 0;
    return filled_ > 0;
  }

  Files& files_;
  char buffer_[4096];
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

constexpr std::string_view usage =
    "Usage: qcommand /C COMMAND-LINE | qcommand | qcommand --help | qcommand --version\n"
    "QUORIN's command interpreter: runs one DOS command line (/C), or reads command\n"
    "lines from standard input until EXIT. Commands: DIR [PATH], EXIT; redirection\n"
    "with >FILE, >>FILE and <FILE. See qcommand(1).\n";

}  // namespace

int main(int argc, char** argv) {
  quorin::host::HostOptions options;
  options.useTerminal = false;
  options.endWithParent = true;
  quorin::host::HostDos dos(options);
  quorin::shell::Interpreter shell(dos);

  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    quorin::dos::writeBytes(dos, quorin::dos::standardOutput, usage);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    quorin::dos::writeBytes(dos, quorin::dos::standardOutput, "qcommand 0.9\n");
    return 0;
  }

  if (argc >= 2 && (std::string_view(argv[1]) == "/C" || std::string_view(argv[1]) == "/c")) {
    std::string line;
    // The arguments are joined with one blank between them, so /C DIR GAMES runs "DIR GAMES"; /C
    // alone runs an empty line.
    for (int i = 2; i < argc; ++i) line.append(i > 2 ? " " : "").append(argv[i]);
    shell.runLine(line);
    return shell.failure();
  }
  const bool interactive = dos.deviceInfo(quorin::dos::standardInput).consoleInput;
  InputLines input(dos);
  std::string line;
  for (;;) {
    if (interactive) quorin::dos::writeBytes(dos, quorin::dos::standardOutput, shell.prompt());
    if (!input.next(line)) break;
    if (!shell.runLine(line)) break;
  }
  // runLine clears the failure before each line, so this is the last line's alone: a DIR that
  // failed and then a plain EXIT end with 0.
  return shell.failure();
}
