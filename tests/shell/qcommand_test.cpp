/*
 * Checks the directory listing and the command interpreter against real files in a scratch folder.
 * The listing tests call listDirectory directly and look at its lines, while the redirection test
 * sends whole command lines through the interpreter and reads back the files they leave. Both ways
 * work on one host double, so files written under host names are expected back in upper-case DOS
 * form. The last test needs no folder: it checks how a command line splits into words and
 * redirections.
 */
#include <gtest/gtest.h>

#include "shell/command_line.h"
#include "shell/dir_command.h"
#include "shell/interpreter.h"
#include "spied_host.h"

namespace quorin {
namespace {

// The member order matters: the double needs the scratch folder's path and the interpreter needs
// the double, and destruction runs in reverse.
struct Qcommand : ::testing::Test {
  testing::Scratch scratch;
  testing::SpiedHost dos{scratch.path()};
  shell::Interpreter interpreter{dos};

  std::vector<std::string> dir(const std::string& argument) {
    return shell::listDirectory(dos, argument);
  }
};

// Matching a prefix leaves the rest of the line, such as the stamp, out of the check. An empty
// listing gives false.
bool holdsLineStarting(const std::vector<std::string>& lines, std::string_view start) {
  return std::any_of(lines.begin(), lines.end(),
                     [start](const std::string& line) { return line.starts_with(start); });
}

TEST_F(Qcommand, ListsARealFolderInItsDosForm) {
  scratch.write("games/ab011591.gam", "12345");  // 5 bytes
  scratch.write("games/Mixed.Gam", "");
  scratch.write("games/longgamename.gam", "");  // no DOS form: a second dot
  scratch.write("games/longgame", "");
  scratch.write("games/.hidden.gam", "");
  std::filesystem::create_directory(scratch / "games" / "sub");
  scratch.write("games/big.gam", "");
  std::filesystem::resize_file(scratch / "games" / "big.gam", 12345678901);  // sparse
  const auto lines = dir("games");
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "");
  EXPECT_NE(lines[1].find("Volume"), std::string::npos);
  EXPECT_EQ(lines[2], " Directory of  " + scratch.dosPath() + "\\GAMES");
  EXPECT_EQ(lines[3], "");
  EXPECT_TRUE(holdsLineStarting(lines, "AB011591 GAM         5 "));
  EXPECT_TRUE(holdsLineStarting(lines, "MIXED    GAM         0 "));
  EXPECT_TRUE(holdsLineStarting(lines, "LONGGAME             0 "));
  EXPECT_TRUE(holdsLineStarting(lines, "SUB          <DIR>     "));
  // The size field is 10 wide and this size has 11 digits, so it takes the field whole and touches
  // the extension.
  EXPECT_TRUE(holdsLineStarting(lines, "BIG      GAM12345678901 "));  // wider than its field: whole
  for (const std::string& line : lines) {
    if (line.starts_with("AB011591")) {
      // 12 characters of name, 10 of size and 16 for the stamp with its leading space.
      EXPECT_EQ(line.size(), 38u) << line;  // name, size, stamp
    }
  }
  EXPECT_FALSE(holdsLineStarting(lines, "HIDDEN"));
  // The five are AB011591, MIXED, LONGGAME, BIG and the folder SUB, which counts as a file but
  // adds no bytes: 5 + 12345678901 = 12345678906.
  EXPECT_NE(lines[lines.size() - 2].find("5 file(s)"), std::string::npos);
  EXPECT_NE(lines[lines.size() - 2].find(" 12345678906 bytes"), std::string::npos);
  EXPECT_NE(lines.back().find("bytes free"), std::string::npos);
  for (const std::string& line : lines) EXPECT_EQ(line.find('\r'), std::string::npos);
}

TEST_F(Qcommand, APathNamingTheCurrentDirectoryListsItAndCachesNoWrongFolder) {
  scratch.write("A.GAM", "x");
  const std::string here = scratch.dosPath();
  const std::string parent = here.substr(0, here.rfind('\\'));
  const struct {
    std::string argument;
    std::string header;
    std::string line;  // a line the listing must hold
  } cases[] = {
      {".", here, "A        GAM         1 "},
      {here, here, "A        GAM         1 "},
      {"..\\*.*", parent, here.substr(parent.size() + 1)},  // after the two above
      {"./", here, "A        GAM         1 "},
      {here + "\\", here, "A        GAM         1 "},
  };
  // One double serves all the cases in turn, so a folder wrongly remembered for the parent would
  // show in the cases after it.
  for (const auto& c : cases) {
    const auto lines = dir(c.argument);
    ASSERT_GE(lines.size(), 3u) << c.argument;
    EXPECT_EQ(lines[2], " Directory of  " + c.header) << c.argument;
    EXPECT_TRUE(holdsLineStarting(lines, c.line)) << c.argument;
  }
}

TEST_F(Qcommand, TheHeaderNamesTheFolderWithBackslashes) {
  scratch.write("games/a.gam", "");
  const auto lines = dir("games/*.gam");
  EXPECT_EQ(lines[2], " Directory of  " + scratch.dosPath() + "\\GAMES");
  // A drive letter before the host path gives lower case, forward slashes and a trailing separator
  // in one argument.
  const std::string slashed = "C:" + scratch.path().string() + "/games/";
  EXPECT_EQ(dir(slashed)[2], " Directory of  " + scratch.dosPath() + "\\GAMES");
}

TEST_F(Qcommand, NoMatchAMissingFolderAndAPrefixWithoutSeparator) {
  scratch.write("games/a.gam", "");
  scratch.write("GAMESX.GAM", "x");
  const auto none = dir("games\\*.txt");
  ASSERT_EQ(none.size(), 6u);  // header and footer only, no message line
  EXPECT_NE(none[4].find("0 file(s)"), std::string::npos);
  const auto missing = dir("nowhere\\*.gam");
  EXPECT_EQ(missing.back(), "Path not found");
  // GAMES is also an existing folder, but with no separator after it the text is a pattern in the
  // scratch folder, so GAMESX.GAM matches and A.GAM inside GAMES does not.
  const auto joined = dir(scratch.dosPath() + "\\GAMES*.GAM");
  EXPECT_TRUE(holdsLineStarting(joined, "GAMESX   GAM         1 "));
  EXPECT_FALSE(holdsLineStarting(joined, "A        GAM"));
}

TEST_F(Qcommand, RedirectionAndCommands) {
  scratch.write("a.gam", "");
  EXPECT_TRUE(interpreter.runLine("dir *.gam >out.txt"));
  const std::string once = scratch.read("OUT.TXT");
  EXPECT_NE(once.find("A        GAM"), std::string::npos);
  EXPECT_NE(once.find("\r\n"), std::string::npos);
  // The pattern leaves OUT.TXT out of its own listing, so appending the same command must exactly
  // double the length.
  EXPECT_TRUE(interpreter.runLine(">>OUT.TXT DIR *.GAM"));
  EXPECT_EQ(scratch.read("OUT.TXT").size(), 2 * once.size());
  EXPECT_TRUE(interpreter.runLine("DIR >OUT.TXT NOTHERE.GAM"));
  EXPECT_EQ(scratch.read("OUT.TXT").find("A        GAM"), std::string::npos);
  EXPECT_TRUE(interpreter.runLine("FROB >BAD.TXT"));
  EXPECT_EQ(scratch.read("BAD.TXT"), "Bad command or file name\r\n");
  // The missing input file must stop the command before its output file is created.
  EXPECT_TRUE(interpreter.runLine("DIR <MISSING.TXT >NOT.TXT"));
  EXPECT_FALSE(scratch.exists("NOT.TXT"));
  EXPECT_TRUE(interpreter.runLine(""));
  EXPECT_FALSE(interpreter.runLine("exit"));
}

TEST(CommandLine, WordsAndRedirections) {
  // The redirection sign ends a word even without a space before it.
  const auto line = shell::parseCommandLine("DIR C:\\GAMES*.GAM>GAMHLD.DIR <IN");
  EXPECT_EQ(line.words, (std::vector<std::string>{"DIR", "C:\\GAMES*.GAM"}));
  EXPECT_EQ(line.output, "GAMHLD.DIR");
  EXPECT_FALSE(line.append);
  EXPECT_EQ(line.input, "IN");
  EXPECT_TRUE(shell::parseCommandLine(">> X DIR").append);
  EXPECT_EQ(shell::parseCommandLine(">> X DIR").output, "X");
}

}  // namespace
}  // namespace quorin
