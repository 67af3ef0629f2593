/*
 * Turns the command line into an Arguments value and holds the usage and version texts.
 * parseArguments lets getopt_long walk the words, storing settings at once and noting the mode
 * options in flags; after the walk it checks how they combine and chooses the command. The first
 * error ends the parse with Command::unknown and a message for the caller to print. The parse
 * works through getopt's global variables (optind, opterr, optopt), so two parses must not
 * overlap.
 */
#include "run/arguments.h"

#include <getopt.h>

#include <charconv>
#include <optional>
#include <string_view>

namespace quorin {
namespace {

// The revision of the sources the build was made from, when it was known.
#ifdef QUORIN_REVISION
constexpr std::string_view revision = QUORIN_REVISION;
#else
constexpr std::string_view revision;
#endif

// The long options without a short one.
enum LongOnly : int {
  // Counted from 256, above every character value, so none of these can be taken for a short
  // option's letter in the switch.
  versionOption = 256,
  ageOption,
  maxDeleteOption,
  checkListOption,
  forgetPendingOption,
  jsonOption,
};

constexpr option longOptions[] = {
    {"dry-run", no_argument, nullptr, 'n'},
    {"keep-going", no_argument, nullptr, 'k'},
    {"verbose", no_argument, nullptr, 'v'},
    {"directory", required_argument, nullptr, 'C'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, versionOption},
    {"age", required_argument, nullptr, ageOption},
    {"max-delete", required_argument, nullptr, maxDeleteOption},
    {"check-list", no_argument, nullptr, checkListOption},
    {"forget-pending", no_argument, nullptr, forgetPendingOption},
    {"json", no_argument, nullptr, jsonOption},
    {nullptr, 0, nullptr, 0},
};
// ':' first: a missing argument is told apart from an unknown option.
constexpr const char* shortOptions = ":nkvC:h";

// The most a count of games or days can be: a game table holds no more.
constexpr int largestCount = 32767;

// A whole number from 0 to the largest count, every character a digit.
std::optional<int> wholeNumber(std::string_view text) {
  int number = 0;
  // from_chars stops at the first character that is no digit, so the end has to be compared as
  // well: 12x parses as 12 with the end at the x, and is refused. A value too big for an int comes
  // back as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The minus sign needs its own test because from_chars accepts it: -0 would otherwise pass as 0.
  // 32767 passes, 32768 does not.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
      text.front() == '-' || text.front() == '+' || number > largestCount) {
    return std::nullopt;
  }
  return number;
}

// The percent sign is cut off first and the rest must be a whole number: 20% gives {20, true}, 20
// gives {20, false}. A lone % leaves no digits and is refused, as is 101%, while a plain 101 is a
// number of games and passes.
std::optional<DeletionLimit> deletionLimit(std::string_view text) {
  const bool percent = text.ends_with('%');
  if (percent) text.remove_suffix(1);
  const std::optional<int> amount = wholeNumber(text);
  if (!amount || (percent && *amount > 100)) return std::nullopt;
  return DeletionLimit{*amount, percent};
}

// The option as the user wrote it, for a usage error: getopt_long leaves a
// long option just before optind, and a short one (which may sit in a
// cluster, -nx) in optopt.
std::string writtenOption(int argc, char* const* argv) {
  const int at = optind - 1;
  const std::string_view last = at > 0 && at < argc ? argv[at] : "";
  if (last.starts_with("--") || optopt == 0 || optopt >= 256) return std::string(last);
  return std::string("-") + static_cast<char>(optopt);
}

}  // namespace

