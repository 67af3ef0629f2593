/*
 * Checks deleting files and running commands through the interpreter, on a host that works in a
 * scratch folder and records what is asked of it. A test first sets up files, failures or memory
 * answers, then makes the call, then reads the folder and the host's records. Refusals are
 * compared by error number: raised gives the number of the error that its callable ends with, or 0
 * when there is none.
 */
#include "runtime/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/startup.h"
#include "spied_host.h"

namespace quorin {
namespace {

using testing::raised;

// The console and the fault handlers are set up before each test body, since runCommand is
// expected to take the handlers out and put them back.
struct Commands : testing::ServiceTest {
  Commands() {
    startConsole();
    installFaultHandlers();
  }
};

TEST_F(Commands, DeleteOneFileOrEveryMatch) {
  scratch.write("ONE.GAM", "");
  scratch.write("games/a.gam", "");
  scratch.write("games/B.GAM", "");
  scratch.write("games/c.Gam", "");
  scratch.write("games/keep.txt", "");
  deleteFiles("ONE.GAM");
  EXPECT_FALSE(scratch.exists("ONE.GAM"));
  // The pattern ignores case in the folder's entries: a.gam, B.GAM and c.Gam all match *.gam.
  deleteFiles("games\\*.gam");
  EXPECT_FALSE(scratch.exists("games/a.gam"));
  EXPECT_FALSE(scratch.exists("games/B.GAM"));
  EXPECT_FALSE(scratch.exists("games/c.Gam"));
  EXPECT_TRUE(scratch.exists("games/keep.txt"));
}

// A missing folder gives 53 here, as a missing file does, while openFile reports 76 for one.
TEST_F(Commands, DeleteRefusals) {
  scratch.write("RO.GAM", "");
  scratch.makeReadOnly("RO.GAM");
  scratch.write(".hidden", "");
  scratch.write("OPEN.TXT", "");
  scratch.write("X.GAM", "");
  // Stays open through the whole table, which is why deleting it gives 55.
  openFile("I", 1, "OPEN.TXT");
  const struct {
    std::string_view path;
    int error;
  } cases[] = {
      {"RO.GAM", 75},       {".hidden", 64}, {"HIDDEN", 53}, {"OPEN.TXT", 55}, {"", 53},
      {"NODIR\\X.GAM", 53}, {"D:FOO", 68},   {"*.NONE", 53}, {"A\"B", 64},     {"E:\\X.GAM", 53},
  };
  for (const auto& c : cases) EXPECT_EQ(raised([&] { deleteFiles(c.path); }), c.error) << c.path;
  EXPECT_TRUE(scratch.exists("RO.GAM"));
  EXPECT_TRUE(scratch.exists("OPEN.TXT"));
  // This file lies in the working folder: the cases that name X.GAM in another folder or on
  // another drive must not fall back to it.
  EXPECT_TRUE(scratch.exists("X.GAM"));
}

// A name is deleted only where a search for it lists a file: a link is
// followed to see what it is, and the link itself goes.
TEST_F(Commands, OneNameGoesOnlyWhereASearchListsAFile) {
  namespace fs = std::filesystem;
  scratch.write("games/real.gam", "kept behind a link");
  fs::create_directory(scratch / "games/FOLDER.GAM");
  fs::create_directory(scratch / "games/elsewhere");
  ASSERT_EQ(::mkfifo((scratch / "games/PIPE.GAM").c_str(), 0600), 0);
  fs::create_symlink("nowhere", scratch / "games/DANGLE.GAM");
  fs::create_symlink("elsewhere", scratch / "games/TOFOLDER.GAM");
  fs::create_symlink("real.gam", scratch / "games/LINK.GAM");
  scratch.write("games/lower.gam", "");
  const struct {
    std::string_view path;
    int error;
    std::string_view stays;  // what is still there after it ("" when it is gone)
  } cases[] = {
      {"GAMES\\FOLDER.GAM", 53, "games/FOLDER.GAM"}, {"GAMES\\PIPE.GAM", 53, "games/PIPE.GAM"},
      {"GAMES\\DANGLE.GAM", 53, "games/DANGLE.GAM"}, {"GAMES\\TOFOLDER.GAM", 53, "games/elsewhere"},
      {"GAMES\\LINK.GAM", 0, "games/real.gam"},      {"GAMES\\LOWER.GAM", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raised([&] { deleteFiles(c.path); }), c.error) << c.path;
    if (!c.stays.empty()) {
      // symlink_status looks at the entry itself. Following the link would report DANGLE.GAM as
      // missing although it is still there.
      EXPECT_TRUE(fs::exists(fs::symlink_status(scratch / std::string(c.stays)))) << c.path;
    }
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "games/LINK.GAM")));
  EXPECT_FALSE(scratch.exists("games/lower.gam"));
  // Made again because the table ended with a successful deletion: the refusal read next must
  // belong to this call.
  EXPECT_EQ(raised([] { deleteFiles("GAMES\\FOLDER.GAM"); }), 53);
  EXPECT_EQ(dos::safety().refusal(), "is a folder");
}

