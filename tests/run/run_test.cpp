/*
 * Runs the whole program on a scratch folder and checks what it leaves: the log, the rewritten
 * list, the game files, the tables in state and the console output. A test first writes the
 * configuration, the games or a ready-made listing, and the list, sets up the host through dos
 * where needed, and only then calls run. The fixture's day is 03-21-1991, on which a game named
 * for 03-17 is deleted and one for 03-19 stays. Tests that need several independent runs build
 * their own folder and host.
 */
#include <gtest/gtest.h>

#include "core/run_state.h"
#include "run_fixture.h"

namespace quorin {
namespace {

using WholeRun = testing::RunFixture;
using Lines = std::vector<std::string>;

// The time follows the extension in a deletion line without a blank between them, and that is part
// of the format being held fixed.
TEST_F(WholeRun, TheLogLinesByteForByte) {
  configure("GAMES\\", "LIST.TXT");
  games({"AB031791.GAM", "CD031991.GAM"});
  // The list must exist even when it has nothing to say, because a missing one ends the run with
  // an error.
  scratch.write("LIST.TXT", "");
  dos.now = {14, 3, 27, 0};
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(lines("QUORIN.LOG"),
            (Lines{"Start Run 14:03:27 03-21-1991", "Deleting:AB031791 GAM14:03:27 03-21-1991",
                   "End Run 14:03:27 03-21-1991"}));
  dos.today = {1991, 3, 22};
  // A second host on the same folder finds the first run's log and must add to it: three lines and
  // two more make five. CD031991 is exactly three days old by then and still stays, so a game goes
  // only once it is older than three days.
  testing::SpiedHost second(scratch.path());
  second.today = {1991, 3, 22};
  EXPECT_EQ(testing::runQuorin(second).status, 0);
  const Lines log = lines("QUORIN.LOG");
  ASSERT_EQ(log.size(), 5u);  // the second run's lines after the first's
  EXPECT_EQ(log[3], "Start Run 14:03:27 03-22-1991");
  EXPECT_EQ(log[4], "End Run 14:03:27 03-22-1991");
}

TEST_F(WholeRun, NothingExpiredDeletesNothingAndLogsTwoLines) {
  configure("GAMES\\", "LIST.TXT");
  games({"AB031991.GAM", "AB032191.GAM"});
  // The list is rewritten even when no line is struck: the blank line goes and the last line gains
  // its line end.
  scratch.write("LIST.TXT", "AB031991.GAM\r\n\r\nAB032191.GAM");
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(lines("QUORIN.LOG").size(), 2u);
  EXPECT_TRUE(scratch.exists("games/AB031991.GAM"));
  EXPECT_EQ(scratch.read("LIST.TXT"), "AB031991.GAM\r\nAB032191.GAM\r\n");
  // A normal end removes the file that held the directory listing; a run that fails leaves it
  // there.
  EXPECT_FALSE(scratch.exists("GAMHLD.DIR"));
}

// A folder without games is no error: the log gets its start and end lines and nothing between
// them.
TEST_F(WholeRun, AnEmptyGameFolderRunsToANormalEnd) {
  configure("GAMES\\", "LIST.TXT");
  std::filesystem::create_directory(scratch / "games");
  scratch.write("LIST.TXT", "");
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(lines("QUORIN.LOG").size(), 2u);
  EXPECT_TRUE(state.games.count == 0);
}

// Names are stored from index 1, in upper case, with a blank in place of the dot. The long name,
// the dot file and the .txt file are left out, and zz032091 comes second although it was created
// first.
TEST_F(WholeRun, TheGameTableHoldsTheFolderInListingOrder) {
  configure("GAMES\\", "LIST.TXT");
  games({"zz032091.gam", "AB032091.GAM", "long032091name.gam", ".hidden.gam", "x.txt"});
  scratch.write("LIST.TXT", "");
  EXPECT_EQ(run().status, 0);
  const GameTable& table = state.games;
  ASSERT_EQ(table.count, 2);
  EXPECT_EQ(table.names[1].view(), "AB032091 GAM");
  EXPECT_EQ(table.names[2].view(), "ZZ032091 GAM");
  EXPECT_NE(table.dayKeys[1], 0);
}

TEST_F(WholeRun, ConfigurationFailures) {
  const struct {
    // No value means that the file is not written at all; an empty string writes an empty file,
    // which fails differently.
    std::optional<std::string> bytes;
    std::string_view report;
  } cases[] = {
      {std::nullopt, "\r\nFile not found in module"},
      {"", "\r\nInput past end of file in module"},
      {"GAMES\\\r\n", "\r\nInput past end of file in module"},
      {"GAMES\\\nLIST.TXT\n", "\r\nInput past end of file in module"},
      {"GAMES\\\r\n\r\n", "\r\nBad file name or number in module"},
      {std::string(104, 'X') + "\r\nLIST.TXT\r\n", "\r\nIllegal function call in module"},
  };
  // Each case gets a fresh folder and host, so the log read below holds the lines of this case
  // alone.
  for (const auto& c : cases) {
    testing::Scratch folder;
    if (c.bytes) folder.write("QUORIN.CFG", *c.bytes);
    std::filesystem::create_directories(folder / "games");
    testing::SpiedHost machine(folder.path());
    machine.standardInputIsConsole = false;
    const auto result = testing::runQuorin(machine);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find(c.report), std::string::npos) << result.output;
    const std::string log = folder.read("QUORIN.LOG");
    // The start line is written before the configuration is read, so it is there in every case,
    // while the end line never follows an error.
    EXPECT_TRUE(log.starts_with("Start Run ")) << log;
    EXPECT_EQ(log.find("End Run"), std::string::npos);
  }
}

// The blank after the backslash stays in the prefix and so reaches the DIR command, and a third
// line is ignored. The prefix then names no real folder, so the listing is supplied ready-made.
TEST_F(WholeRun, TheConfigurationIsTakenExactlyAsRead) {
  scratch.write("QUORIN.CFG", "GAMES\\ \r\nLIST.TXT\r\nignored\r\n");
  fakeListing({});
  scratch.write("LIST.TXT", "");
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(state.config.gameDirPrefix.view(), "GAMES\\ ");
  EXPECT_EQ(dos.executed.back(), "/bin/true|/C DIR GAMES\\ *.GAM >GAMHLD.DIR");
}

TEST_F(WholeRun, AnInterpreterNamedByAHostPathWithoutADosFormIsStartedAsItStands) {
  configure("GAMES\\", "LIST.TXT");
  scratch.write("LIST.TXT", "");
  // The helper script writes nothing, so the listing that the run reads afterwards has to be there
  // already.
  scratch.write("GAMHLD.DIR", "");
  scratch.write("game-tidy-helper.sh", "#!/bin/sh\n");
  std::filesystem::create_directories(scratch / "games");
  // Without the execute permission the host could not start the script.
  std::filesystem::permissions(scratch / "game-tidy-helper.sh", std::filesystem::perms::owner_all);
  const std::string helper = (scratch / "game-tidy-helper.sh").string();
  dos.environmentEntries = {"COMSPEC=" + helper};
  const auto result = run();
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(dos.executed.back(), helper + "|/C DIR GAMES\\*.GAM >GAMHLD.DIR");
}

// With no prefix a game's path is its bare name, looked up in the scratch folder itself. Striking
// the only line leaves a list of no bytes.
TEST_F(WholeRun, AnEmptyPrefixListsAndDeletesInTheCurrentDirectory) {
  configure("", "LIST.TXT");
  scratch.write("AB031091.GAM", "old");
  scratch.write("LIST.TXT", "AB031091.GAM\r\n");
  EXPECT_EQ(run().status, 0);
  EXPECT_FALSE(scratch.exists("AB031091.GAM"));
  EXPECT_EQ(scratch.read("LIST.TXT"), "");
}

// The listing names two games but only the first exists, so the second deletion fails after its
// line has been logged. The log therefore ends with a deletion that did not happen.
TEST_F(WholeRun, AnErrorLeavesTheLinesLoggedSoFarAndNoEndLine) {
  configure("GAMES\\", "LIST.TXT");
  fakeListing({"AB031091 GAM", "CD031091 GAM"});
  games({"AB031091.GAM"});  // the second is missing
  scratch.write("LIST.TXT", "AB031091.GAM\r\nCD031091.GAM\r\n");
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("\r\nFile not found in module QUORIN   at address "),
            std::string::npos);
  const Lines log = lines("QUORIN.LOG");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[1].starts_with("Deleting:AB031091 GAM"));
  EXPECT_TRUE(log[2].starts_with("Deleting:CD031091 GAM"));
  EXPECT_FALSE(scratch.exists("games/AB031091.GAM"));
  // The list keeps step with the folder: the deleted game's line is gone.
  EXPECT_EQ(scratch.read("LIST.TXT"), "CD031091.GAM\r\n");
  // The listing file is cleared away only at a normal end.
  EXPECT_TRUE(scratch.exists("GAMHLD.DIR"));
}

