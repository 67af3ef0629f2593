#include "run/arguments.h"

#include <string_view>

namespace quorin {
namespace {

// The revision of the sources the build was made from, when it was known.
#ifdef QUORIN_REVISION
constexpr std::string_view revision = QUORIN_REVISION;
#else
constexpr std::string_view revision;
#endif

}  // namespace

Command commandOf(int argc, const char* const* argv) {
  if (argc <= 1) return Command::run;
  if (argc > 2) return Command::unknown;
  const std::string_view argument = argv[1];
  if (argument == "--help" || argument == "-h") return Command::help;
  if (argument == "--version") return Command::version;
  if (argument == "--dry-run" || argument == "-n") return Command::preview;
  return Command::unknown;
}

std::string usageText() {
  return "Usage: quorin [--dry-run | --help | --version]\n"
         "Deletes the game files older than three days from the game folder named in\n"
         "QUORIN.CFG (in the current folder), strikes them from the list file named\n"
         "there, and logs the run in QUORIN.LOG. With no argument it runs its pass.\n"
         "\n"
         "  -n, --dry-run  show what a run would delete and strike; change nothing\n"
         "  -h, --help     show this text\n"
         "      --version  show the version\n"
         "\n"
         "See quorin(1).\n";
}

std::string versionText() {
  std::string text = "quorin 0.9";
  if (!revision.empty()) text.append(" (").append(revision).append(")");
  return text + "\n";
}

}  // namespace quorin