// The result tells whether a file still answers to the name afterwards. The first call removes the
// exact spelling and returns true because ab.gam is left; the second removes that one and returns
// false.
TEST_F(Commands, ATwinInAnotherCaseStillAnswersAfterADeletion) {
  scratch.write("games/AB.GAM", "");
  scratch.write("games/ab.gam", "");
  EXPECT_TRUE(deleteGameFile("GAMES\\AB.GAM", {}));
  EXPECT_FALSE(scratch.exists("games/AB.GAM"));
  EXPECT_FALSE(deleteGameFile("GAMES\\AB.GAM", {}));
  EXPECT_FALSE(scratch.exists("games/ab.gam"));
}

// Six characters and two blanks fill the eight places of a base name; the blanks do not count in
// the match.
TEST_F(Commands, AShortBaseNameWithBlanksBeforeTheDotMatchesItsFile) {
  scratch.write("games/AB0115.GAM", "");
  deleteFiles("GAMES\\AB0115  .GAM");
  EXPECT_FALSE(scratch.exists("games/AB0115.GAM"));
}

TEST_F(Commands, RunCommandLengthLimitAndRedirection) {
  scratch.write("A.GAM", "x");
  const std::string base = "DIR *.GAM >OUT.TXT";
  // The base has 18 characters, so 106 blanks bring it to 124, the longest command accepted. One
  // blank more raises 5.
  const std::string longest = base + std::string(124 - base.size(), ' ');
  ASSERT_EQ(longest.size(), 124u);
  EXPECT_EQ(raised([&] { runCommand(longest); }), 0);
  EXPECT_NE(scratch.read("OUT.TXT").find("A        GAM"), std::string::npos);
  dos.executed.clear();
  EXPECT_EQ(raised([&] { runCommand(longest + " "); }), 5);
  EXPECT_TRUE(dos.executed.empty());  // nothing ran
  runCommand("DIR *.GAM >>OUT.TXT");
  const std::string twice = scratch.read("OUT.TXT");
  // Two listings are there only if the first and the last match lie at different places, so >>
  // must have appended.
  EXPECT_NE(twice.find("A        GAM"), twice.rfind("A        GAM"));
}

TEST_F(Commands, TheInterpreterAndItsTail) {
  runCommand("DIR >NUL.TXT");
  EXPECT_EQ(dos.executed.back(), "|/C DIR >NUL.TXT");  // the companion, with /C and the text
  dos.environmentEntries = {"comspec=\\NOWHERE", "COMSPEC=\\NO\\SUCH\\QCOMMAND"};
  EXPECT_EQ(raised([] { runCommand("DIR"); }), 5);
  // A record is the program, a bar and the tail, and it is made even when the start fails. The
  // lower-case comspec is passed over, and the path without a drive gets C: in front.
  EXPECT_EQ(dos.executed.back(), "C:\\NO\\SUCH\\QCOMMAND|/C DIR");
}

// Only a failure to start the interpreter is an error. What goes wrong inside the command shows in
// its output.
TEST_F(Commands, AFailingCommandReturnsNormally) {
  EXPECT_EQ(raised([] { runCommand("DIR NOWHERE\\*.GAM >OUT.TXT"); }), 0);
  EXPECT_NE(scratch.read("OUT.TXT").find("Path not found"), std::string::npos);
  EXPECT_EQ(raised([] { runCommand("FROB"); }), 0);
}

