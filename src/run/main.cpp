// quorin: with no argument, one unattended pass; with --dry-run, the
// preview; -C DIR runs either in DIR; --help and --version say what they
// say. Any other argument is a usage error that reads and writes nothing.
#include <string>

#include "run/arguments.h"
#include "run/preview.h"
#include "run/run_once.h"
#include "runtime/host/host_dos.h"
#include "runtime/startup.h"

namespace {

constexpr int usageError = 2;

}  // namespace

int main(int argc, char** argv) {
  using quorin::Command;
  const quorin::Arguments arguments = quorin::parseArguments(argc, argv);
  if (arguments.command == Command::run || arguments.command == Command::preview) {
    for (const std::string& folder : arguments.directories) {
      if (const std::string why = quorin::host::enterFolder(folder); !why.empty()) {
        quorin::host::HostDos dos({"/", {}, false});
        quorin::dos::writeBytes(dos, quorin::dos::standardError,
                                "quorin: cannot change to " + folder + ": " + why + "\n");
        return usageError;
      }
    }
  }
  if (arguments.command == Command::run) {
    quorin::host::HostDos dos;
    quorin::runProgram(dos, [&arguments] { quorin::runOnce(arguments.keepGoing); });
  }
  // No screen for any of the others: their output is plain text.
  quorin::host::HostOptions options;
  options.useTerminal = false;
  quorin::host::HostDos dos(options);
  switch (arguments.command) {
    case Command::preview:
      quorin::runProgram(dos, [&arguments] { quorin::previewRun(arguments.keepGoing); });
    case Command::help:
      quorin::dos::writeBytes(dos, quorin::dos::standardOutput, quorin::usageText());
      return 0;
    case Command::version:
      quorin::dos::writeBytes(dos, quorin::dos::standardOutput, quorin::versionText());
      return 0;
    default:
      quorin::dos::writeBytes(dos, quorin::dos::standardError,
                              "quorin: " + arguments.wrong + "\n" + quorin::usageText());
      return usageError;
  }
}
