#include "expiry/listing.h"

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "run_fixture.h"

namespace quorin {
namespace {

using Listing = testing::RunFixture;

TEST_F(Listing, TheFilterTakesEveryLineButHeadersFootersAndBlanks) {
  const struct {
    std::string_view line;
    bool game;
  } cases[] = {
      {"", false},
      {" ", true},  // only the empty line is blank
      {" Volume in drive C has no label", false},
      {" Directory of  C:\\GAMES", false},
      {"        1 file(s)              4 bytes", false},
      {"AB030191 GAM         4 03-01-91  2:03p", true},
      {"VOLUME91 GAM", true},  // the words count in their own case only
      {"directory", true},
      {"AB0e0191 GAM", true},           // an "e" of no word
      {"eVolume", false},               // after an "e" of no word
      {"AB030191 GAM  Volume", false},  // anywhere in the line
      {"AB030191 GAMbytes", false},     // also inside a longer word
      {"xDirectoryx", false},
      {"Path not found", true},  // a message of the command is taken too
  };
  for (const auto& c : cases) EXPECT_EQ(isGameLine(c.line), c.game) << c.line;
}

TEST_F(Listing, TheFilterAndTheNameFields) {
  configure("GAMES\\", "LIST.TXT");
  scratch.write("LIST.TXT", "");
  dos.today = {1991, 3, 1};  // nothing in the table below expires on its own date
  fakeListing({
      "",
      " Volume in drive C has no label",
      " Directory of  C:\\GAMES",
      "",
      "AB030191 GAM         4 03-01-91  2:03p",
      "VOLUME91 GAM",          // another case: taken
      "AB030191 GAM  Volume",  // the word anywhere: dropped
      "AB030191 GAMbytes",     // dropped
      "xDirectoryx",           // dropped
      "directory",             // taken
      "AB0301",                // shorter than 12: a shorter field
      "        1 file(s)              4 bytes",
      "                 123456 bytes free",
  });
  const auto result = run();
  const GameTable& table = state.games;
  ASSERT_EQ(table.count, 4) << result.output;
  EXPECT_EQ(table.names[1].view(), "AB030191 GAM");
  EXPECT_EQ(table.names[2].view(), "VOLUME91 GAM");
  EXPECT_EQ(table.names[3].view(), "directory");
  EXPECT_EQ(table.names[4].view(), "AB0301");
  // VOLUME91 has no date and expires: its file is missing, so the run ends there.
  EXPECT_NE(result.output.find("File not found"), std::string::npos);
}

// A table that fills the text storage is out of string space, and says
// nothing of the 32767 games a full table holds.
TEST_F(Listing, ATableLargerThanTheTextStorageIsOutOfStringSpace) {
  configure("GAMES\\", "LIST.TXT");
  scratch.write("LIST.TXT", "");
  std::vector<std::string> listing;
  for (int i = 0; i < 2000; ++i) listing.push_back("AB030191 GAM         4 03-01-91  2:03p");
  fakeListing(listing);
  setTextStorageSize(textStorageInUse() + 4 * 1024);
  const auto result = run();
  setTextStorageSize(defaultTextStorageSize);
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.output.find("Out of string space"), std::string::npos) << result.output;
  EXPECT_NE(dos.standardError.find("Out of string space"), std::string::npos) << dos.standardError;
  EXPECT_EQ(dos.standardError.find("32767"), std::string::npos) << dos.standardError;
}

TEST_F(Listing, AListingThatWasNotWrittenIsNotFound) {
  configure("GAMES\\", "LIST.TXT");
  dos.environmentEntries = {"COMSPEC=/bin/true"};
  std::filesystem::create_directories(scratch / "games");
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("\r\nFile not found in module"), std::string::npos);
}

TEST_F(Listing, AMissingListingAtTheEndIsNotFound) {
  configure("GAMES\\", "LIST.TXT");
  scratch.write("LIST.TXT", "");
  fakeListing({});
  dos.failures.push_back(
      {testing::Operation::find, "GAMHLD.DIR", dos::ErrorCode::noMoreFiles, {}, {}, 0});
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("\r\nFile not found in module"), std::string::npos);
  EXPECT_EQ(lines("QUORIN.LOG").size(), 1u);
}

}  // namespace
}  // namespace quorin
