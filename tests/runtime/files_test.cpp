#include "runtime/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/dos/files.h"
#include "spied_host.h"

namespace quorin {
namespace {

using testing::raised;
using Files = testing::ServiceTest;

// More than one block of a file read or written whole.
constexpr std::size_t overABlock = 70'000;

// Writes more than a block to the file open under number 1, a text at a time.
void writeOverABlock() {
  const std::string part(1000, 'x');
  for (std::size_t written = 0; written < overABlock; written += part.size()) writeText(1, part);
}

// The lines left in the file open under number 1.
std::vector<std::string> linesOf() {
  std::vector<std::string> lines;
  Text line;
  while (atEndOfFile(1) == 0) {
    readLine(1, line);
    lines.emplace_back(line.view());
  }
  return lines;
}

// The same lines, read in one call a line without texts of their own.
std::vector<std::string> viewedLinesOf() {
  std::vector<std::string> lines;
  for (std::string_view line; nextLineIfAny(1, line);) lines.emplace_back(line);
  return lines;
}

TEST_F(Files, ReadingBytesIntoLines) {
  using Lines = std::vector<std::string>;
  const std::string longLine(300, 'x');
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"abc\r\n", {"abc"}},
      {"abc", {"abc"}},
      {"abc\r", {"abc"}},
      {"abc\r\ndef", {"abc", "def"}},
      {"a\nb\nc\n", {"a\nb\nc\n"}},  // line feeds alone stay inside one line
      {"abc\n\rdef\r\n", {"abc\n\rdef"}},
      {"abc\r\r\n", {"abc", ""}},
      {"abc\rdef", {"abc", "def"}},
      {"abc\r\n\x1axyz\r\n", {"abc", "\x1axyz"}},  // 1Ah with data after it is data
      {"abc\r\n\x1a\x1a", {"abc"}},                // only the 1Ah bytes that end the file end it
      {"a\x1a" + std::string(overABlock, '\x1a'), {"a"}},  // over more than one block
      {"\x1a", {}},
      {std::string("a\0b\r\n", 5), {"ab"}},
      {longLine + "\r\n", {longLine}},
      // Control bytes that end nothing, inside and after the first eight,
      // before a line's end in the same eight.
      {"ab\tcdefghij\x01k\r\nlm\x1fnopqrs\r\n", {"ab\tcdefghij\x01k", "lm\x1fnopqrs"}},
      {"abcdefgh\x7f\x80\xff\rxyz", {"abcdefgh\x7f\x80\xff", "xyz"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    scratch.write("IN.TXT", c.bytes);
    openFile("I", 1, "IN.TXT");
    EXPECT_EQ(linesOf(), c.lines) << c.bytes;
    EXPECT_EQ(atEndOfFile(1), -1);
    Text line;
    EXPECT_EQ(raised([&] { readLine(1, line); }), 62);
    closeFile(1);
    openFile("I", 1, "IN.TXT");
    EXPECT_EQ(viewedLinesOf(), c.lines) << c.bytes;
    closeFile(1);
  }
}

TEST_F(Files, TheDataLengthLeavesOutTheEndOfDataBytesThatEndTheFile) {
  const struct {
    std::string bytes;
    std::int64_t length;
  } cases[] = {
      {"abc\r\n", 5},  {"abc\r\n\x1a\x1a", 5},
      {"a\x1axyz", 5}, {"\x1a", 0},
      {"", 0},         {"a" + std::string(overABlock, '\x1a'), 1},
  };
  for (const auto& c : cases) {
    scratch.write("IN.TXT", c.bytes);
    openFile("I", 1, "IN.TXT");
    EXPECT_EQ(dataLengthAtOpen(1), c.length) << c.bytes.size();
    closeFile(1);
  }
}

TEST_F(Files, LinesCrossTheBlocksUnchanged) {
  // Lines of many lengths, written out and read back, over several blocks:
  // the bytes are those of the lines, and the lines come back as written.
  std::vector<std::string> lines;
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < 3 * overABlock; ++i) {
    lines.push_back(std::string(i * 7919 % 3001, static_cast<char>('a' + i % 26)));
    bytes += lines.back() + "\r\n";
  }
  openFile("O", 1, "OUT.TXT");
  for (const std::string& line : lines) writeLine(1, line);
  closeFile(1);
  EXPECT_EQ(scratch.read("OUT.TXT"), bytes);
  openFile("I", 1, "OUT.TXT");
  EXPECT_EQ(linesOf(), lines);
  closeFile(1);
  // A carriage return that ends a block, its line feed the next one's first byte.
  const std::string seam = std::string(32766, 'a') + "\r\n" + std::string(20000, 'b') + "\r\n" +
                           std::string(12765, 'c') + "\r\nd\r\n";
  ASSERT_EQ(seam.substr(65535, 2), "\r\n");
  scratch.write("IN.TXT", seam);
  openFile("I", 1, "IN.TXT");
  EXPECT_EQ(linesOf(), (std::vector<std::string>{std::string(32766, 'a'), std::string(20000, 'b'),
                                                 std::string(12765, 'c'), "d"}));
}

TEST(ContentHash, IsTheSameHoweverTheBytesAreSplitAndTellsAChange) {
  std::vector<std::uint8_t> bytes(1000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 % 251);
  dos::ContentHash whole;
  whole.add(bytes);
  for (const std::size_t step : {1, 3, 7, 8, 9, 64, 999}) {
    dos::ContentHash parts;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      parts.add(std::span(bytes).subspan(at, std::min(step, bytes.size() - at)));
    }
    EXPECT_EQ(parts.value(), whole.value()) << step;
  }
  for (const std::size_t changed : {0, 500, 997, 999}) {
    std::vector<std::uint8_t> other = bytes;
    ++other[changed];
    dos::ContentHash hash;
    hash.add(other);
    EXPECT_NE(hash.value(), whole.value()) << changed;
  }
  dos::ContentHash shorter;  // a trailing NUL is a byte like any other
  shorter.add(std::span(bytes).first(999));
  std::vector<std::uint8_t> zeroEnded(bytes.begin(), bytes.begin() + 999);
  zeroEnded.push_back(0);
  dos::ContentHash longer;
  longer.add(zeroEnded);
  EXPECT_NE(shorter.value(), longer.value());
}

