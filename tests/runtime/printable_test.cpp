#include "runtime/printable.h"

#include <gtest/gtest.h>

namespace quorin {
namespace {

TEST(Printable, ControlBytesAreEscapedAndCharactersKept) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"AB121326.GAM Anna", "AB121326.GAM Anna"},
      {"C:\\GAMES\\", "C:\\GAMES\\"},                          // backslashes are path text
      {"\x1b]52;c;SGVsbG8=\x07", "\\x1b]52;c;SGVsbG8=\\x07"},  // OSC 52
      {"a\tb\r\n\x7f", "a\\x09b\\x0d\\x0a\\x7f"},
      {"x\x9b"
       "2Jy\x9d",
       "x\\x9b2Jy\\x9d"},  // raw C1 bytes
      {"\xc2\x9b"
       "1m",
       "\\xc2\\x9b1m"},  // C1 written as UTF-8
      {"Jos\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb2", "Jos\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb2"},
      {"\xe9t\xe9", "\xe9t\xe9"},  // Latin-1 letters stay
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.bytes), c.shown) << c.bytes;
}

}  // namespace
}  // namespace quorin
