// The command line: with no argument quorin runs its pass; with any, it
// never does.
#pragma once

#include <string>

namespace quorin {

enum class Command { run, help, version, preview, unknown };

Command commandOf(int argc, const char* const* argv);

// The usage text, and the version line with the build's revision when known.
std::string usageText();
std::string versionText();

}  // namespace quorin
