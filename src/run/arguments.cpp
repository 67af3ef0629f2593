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

Arguments parseArguments(int argc, const char* const* argv) {
  Arguments parsed;
  const auto wrong = [&parsed](std::string what) {
    parsed.command = Command::unknown;
    parsed.wrong = std::move(what);
    return parsed;
  };
  bool preview = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      if (argc != 2) return wrong("--help stands alone");
      parsed.command = Command::help;
      return parsed;
    }
    if (argument == "--version") {
      if (argc != 2) return wrong("--version stands alone");
      parsed.command = Command::version;
      return parsed;
    }
    if (argument == "--dry-run" || argument == "-n") {
      preview = true;
    } else if (argument == "--keep-going" || argument == "-k") {
      parsed.keepGoing = true;
    } else if (argument == "-C") {
      if (i + 1 == argc) return wrong("-C needs a folder");
      parsed.directories.emplace_back(argv[++i]);
    } else {
      return wrong("unknown argument " + std::string(argument));
    }
  }
  parsed.command = preview ? Command::preview : Command::run;
  return parsed;
}

std::string usageText() {
  return "Usage: quorin [-C DIR] [--keep-going] [--dry-run] | --help | --version\n"
         "Deletes the game files older than three days from the game folder named in\n"
         "QUORIN.CFG (in the current folder), strikes them from the list file named\n"
         "there, and logs the run in QUORIN.LOG. With no argument it runs its pass.\n"
         "\n"
         "  -n, --dry-run     show what a run would delete and strike; change nothing\n"
         "  -k, --keep-going  skip a game that cannot be removed (logged, on standard\n"
         "                    error, status 3) and go on with the others\n"
         "  -C DIR            run as if started in DIR\n"
         "  -h, --help        show this text\n"
         "      --version     show the version\n"
         "\n"
         "See quorin(8).\n";
}

std::string versionText() {
  std::string text = "quorin 0.9";
  if (!revision.empty()) text.append(" (").append(revision).append(")");
  return text + "\n";
}

}  // namespace quorin