// The hook copies the log at the moment of each deletion, which shows that a line has reached the
// file and is not waiting in a buffer.
TEST_F(WholeRun, EachDeletionLineIsInTheLogFileBeforeItsGameIsDeleted) {
  configure("GAMES\\", "LIST.TXT");
  games({"AB031091.GAM", "CD031191.GAM", "EF032191.GAM"});
  scratch.write("LIST.TXT", "");
  std::vector<std::string> logAtDeletion;
  dos.beforeDelete = [&](const std::string& fullPath) {
    // The run deletes files of its own as well, so only paths in the game folder count. EF032191
    // is too young to go, which leaves two copies.
    if (fullPath.find("GAMES") != std::string::npos)
      logAtDeletion.push_back(scratch.read("QUORIN.LOG"));
  };
  EXPECT_EQ(run().status, 0);
  ASSERT_EQ(logAtDeletion.size(), 2u);
  EXPECT_NE(logAtDeletion[0].find("\r\nDeleting:AB031091 GAM"), std::string::npos)
      << logAtDeletion[0];
  EXPECT_NE(logAtDeletion[1].find("\r\nDeleting:CD031191 GAM"), std::string::npos)
      << logAtDeletion[1];
  EXPECT_EQ(lines("QUORIN.LOG"),  // the bytes as ever
            (Lines{"Start Run 14:03:27 03-21-1991", "Deleting:AB031091 GAM14:03:27 03-21-1991",
                   "Deleting:CD031191 GAM14:03:27 03-21-1991", "End Run 14:03:27 03-21-1991"}));
}

