// The command line, read as the platform's getopt_long reads it: with no
// argument quorin runs its pass; --dry-run shows it; --check-list compares
// the list with the folder; -C DIR runs any of them as if started in DIR;
// --help and --version say what they say and never run a pass.
#pragma once

#include <string>
#include <vector>

#include "core/run_state.h"

namespace quorin {

enum class Command { run, help, version, preview, checkList, forgetPending, unknown };

struct Arguments {
  Command command = Command::run;
  std::vector<std::string> directories;  // -C DIR, in order: each from the one before
  RunOptions options;                    // -k, --age, --max-delete
  std::string wrong;                     // what made the line a usage error
};

Arguments parseArguments(int argc, char* const* argv);

// The usage text, and the version line with the build's revision when known.
std::string usageText();
std::string versionText();

}  // namespace quorin