TEST_F(Commands, AnEmptyCommandStartsTheInterpreterWithNoTail) {
  // The interpreter reads its commands from standard input; give it one that ends it.
  scratch.write("INPUT.TXT", "DIR *.GAM >LISTED.TXT\nEXIT\nDIR >NEVER.TXT\n");
  // Descriptor 0 belongs to the whole test process, so it is saved here and put back before
  // anything is checked.
  const int savedInput = ::dup(0);
  const int input = ::open((scratch / "INPUT.TXT").c_str(), O_RDONLY);
  ::dup2(input, 0);
  const int error = raised([] { runCommand(""); });
  ::dup2(savedInput, 0);
  ::close(input);
  ::close(savedInput);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(scratch.exists("LISTED.TXT"));
  EXPECT_FALSE(scratch.exists("NEVER.TXT"));
  EXPECT_EQ(dos.executed.back(), "|");
}

// The steps unwind in reverse around the command: memory, handlers, cursor, then cursor, handlers,
// memory. Among themselves the handlers keep one order, divide, overflow, critical, both ways.
TEST_F(Commands, PreparationAndRestorationInOrder) {
  // Drops what the set-up logged, which would otherwise mix with the sequence compared below.
  dos.log.clear();
  runCommand("DIR >NUL.TXT");
  const std::vector<std::string> expected{"resize 1024",      "remove divide",  "remove overflow",
                                          "remove critical",  "cursor shown",   "execute",
                                          "cursor hidden",    "install divide", "install overflow",
                                          "install critical", "resize 4096"};
  std::vector<std::string> seen;
  for (const std::string& entry : dos.log) {
    // Other entries, such as those for break checking, are left out of the comparison.
    if (entry.starts_with("resize") || entry.starts_with("install") ||
        entry.starts_with("remove") || entry.starts_with("cursor") || entry == "execute") {
      seen.push_back(entry);
    }
  }
  EXPECT_EQ(seen, expected);
  const auto lastBreak = std::find_if(dos.log.rbegin(), dos.log.rend(),
                                      [](const std::string& e) { return e.starts_with("break"); });
  ASSERT_NE(lastBreak, dos.log.rend());
  EXPECT_EQ(*lastBreak, "break off");  // checking off again after the command
}

TEST_F(Commands, StartAndMemoryFailures) {
  dos.failures = {{testing::Operation::execute, "", dos::ErrorCode::notEnoughMemory, {}, {}, 0}};
  EXPECT_EQ(raised([] { runCommand("DIR"); }), 7);
  dos.failures = {{testing::Operation::execute, "", dos::ErrorCode::badFormat, {}, {}, 0}};
  EXPECT_EQ(raised([] { runCommand("DIR"); }), 5);
  dos.failures.clear();
  // Taking the memory back: what DOS offers instead, or 7.
  dos.memoryAnswers = {{}, {dos::ErrorCode::notEnoughMemory, 2000}, {}};
  EXPECT_EQ(raised([] { runCommand("DIR >NUL.TXT"); }), 0);
  // The answers serve the resizes in order: the shrink is granted, growing back is refused with
  // 2000 on offer, and the retry is refused too. That second refusal is final and gives 7; in the
  // case above the retry is granted.
  dos.memoryAnswers = {
      {}, {dos::ErrorCode::notEnoughMemory, 2000}, {dos::ErrorCode::notEnoughMemory, 1000}};
  EXPECT_EQ(raised([] { runCommand("DIR >NUL.TXT"); }), 7);
}

// This failure ends the run instead of raising a numbered error, so the call goes through
// runInProcess and the exit status and output are checked. The shrink is granted; the damage shows
// when the memory is taken back.
TEST(CommandMemory, ADamagedMemoryChainIsAStartUpClassFailure) {
  testing::Scratch scratch;
  testing::SpiedHost dos(scratch.path());
  dos.memoryAnswers = {{}, {dos::ErrorCode::arenaDamaged, 0}};
  const auto result = testing::runInProcess(dos, [] { runCommand("DIR >NUL.TXT"); });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "\r\nDOS memory-arena error\r\n");
}

}  // namespace
}  // namespace quorin