// The missing second game fails the run first, and the list's rewrite then fails as well. The
// later failure must neither hide the first one nor leave a half-written list.
TEST_F(WholeRun, AFailedRewriteAfterAnErrorLeavesTheListWholeAndReportsTheFirstError) {
  configure("GAMES\\", "LIST.TXT");
  fakeListing({"AB031091 GAM", "CD031091 GAM"});
  games({"AB031091.GAM"});
  scratch.write("LIST.TXT", "AB031091.GAM\r\nCD031091.GAM\r\n");
  dos.failures.push_back({testing::Operation::write, "LIST.TXT", {}, {}, std::size_t{3}, 0});
  const auto result = run();
  EXPECT_NE(result.output.find("\r\nFile not found in module"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("Disk full"), std::string::npos);
  EXPECT_EQ(scratch.read("LIST.TXT"), "AB031091.GAM\r\nCD031091.GAM\r\n");
}

TEST_F(WholeRun, TablesGrowPastAHundred) {
  configure("GAMES\\", "LIST.TXT");
  std::string list;
  // The two letters count in base 26, so all 150 names differ: 0 gives AA031091.GAM and 27 gives
  // BB032091.GAM.
  for (int i = 0; i < 150; ++i) {
    const std::string day = i % 2 == 0 ? "10" : "20";  // the 10th expires, the 20th not
    char name[16];
    std::snprintf(name, sizeof name, "%c%c03%s91.GAM", 'A' + i / 26, 'A' + i % 26, day.c_str());
    games({name});
    list += std::string(name) + " player " + std::to_string(i) + "\r\n";
  }
  scratch.write("LIST.TXT", list);
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(state.games.count, 150);
  // The count covers the lines as loaded and does not drop when 75 of them are struck.
  EXPECT_EQ(state.list.count, 150);
  EXPECT_EQ(lines("LIST.TXT").size(), 75u);
  // The 75 deletions and the start and end lines make 77.
  EXPECT_EQ(lines("QUORIN.LOG").size(), 77u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch / "games"), {}), 75);
}

TEST_F(WholeRun, ACountPastWhatAnIndexAddressesEndsTheRun) {
  configure("GAMES\\", "LIST.TXT");
  std::string listing;
  // One entry more than 32767, the largest signed 16-bit number. Repeating one name is enough, as
  // entries are counted without looking for duplicates.
  for (int i = 0; i < 32768; ++i) listing += "AB032091 GAM\r\n";
  // An interpreter that does nothing leaves the listing written below as it is.
  dos.environmentEntries = {"COMSPEC=/bin/true"};
  std::filesystem::create_directories(scratch / "games");
  scratch.write("GAMHLD.DIR", listing);
  scratch.write("LIST.TXT", "");
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("\r\nOverflow in module"), std::string::npos);
}

}  // namespace
}  // namespace quorin
