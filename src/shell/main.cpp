// qcommand: `qcommand /C TEXT` runs one command line; `qcommand` alone reads
// command lines from standard input until EXIT or the end of the input.
#include <unistd.h>

#include <iostream>
#include <string>

#include "runtime/host/host_dos.h"
#include "shell/interpreter.h"

int main(int argc, char** argv) {
  quorin::host::HostOptions options;
  options.useTerminal = false;
  quorin::host::HostDos dos(options);
  quorin::shell::Interpreter shell(dos);

  if (argc >= 2 && (std::string(argv[1]) == "/C" || std::string(argv[1]) == "/c")) {
    std::string line;
    for (int i = 2; i < argc; ++i) line.append(i > 2 ? " " : "").append(argv[i]);
    shell.runLine(line);
    return 0;
  }
  const bool interactive = ::isatty(STDIN_FILENO) == 1;
  std::string line;
  for (;;) {
    if (interactive) std::cout << shell.prompt() << std::flush;
    if (!std::getline(std::cin, line)) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!shell.runLine(line)) break;
  }
  return 0;
}
