#include <gtest/gtest.h>

#include <random>
#include <string_view>

#include "core/run_state.h"
#include "run_fixture.h"

namespace quorin {
namespace {

using GameList = testing::RunFixture;

TEST_F(GameList, StrikesTheFirstLineThatHoldsEachDeletedGame) {
  configure("GAMES\\", "LIST.TXT");
  games({"AB031091.GAM", "CD031091.GAM", "EF031091.GAM", "KE032091.GAM", "GH031091.GAM"});
  scratch.write("LIST.TXT",
                "first line\r\n"
                "\r\n"
                "C:\\GAMES\\AB031091.GAM Fred and Anna\r\n"  // inside a longer line
                "AB031091.GAM again\r\n"                     // only the first is struck
                "cd031091.gam\r\n"                           // another case: kept
                "CD031091.GAM\r\n"
                "KE032091.GAM\r\n"
                "EF031091.GAM EF031091.GAM\r\n"
                "last line without an end");
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(scratch.read("LIST.TXT"),
            "first line\r\n"
            "AB031091.GAM again\r\n"
            "cd031091.gam\r\n"
            "KE032091.GAM\r\n"
            "last line without an end\r\n");
  // GH031091 is named by no line: still logged and deleted.
  EXPECT_FALSE(scratch.exists("games/GH031091.GAM"));
  EXPECT_EQ(lines("QUORIN.LOG").size(), 6u);
}

TEST_F(GameList, AnEmptyListStaysEmpty) {
  configure("GAMES\\", "LIST.TXT");
  games({"AB031091.GAM"});
  scratch.write("LIST.TXT", "");
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(scratch.read("LIST.TXT"), "");
}

// The list's lines are held in the text storage as texts of their sizes
// would be: a list that does not fit is out of string space at the load,
// before anything is deleted.
TEST_F(GameList, AListLargerThanTheTextStorageEndsTheRunBeforeAnyDeletion) {
  configure("GAMES\\", "LIST.TXT");
  games({"AB031091.GAM"});
  std::string list;
  for (int i = 0; i < 2000; ++i) list += "AB031091.GAM played by Ann in room 42\r\n";
  scratch.write("LIST.TXT", list);
  const std::size_t before = textStorageInUse();
  setTextStorageSize(before + 16 * 1024);
  const testing::RunResult result = run();
  setTextStorageSize(defaultTextStorageSize);
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.output.find("Out of string space"), std::string::npos) << result.output;
  EXPECT_TRUE(scratch.exists("games/AB031091.GAM"));
  EXPECT_EQ(scratch.read("LIST.TXT"), list);
}

TEST_F(GameList, LoadFailures) {
  const struct {
    std::string_view path;
    std::string_view report;
  } cases[] = {
      {"MISSING.TXT", "\r\nFile not found in module"},
      {"NODIR\\LIST.TXT", "\r\nPath not found in module"},
      {"LI;ST.TXT", "\r\nBad file name in module"},
      {"QUORIN.LOG", "\r\nPath/File access error in module"},  // the run's own file
      {".", "\r\nPath/File access error in module"},           // a folder, as ".." is
      {"..", "\r\nPath/File access error in module"},
  };
  for (const auto& c : cases) {
    testing::Scratch folder;
    testing::SpiedHost machine(folder.path());
    machine.standardInputIsConsole = false;
    folder.write("QUORIN.CFG", "GAMES\\\r\n" + std::string(c.path) + "\r\n");
    std::filesystem::create_directory(folder / "games");
    const auto result = testing::runQuorin(machine);
    EXPECT_EQ(result.status, 1) << c.path;
    EXPECT_NE(result.output.find(c.report), std::string::npos) << c.path << result.output;
  }
}

TEST_F(GameList, AReadOnlyListIsRefusedAtTheLoadBeforeAnyDeletion) {
  configure("GAMES\\", "LIST.TXT");
  games({"AB031091.GAM"});
  scratch.write("LIST.TXT", "AB031091.GAM\r\n");
  scratch.makeReadOnly("LIST.TXT");
  const auto result = run();
  EXPECT_NE(result.output.find("\r\nPath/File access error in module"), std::string::npos);
  EXPECT_TRUE(scratch.exists("games/AB031091.GAM"));  // its rewrite could never succeed
  EXPECT_EQ(scratch.read("LIST.TXT"), "AB031091.GAM\r\n");
  EXPECT_EQ(dos.standardError, "quorin: Path/File access error: LIST.TXT (" +
                                   (scratch / "LIST.TXT").string() + ") is read-only\n");
}

TEST_F(GameList, ADiskFullDuringTheRewriteLeavesTheListWhole) {
  configure("GAMES\\", "LIST.TXT");
  games({"AB031091.GAM"});
  std::string list = "AB031091.GAM\r\n";
  for (int i = 0; i < 100; ++i) list += "line " + std::to_string(i) + " of the list\r\n";
  scratch.write("LIST.TXT", list);
  dos.failures.push_back({testing::Operation::write, "LIST.TXT", {}, {}, std::size_t{700}, 0});
  const auto result = run();
  EXPECT_NE(result.output.find("\r\nDisk full in module"), std::string::npos);
  EXPECT_EQ(scratch.read("LIST.TXT"), list);
  // Beside the old list nothing is left but the strike still pending, which
  // the next run makes, once (and the working folder's lock).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 7);
  EXPECT_TRUE(scratch.exists("QUORIN.PND"));
  dos.failures.clear();
  state = RunState{};
  const auto next = run();
  EXPECT_EQ(next.status, 0) << next.output << dos.standardError;
  EXPECT_EQ(scratch.read("LIST.TXT"), list.substr(std::string("AB031091.GAM\r\n").size()));
  EXPECT_FALSE(scratch.exists("QUORIN.PND"));
}

// Whatever bytes the list holds, a second run gives back the list that the
// first one wrote.
TEST_F(GameList, ASecondRunGivesBackTheFirstRunsListForAnyBytes) {
  configure("GAMES\\", "LIST.TXT");
  std::filesystem::create_directory(scratch / "games");
  std::mt19937 random(27);
  constexpr std::string_view bytes{"ab \r\n\r\n\x1a\0", 9};
  for (int trial = 0; trial < 300; ++trial) {
    std::string list;
    const auto length = random() % 24;
    for (unsigned i = 0; i < length; ++i) list += bytes[random() % bytes.size()];
    scratch.write("LIST.TXT", list);
    state = RunState{};
    ASSERT_EQ(run().status, 0) << ::testing::PrintToString(list);
    const std::string first = scratch.read("LIST.TXT");
    state = RunState{};
    ASSERT_EQ(run().status, 0);
    ASSERT_EQ(scratch.read("LIST.TXT"), first) << ::testing::PrintToString(list);
  }
}

}  // namespace
}  // namespace quorin