TEST_F(Files, ALineOf32767BytesIsRefused) {
  scratch.write("LONG.TXT", std::string(32766, 'a') + "\r\n" + std::string(32767, 'b'));
  openFile("I", 1, "LONG.TXT");
  Text line;
  readLine(1, line);
  EXPECT_EQ(line.size(), 32766u);
  EXPECT_EQ(raised([&] { readLine(1, line); }), 5);
  closeFile(1);
  // The NUL bytes a line drops count toward its length: a file of them ends.
  scratch.write("NULS.TXT", std::string(40000, '\0'));
  openFile("I", 1, "NULS.TXT");
  EXPECT_EQ(raised([&] { readLine(1, line); }), 5);
}

TEST_F(Files, AppendCreatesAndWritesFromAnEndOfDataMark) {
  openFile("a", 2, "NEW.LOG");
  writeLine(2, "one");
  closeFile(2);
  EXPECT_EQ(scratch.read("NEW.LOG"), "one\r\n");

  scratch.write("OLD.LOG", std::string("old\r\n\x1a\x1a\x1a", 8));
  openFile("A", 2, "OLD.LOG");
  writeText(2, "new");
  closeFile(2);
  // Written from the first 1Ah; the bytes after what was written stay.
  EXPECT_EQ(scratch.read("OLD.LOG"), std::string("old\r\nnew", 8));

  // A 1Ah more than 128 bytes before the end is not looked for; a file that
  // ends in the middle of a line takes what is appended on a line of its own.
  const std::string far = std::string("a\x1a", 2) + std::string(200, 'b');
  scratch.write("FAR.LOG", far);
  openFile("A", 2, "FAR.LOG");
  writeText(2, "c");
  closeFile(2);
  EXPECT_EQ(scratch.read("FAR.LOG"), far + "\r\nc");
}

TEST_F(Files, BytesWrittenOutAreInTheFileAtOnce) {
  openFile("a", 2, "RUN.LOG");
  writeBytesOut(2, "one\r\n");
  EXPECT_EQ(scratch.read("RUN.LOG"), "one\r\n");
  writeBytes(2, "t");  // waiting in the buffer: it goes out first
  writeBytesOut(2, "wo\r\n");
  writeBytesOut(2, "");
  EXPECT_EQ(scratch.read("RUN.LOG"), "one\r\ntwo\r\n");
  closeFile(2);
  EXPECT_EQ(scratch.read("RUN.LOG"), "one\r\ntwo\r\n");

  // A line that does not go in whole is a full disk, and the number is free.
  dos.failures.push_back({testing::Operation::write, "RUN.LOG", {}, {}, std::size_t{2}, 0});
  openFile("a", 2, "RUN.LOG");
  EXPECT_EQ(raised([] { writeBytesOut(2, "three\r\n"); }), 61);
  EXPECT_EQ(raised([] { writeBytesOut(2, "x"); }), 52);
  dos.failures.clear();
  openFile("I", 1, "RUN.LOG");
  EXPECT_EQ(raised([] { writeBytesOut(1, "x"); }), 54);
}

