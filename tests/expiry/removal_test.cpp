/*
 * Runs the whole program on a scratch folder and checks its status and output, and what is left in
 * the game folder and the list file. One test takes removals that fail, the other a removal that
 * succeeds for a short name.
 */
#include <gtest/gtest.h>

#include "core/run_state.h"
#include "run_fixture.h"

namespace quorin {
namespace {

using Removal = testing::RunFixture;

TEST_F(Removal, Failures) {
  const struct {
    std::string field;
    bool fileThere;
    bool readOnly;
    std::string_view report;
  } cases[] = {
      {"AB031091 GAM", false, false, "\r\nFile not found in module"},
      {"AB031091 GAM", true, true, "\r\nPath/File access error in module"},
      {"AB031091", true, false, "\r\nIllegal function call in module"},  // no room for the dot
      {"*B031091 GAM", true, false, "\r\nBad file name in module"},
      {"..\\03109 GAM", true, false, "\r\nBad file name in module"},
      {"AB03:091 GAM", true, false, "\r\nBad file name in module"},
  };
  for (const auto& c : cases) {
    // Each case has its own folder and machine, so no file or log of one case reaches the next.
    testing::Scratch folder;
    testing::SpiedHost machine(folder.path());
    machine.today = {1991, 3, 21};
    machine.standardInputIsConsole = false;
    // A command that does nothing stands in for the interpreter, so the GAMHLD.DIR written below
    // is still there as the listing.
    machine.environmentEntries = {"COMSPEC=/bin/true"};
    folder.write("QUORIN.CFG", "GAMES\\\r\nLIST.TXT\r\n");
    folder.write("GAMHLD.DIR", c.field + "\r\n");
    folder.write("LIST.TXT", "AB031091.GAM\r\n");
    folder.write("OTHER.GAM", "keep");
    std::filesystem::create_directories(folder / "games");
    if (c.fileThere) folder.write("games/AB031091.GAM", "game");
    if (c.readOnly) folder.makeReadOnly("games/AB031091.GAM");
    const auto result = testing::runQuorin(machine);
    EXPECT_EQ(result.status, 1) << c.field;
    EXPECT_NE(result.output.find(c.report), std::string::npos) << c.field << result.output;
    const std::string log = folder.read("QUORIN.LOG");
    EXPECT_NE(log.find("Deleting:" + c.field), std::string::npos) << c.field;  // logged first
    EXPECT_EQ(folder.exists("games/AB031091.GAM"), c.fileThere) << c.field;
    EXPECT_TRUE(folder.exists("OTHER.GAM"));
    // The name stays in the list file when its game could not be deleted.
    EXPECT_EQ(folder.read("LIST.TXT"), "AB031091.GAM\r\n");
  }
}

TEST_F(Removal, AShortBaseNameDeletesItsFile) {
  configure("GAMES\\", "LIST.TXT");
  games({"AB0310.GAM"});
  fakeListing({"AB0310   GAM         4 03-01-91  2:03p"});
  scratch.write("LIST.TXT", "AB0310  .GAM\r\nAB0310.GAM\r\n");
  dos.today = {2026, 12, 22};
  EXPECT_EQ(run().status, 0);  // no year: expired
  EXPECT_FALSE(scratch.exists("games/AB0310.GAM"));
  // The dot takes the place of the field's ninth character, so "AB0310   GAM" becomes "AB0310
  // .GAM". That name, blanks kept, is what is struck from the list, while on disk it reaches
  // AB0310.GAM. The list's line without blanks therefore stays.
  EXPECT_EQ(scratch.read("LIST.TXT"), "AB0310.GAM\r\n");
}

}  // namespace
}  // namespace quorin
