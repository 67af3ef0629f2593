/*
 * Checks how command-line words become a command, a list of directories and options. The tests
 * walk tables of cases through parse, which hands parseArguments an argv like the one main gets,
 * and compare the fields of the result. A refused line comes back as Command::unknown with its
 * reason in wrong. The cases share one process, so a parse must not depend on the one before it.
 */
#include "run/arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorin {
namespace {

// Takes the words by value because argv needs writable characters; they live until parseArguments
// has returned.
Arguments parse(std::vector<std::string> words) {
  // The insertion moves the strings, so it must come before any pointer into them is taken.
  words.insert(words.begin(), "quorin");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // The closing null is not counted: for one word the count is 2 and argv has 3 entries.
  argv.push_back(nullptr);
  return parseArguments(static_cast<int>(words.size()), argv.data());
}

// Short options may share a dash, so -kn both selects preview and sets keepGoing. Repeated folders
// keep the order in which they were given.
TEST(Arguments, AreReadAsTheLibrarysParserReadsThem) {
  const struct {
    std::vector<std::string> words;
    Command command;
    std::vector<std::string> directories;
    bool keepGoing;
  } cases[] = {
      {{}, Command::run, {}, false},
      {{"-nk"}, Command::preview, {}, true},
      {{"-kn", "-C", "a"}, Command::preview, {"a"}, true},
      {{"-Ca", "-Cb"}, Command::run, {"a", "b"}, false},
      {{"--directory=a", "--directory", "b"}, Command::run, {"a", "b"}, false},
      {{"-C", "-n"}, Command::run, {"-n"}, false},        // a folder may begin with a dash
      {{"--dry", "--keep"}, Command::preview, {}, true},  // a long option's unique start
      {{"-k", "--"}, Command::run, {}, true},
      {{"--check-list", "-C", "a"}, Command::checkList, {"a"}, false},
      {{"--help"}, Command::help, {}, false},
      {{"-h"}, Command::help, {}, false},
      {{"--version"}, Command::version, {}, false},
  };
  for (const auto& c : cases) {
    const Arguments parsed = parse(c.words);
    const std::string line = ::testing::PrintToString(c.words);
    EXPECT_EQ(parsed.command, c.command) << line << parsed.wrong;
    EXPECT_EQ(parsed.directories, c.directories) << line;
    EXPECT_EQ(parsed.options.keepGoing, c.keepGoing) << line;
  }
}

TEST(Arguments, AgeAndLimitAreWholeNumbersInRange) {
  const struct {
    std::vector<std::string> words;
    int age;
    // Empty when no limit was given, which differs from a limit of 0.
    std::optional<DeletionLimit> limit;
  } accepted[] = {
      {{"--age=0"}, 0, std::nullopt},
      {{"--age", "32767"}, 32767, std::nullopt},
      {{"--max-delete=0"}, 3, DeletionLimit{0, false}},
      {{"--max-delete", "250"}, 3, DeletionLimit{250, false}},
      {{"--max-delete=20%"}, 3, DeletionLimit{20, true}},
      {{"--max-delete=100%", "--age=7"}, 7, DeletionLimit{100, true}},
  };
  for (const auto& c : accepted) {
    const Arguments parsed = parse(c.words);
    const std::string line = ::testing::PrintToString(c.words);
    ASSERT_EQ(parsed.command, Command::run) << line << parsed.wrong;
    EXPECT_EQ(parsed.options.expiryAge, c.age) << line;
    // Asserted, because the comparisons below would otherwise read through an empty optional.
    ASSERT_EQ(parsed.options.maxDelete.has_value(), c.limit.has_value()) << line;
    if (c.limit) {
      EXPECT_EQ(parsed.options.maxDelete->amount, c.limit->amount) << line;
      EXPECT_EQ(parsed.options.maxDelete->percent, c.limit->percent) << line;
    }
  }
  for (const std::string refused : {"--age=-1", "--age=32768", "--age=3.5", "--age=", "--age=+3",
                                    "--age=3d", "--max-delete=101%", "--max-delete=%",
                                    "--max-delete=-5", "--max-delete=5 %", "--max-delete=x"}) {
    const Arguments parsed = parse({refused});
    EXPECT_EQ(parsed.command, Command::unknown) << refused;
    // The reason must quote the value as typed: for --age=3d that is 3d, the part after the equals
    // sign.
    EXPECT_NE(parsed.wrong.find(refused.substr(refused.find('=') + 1)), std::string::npos)
        << parsed.wrong;
  }
}

// The whole message is compared, so its wording is fixed here. In -nx the n is accepted and only
// -x is named; after -- even -n is a plain word.
TEST(Arguments, AUsageErrorNamesTheArgument) {
  const struct {
    std::vector<std::string> words;
    std::string wrong;
  } cases[] = {
      {{"--frob"}, "unknown option '--frob'"},
      {{"-nx"}, "unknown option '-x'"},
      {{"-C"}, "option '-C' needs an argument"},
      {{"--directory"}, "option '--directory' needs an argument"},
      {{"--age"}, "option '--age' needs an argument"},
      {{"-n", "stray"}, "unexpected argument 'stray'"},
      {{"--", "-n"}, "unexpected argument '-n'"},
      {{"--help", "-n"}, "--help stands alone"},
      {{"-n", "--check-list"}, "--dry-run, --check-list and --forget-pending do not go together"},
      {{"--forget-pending", "-n"},
       "--dry-run, --check-list and --forget-pending do not go together"},
  };
  for (const auto& c : cases) {
    const Arguments parsed = parse(c.words);
    EXPECT_EQ(parsed.command, Command::unknown) << c.wrong;
    EXPECT_EQ(parsed.wrong, c.wrong);
  }
}

}  // namespace
}  // namespace quorin