TEST_F(Files, OutputKeepsTheOldContentWholeUntilTheClose) {
  scratch.write("LIST.TXT", "old content\r\n");
  openFile("O", 1, "LIST.TXT");
  const std::string line(98, 'x');  // 100 bytes with the line end
  for (std::size_t i = 0; i < overABlock / 100; ++i) writeLine(1, line);
  EXPECT_EQ(scratch.read("LIST.TXT"), "old content\r\n");  // a block is out already
  closeFile(1);
  EXPECT_EQ(scratch.read("LIST.TXT").size(), overABlock);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 1);

  openFile("O", 1, "LIST.TXT");
  closeFile(1);
  EXPECT_EQ(scratch.read("LIST.TXT"), "");  // closed without a write: empty
}

TEST_F(Files, OutputThroughALinkReplacesTheFileItNames) {
  scratch.write("REAL.TXT", "old");
  std::filesystem::create_symlink(scratch / "REAL.TXT", scratch / "LINK.TXT");
  std::filesystem::permissions(scratch / "REAL.TXT", std::filesystem::perms(0640));
  openFile("O", 1, "link.txt");
  writeText(1, "new");
  closeFile(1);
  EXPECT_TRUE(std::filesystem::is_symlink(scratch / "LINK.TXT"));
  EXPECT_EQ(scratch.read("REAL.TXT"), "new");
  EXPECT_EQ(std::filesystem::status(scratch / "REAL.TXT").permissions(),
            std::filesystem::perms(0640));
}

