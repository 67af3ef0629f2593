// quorin: with no argument, one unattended pass; with --dry-run, the
// preview; with --check-list, the list held against the folder; -C DIR runs
// any of them in DIR; --help and --version say what they say. Any other
// argument is a usage error that reads and writes nothing.
#include <string>

#include "run/arguments.h"
#include "run/forget_pending.h"
#include "run/list_check.h"
#include "run/preview.h"
#include "run/run_once.h"
#include "runtime/host/host_dos.h"
#include "runtime/startup.h"

namespace {

constexpr int usageError = 2;

// A usage error: one line on standard error, which names the argument.
int refuse(quorin::host::HostDos& dos, const std::string& why) {
  quorin::dos::writeDiagnostic(dos, quorin::dos::Priority::error, "quorin: " + why + "\n");
  return usageError;
}

}  // namespace

int main(int argc, char** argv) {
  using quorin::Command;
  const quorin::Arguments arguments = quorin::parseArguments(argc, argv);
  const quorin::RunOptions& options = arguments.options;
  const bool entersFolders =
      arguments.command == Command::run || arguments.command == Command::preview ||
      arguments.command == Command::checkList || arguments.command == Command::forgetPending;
  if (entersFolders) {
    for (const std::string& folder : arguments.directories) {
      if (const std::string why = quorin::host::enterFolder(folder); !why.empty()) {
        quorin::host::HostDos dos({"/", {}, false});
        return refuse(dos, "cannot change to " + folder + ": " + why);
      }
    }
  }
  if (arguments.command == Command::run) {
    quorin::host::HostDos dos;
    quorin::runProgram(dos, [&options] { quorin::runOnce(options); });
  }
  // No screen for any of the others: their output is plain text.
  quorin::host::HostOptions hostOptions;
  hostOptions.useTerminal = false;
  quorin::host::HostDos dos(hostOptions);
  switch (arguments.command) {
    case Command::preview:
      quorin::runProgram(dos, [&options] { quorin::previewRun(options); });
    case Command::checkList:
      quorin::runProgram(dos, [&options] { quorin::checkList(options); });
    case Command::forgetPending:
      quorin::runProgram(dos, [] { quorin::forgetPending(); });
    case Command::help:
      quorin::dos::writeBytes(dos, quorin::dos::standardOutput, quorin::usageText());
      return 0;
    case Command::version:
      quorin::dos::writeBytes(dos, quorin::dos::standardOutput, quorin::versionText());
      return 0;
    default:
      return refuse(dos, arguments.wrong + "; try 'quorin --help'");
  }
}
