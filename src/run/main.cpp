// quorin: with no argument, one unattended pass; with --dry-run, the
// preview; --help and --version say what they say. Any other argument is a
// usage error that reads and writes nothing.
#include <string_view>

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
  const Command command = quorin::commandOf(argc, argv);
  if (command == Command::run) {
    quorin::host::HostDos dos;
    quorin::runProgram(dos, [] { quorin::runOnce(); });
  }
  // No screen for any of the others: their output is plain text.
  quorin::host::HostOptions options;
  options.useTerminal = false;
  quorin::host::HostDos dos(options);
  switch (command) {
    case Command::preview:
      quorin::runProgram(dos, [] { quorin::previewRun(); });
    case Command::help:
      quorin::dos::writeBytes(dos, quorin::dos::standardOutput, quorin::usageText());
      return 0;
    case Command::version:
      quorin::dos::writeBytes(dos, quorin::dos::standardOutput, quorin::versionText());
      return 0;
    default:
      quorin::dos::writeBytes(dos, quorin::dos::standardError, quorin::usageText());
      return usageError;
  }
}