TEST_F(Files, AShortWriteRaisesDiskFullAndLeavesTheOldFileWhole) {
  scratch.write("LIST.TXT", "old\r\n");
  dos.failures.push_back({testing::Operation::write, "LIST.TXT", {}, {}, std::size_t{100}, 0});
  openFile("O", 1, "LIST.TXT");
  // The first block goes out when the buffer is full.
  EXPECT_EQ(raised(writeOverABlock), 61);
  EXPECT_EQ(scratch.read("LIST.TXT"), "old\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 1);
  EXPECT_EQ(raised([] { writeText(1, "x"); }), 52);  // the number is free
}

TEST_F(Files, AFileSizeLimitOnTheHostIsADiskFull) {
  scratch.write("LIST.TXT", "old\r\n");
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  openFile("O", 1, "LIST.TXT");
  const int error = raised(writeOverABlock);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(error, 61);
  EXPECT_EQ(scratch.read("LIST.TXT"), "old\r\n");
}

TEST_F(Files, WritingTheEmptyText) {
  openFile("O", 1, "E.TXT");
  writeLine(1, "");
  writeText(1, "");
  closeFile(1);
  EXPECT_EQ(scratch.read("E.TXT"), "\r\n");
  openFile("O", 1, "Z.TXT");
  writeText(1, std::string("a\x1a", 2));  // a disk file takes 1Ah unchanged
  closeFile(1);
  EXPECT_EQ(scratch.read("Z.TXT"), std::string("a\x1a", 2));
}

TEST_F(Files, OpenRefusals) {
  scratch.write("HERE.TXT", "x\r\n");
  scratch.write("LOCKED.TXT", "x\r\n");
  scratch.makeReadOnly("LOCKED.TXT");
  const struct {
    std::string_view mode;
    int number;
    std::string_view path;
    int error;
  } cases[] = {
      {"", 1, "HERE.TXT", 54},     {"X", 1, "HERE.TXT", 54},     {"I", 1, "", 52},
      {"I", 0, "HERE.TXT", 52},    {"I", 256, "HERE.TXT", 52},   {"I", 1, "*.TXT", 64},
      {"I", 1, "MISSING.TXT", 53}, {"I", 1, "NODIR\\X.TXT", 76}, {"O", 1, "NODIR\\X.TXT", 76},
      {"O", 1, "LOCKED.TXT", 75},  {"A", 1, "LOCKED.TXT", 75},   {"I", 1, "D:X.TXT", 68},
      {"input", 1, "HERE.TXT", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raised([&] { openFile(c.mode, c.number, c.path); }), c.error)
        << c.mode << " " << c.number << " " << c.path;
    closeFile(static_cast<Integer>(c.number));
  }
  EXPECT_EQ(scratch.read("LOCKED.TXT"), "x\r\n");
}

TEST_F(Files, APathOpenForWritingIsOpenOnce) {
  scratch.write("HERE.TXT", "one\r\n");
  openFile("A", 2, "HERE.TXT");
  EXPECT_EQ(raised([] { openFile("I", 2, "OTHER.TXT"); }), 55);  // the number is in use
  EXPECT_EQ(raised([] { openFile("O", 1, "here.txt"); }), 55);
  EXPECT_EQ(raised([&] { openFile("O", 1, scratch.dosPath() + "\\X\\..\\HERE.TXT"); }), 55);
  EXPECT_EQ(raised([] { openFile("I", 1, "HERE.TXT"); }), 0);  // reading is allowed
  closeFile(1);
  closeFile(2);
  // Two readers, each from the start.
  openFile("I", 1, "HERE.TXT");
  openFile("i", 3, "here.txt");
  Text a, b;
  readLine(1, a);
  readLine(3, b);
  EXPECT_EQ(a.view(), "one");
  EXPECT_EQ(b.view(), "one");
}

TEST_F(Files, WrongUseOfAnOpenNumber) {
  openFile("O", 1, "W.TXT");
  Text line;
  EXPECT_EQ(raised([&] { readLine(1, line); }), 62);
  EXPECT_EQ(raised([] { atEndOfFile(1); }), 54);
  EXPECT_EQ(raised([] {
              std::string_view none;
              nextLineIfAny(1, none);
            }),
            54);
  EXPECT_EQ(raised([] { dataLengthAtOpen(1); }), 54);
  EXPECT_EQ(raised([] { atEndOfFile(9); }), 52);
  EXPECT_EQ(raised([] { writeText(9, "x"); }), 52);
  closeFile(1);
  openFile("I", 1, "W.TXT");
  EXPECT_EQ(raised([] { writeLine(1, "x"); }), 54);
  EXPECT_EQ(raised([] { closeFile(77); }), 0);
}

TEST_F(Files, TheOpenTableForOtherHostAnswers) {
  scratch.write("HERE.TXT", "x");
  const struct {
    std::string_view mode;
    dos::ErrorCode code;
    std::uint8_t extended;
    int error;
  } cases[] = {
      {"I", dos::ErrorCode::noHandle, 0, 53},
      {"O", dos::ErrorCode::noHandle, 0, 67},
      {"A", dos::ErrorCode::noHandle, 0, 75},
      {"I", dos::ErrorCode::accessDenied, dos::extended::sharingViolation, 70},
      {"I", dos::ErrorCode::accessDenied, 0, 75},
  };
  for (const auto& c : cases) {
    dos.failures = {{testing::Operation::open, "HERE.TXT", c.code, {}, {}, c.extended}};
    EXPECT_EQ(raised([&] { openFile(c.mode, 1, "HERE.TXT"); }), c.error) << c.mode;
  }
  dos.failures = {{testing::Operation::create,
                   "NEW.TXT",
                   dos::ErrorCode::accessDenied,
                   {},
                   {},
                   dos::extended::noDirectoryEntry}};
  EXPECT_EQ(raised([] { openFile("O", 1, "NEW.TXT"); }), 67);
}

TEST_F(Files, ACharacterDeviceTakesEachByteAtOnceWithoutEndOfDataBytes) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ::grantpt(terminal);
  ::unlockpt(terminal);
  openFile("A", 1, ::ptsname(terminal));  // Append acts as Output on a device
  writeText(1, std::string("x\x1ay", 3));
  std::string got;  // read before any close
  for (char byte; got.size() < 2 && ::read(terminal, &byte, 1) == 1;) got += byte;
  EXPECT_EQ(got, "xy");
  closeFile(1);
  ::close(terminal);
}

TEST_F(Files, AFullDeviceIsADeviceError) {
  openFile("O", 1, "/dev/full");
  EXPECT_EQ(raised([] { writeText(1, "x"); }), 57);
}

}  // namespace
}  // namespace quorin
