// The command line: with no argument quorin runs its pass; --dry-run shows
// it; -C DIR runs either as if started in DIR; --help and --version say
// what they say and never run a pass.
#pragma once

#include <string>
#include <vector>

namespace quorin {

enum class Command { run, help, version, preview, unknown };

struct Arguments {
  Command command = Command::run;
  std::vector<std::string> directories;  // -C DIR, in order: each from the one before
  bool keepGoing = false;                // -k: a game that cannot be removed is skipped
  std::string wrong;                     // what made the line a usage error
};

Arguments parseArguments(int argc, const char* const* argv);

// The usage text, and the version line with the build's revision when known.
std::string usageText();
std::string versionText();

}  // namespace quorin