Arguments parseArguments(int argc, char* const* argv) {
  Arguments parsed;
  // Marks the shared result as a usage error and returns a copy. Settings read before the error
  // stay in it, so a caller must look at command first.
  const auto wrong = [&parsed](std::string what) {
    parsed.command = Command::unknown;
    parsed.wrong = std::move(what);
    return parsed;
  };
  bool preview = false;
  bool check = false;
  bool forget = false;
  bool help = false;
  bool version = false;
  opterr = 0;  // the usage errors are this program's own lines
  optind = 0;  // a parse from the start, its state set afresh
  for (int option; (option = getopt_long(argc, argv, shortOptions, longOptions, nullptr)) != -1;) {
    switch (option) {
      case 'n':
        preview = true;
        break;
      case 'k':
        parsed.options.keepGoing = true;
        break;
      case 'v':
        parsed.options.verbose = true;
        break;
      case 'C':
        parsed.directories.emplace_back(optarg);
        break;
      case 'h':
        help = true;
        break;
      case versionOption:
        version = true;
        break;
      case ageOption:
        // The break leaves the switch; a value that does not parse reaches the return below. A
        // repeated --age overwrites the earlier one, so the last counts.
        if (const std::optional<int> days = wholeNumber(optarg)) {
          parsed.options.expiryAge = *days;
          break;
        }
        return wrong("--age takes a whole number of days from 0 to 32767, not '" +
                     std::string(optarg) + "'");
      case maxDeleteOption:
        if (const std::optional<DeletionLimit> limit = deletionLimit(optarg)) {
          parsed.options.maxDelete = *limit;
          break;
        }
        return wrong(
            "--max-delete takes a number of games (0 to 32767) or a percentage "
            "(0% to 100%), not '" +
            std::string(optarg) + "'");
      case checkListOption:
        check = true;
        break;
      case forgetPendingOption:
        forget = true;
        break;
      case jsonOption:
        parsed.options.json = true;
        break;
      case ':':
        return wrong("option '" + writtenOption(argc, argv) + "' needs an argument");
      default:
        return wrong("unknown option '" + writtenOption(argc, argv) + "'");
    }
  }
  // Once getopt_long has returned -1, optind is at the first word that is no option, or equals
  // argc when there is none. Words after a bare -- end up here too.
  if (optind < argc) return wrong("unexpected argument '" + std::string(argv[optind]) + "'");
  if (help || version) {
    // Words are counted, the program's name included: quorin --help makes 2 and passes, quorin
    // --help --json makes 3 and is refused.
    if (argc != 2) return wrong(std::string(help ? "--help" : "--version") + " stands alone");
    parsed.command = help ? Command::help : Command::version;
    return parsed;
  }
  // Each flag adds 0 or 1 however often its option was given: --dry-run twice makes 1 and passes,
  // --dry-run with --check-list makes 2.
  if (preview + check + forget > 1) {
    return wrong("--dry-run, --check-list and --forget-pending do not go together");
  }
  if (parsed.options.json && !preview && !check) {
    return wrong("--json goes with --dry-run or --check-list");
  }
  parsed.command = preview  ? Command::preview
                   : check  ? Command::checkList
                   : forget ? Command::forgetPending
                            : Command::run;
  return parsed;
}

// The defaults, limits and statuses in this text are typed in, not taken from constants, so a
// change to one of them must be made here as well.
std::string usageText() {
  return "Usage: quorin [OPTION]...\n"
         "Deletes the game files older than three days (or --age) from the game folder\n"
         "named in QUORIN.CFG (in the current folder), strikes them from the list file\n"
         "named there, and logs the run in QUORIN.LOG. With no option it runs its pass.\n"
         "\n"
         "  -n, --dry-run          show what a run would delete and strike; change nothing\n"
         "      --check-list       report list lines that name no game in the folder and\n"
         "                         games the list never names; change nothing\n"
         "      --forget-pending   show the record of pending strikes (QUORIN.PND) that a\n"
         "                         run cannot finish, and remove it; change nothing else\n"
         "      --json             with --dry-run or --check-list: what they find as one\n"
         "                         JSON document\n"
         "  -v, --verbose          tell each deleted game and the list line it struck on\n"
         "                         standard error\n"
         "  -k, --keep-going       skip a game that cannot be removed (logged, on standard\n"
         "                         error, status 3) and go on with the others\n"
         "      --age=DAYS         expire the games older than DAYS days (default 3)\n"
         "      --max-delete=LIMIT delete nothing when more games than LIMIT expire:\n"
         "                         a number of games, or a percentage such as 20%\n"
         "                         (status 4)\n"
         "  -C, --directory=DIR    run as if started in DIR\n"
         "  -h, --help             show this text\n"
         "      --version          show the version\n"
         "\n"
         "See quorin(8).\n";
}

std::string versionText() {
  std::string text = "quorin 0.9";
  if (!revision.empty()) text.append(" (").append(revision).append(")");
  return text + "\n";
}

}  // namespace quorin
