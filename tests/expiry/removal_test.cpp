/*
 * Runs the whole expiry on a faked directory listing in a scratch folder, then checks the exit
 * status, files, log and list. A parameterised test puts each failing name field through the same
 * steps, and a separate test covers a deletion that succeeds.
 */
#include <gtest/gtest.h>

#include "core/run_state.h"
#include "run_fixture.h"

namespace quorin {
namespace {

using Removal = testing::RunFixture;

struct RemovalFailure {
  std::string field;
  bool fileThere;
  bool readOnly;
  std::string_view report;
};

class RemovalFailures : public testing::RunFixture,
                        public ::testing::WithParamInterface<RemovalFailure> {};

TEST_P(RemovalFailures, EndTheRunWithTheGameLoggedAndTheListAsItWas) {
  const RemovalFailure& c = GetParam();
  dos.standardInputIsConsole = false;
  configure("GAMES\\", "LIST.TXT");
  fakeListing({c.field});
  scratch.write("LIST.TXT", "AB031091.GAM\r\n");
  // This lies in the parent of the games folder, where a field beginning with "..\" would lead.
  scratch.write("OTHER.GAM", "keep");
  if (c.fileThere) games({"AB031091.GAM"});
  if (c.readOnly) scratch.makeReadOnly("games/AB031091.GAM");
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find(c.report), std::string::npos) << result.output;
  EXPECT_NE(scratch.read("QUORIN.LOG").find("Deleting:" + c.field),
            std::string::npos);  // logged first
  // Holds both ways: a file that was there survives the failure, and a missing one is not created.
  EXPECT_EQ(scratch.exists("games/AB031091.GAM"), c.fileThere);
  EXPECT_TRUE(scratch.exists("OTHER.GAM"));
  EXPECT_EQ(scratch.read("LIST.TXT"), "AB031091.GAM\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Removal, RemovalFailures,
    ::testing::Values(
        RemovalFailure{"AB031091 GAM", false, false, "\r\nFile not found in module"},
        RemovalFailure{"AB031091 GAM", true, true, "\r\nPath/File access error in module"},
        // no room for the dot
        RemovalFailure{"AB031091", true, false, "\r\nIllegal function call in module"},
        RemovalFailure{"*B031091 GAM", true, false, "\r\nBad file name in module"},
        RemovalFailure{"..\\03109 GAM", true, false, "\r\nBad file name in module"},
        RemovalFailure{"AB03:091 GAM", true, false, "\r\nBad file name in module"}));

// The first 12 characters, "AB0310   GAM", take a dot in ninth place and become "AB0310  .GAM".
// That spelling, blanks included, picks the list line to strike, while the file deleted is
// AB0310.GAM, so the unpadded line stays.
TEST_F(Removal, AShortBaseNameDeletesItsFile) {
  configure("GAMES\\", "LIST.TXT");
  games({"AB0310.GAM"});
  fakeListing({"AB0310   GAM         4 03-01-91  2:03p"});
  scratch.write("LIST.TXT", "AB0310  .GAM\r\nAB0310.GAM\r\n");
  dos.today = {2026, 12, 22};
  EXPECT_EQ(run().status, 0);  // no year: expired
  EXPECT_FALSE(scratch.exists("games/AB0310.GAM"));
  EXPECT_EQ(scratch.read("LIST.TXT"), "AB0310.GAM\r\n");
}

}  // namespace
}  // namespace quorin
