#include <gtest/gtest.h>

#include "runtime/dos/dos_name.h"
#include "spied_host.h"

namespace quorin {
namespace {

// A machine whose current directory is C:\GAMES\OLD, and D: has none.
struct FixedDirectory : testing::SpiedHost {
  using SpiedHost::SpiedHost;
  std::optional<std::string_view> currentDirectory(int drive) override {
    if (drive == 2) return std::string_view(current);
    return std::nullopt;
  }
  std::string current = "GAMES\\OLD";
};

// The run-time error that the file services raise for a refusal, or 0.
int numberOf(PathError error) {
  switch (error) {
    case PathError::none:
      return 0;
    case PathError::badName:
      return 64;
    case PathError::deviceUnavailable:
      return 68;
  }
  return -1;
}

TEST(NormalisePath, FullPathsAndRefusals) {
  testing::Scratch scratch;
  FixedDirectory dos(scratch.path());
  const struct {
    std::string_view path;
    std::string_view full;  // empty: refused
    int error;
    bool pattern;
  } cases[] = {
      {"quorin.log", "C:\\GAMES\\OLD\\QUORIN.LOG", 0, false},
      {"C:\\srv\\Games\\", "C:\\SRV\\GAMES\\", 0, false},
      {"\\x.gam", "C:\\X.GAM", 0, false},
      {"c:x", "C:\\GAMES\\OLD\\X", 0, false},
      {"..\\list.txt", "C:\\GAMES\\LIST.TXT", 0, false},
      {".\\a\\.\\b", "C:\\GAMES\\OLD\\A\\B", 0, false},
      {"\\a\\..\\..", "", 64, false},
      {"\\..", "", 64, false},
      {"ABCDEFGHIJKL", "C:\\GAMES\\OLD\\ABCDEFGH.IJK", 0, false},
      {"README.TEXT", "C:\\GAMES\\OLD\\README.TEX", 0, false},
      {"\\AB0115  .GAM", "C:\\AB0115  .GAM", 0, false},
      {"/srv/games/", "C:/SRV/GAMES/", 0, false},
      {"\\srv/games", "C:\\SRV/GAMES", 0, false},
      {"\\a/..", "C:\\", 0, false},  // the root's separator as written
      {"\\GAMES\\*.GAM", "C:\\GAMES\\*.GAM", 0, true},
      {"\\G?MES\\X.GAM", "C:\\G?MES\\X.GAM", 0, false},
      {"\\A.B.C", "", 64, false},
      {"\\...", "", 64, false},
      {"\\.x", "", 64, false},
      {"\\..x", "", 64, false},
      {"\\ABCDEFGHI.J", "", 64, false},  // the dot put before the ninth character is the first
      {"\\a+b", "", 64, false},
      {"\\a:b", "", 64, false},
      {"\\a|b", "", 64, false},
      {"\\a\x01", "", 64, false},
      {"D:x", "", 68, false},
      {"D:\\x", "D:\\X", 0, false},
      {"\\\xe9t\xe9", "C:\\\xe9T\xe9", 0, false},
  };
  for (const auto& c : cases) {
    const PathNormalisation got = normaliseDosPath(c.path, dos);
    EXPECT_EQ(numberOf(got.error), c.error) << c.path;
    if (c.error == 0) {
      EXPECT_EQ(got.fullPath, c.full) << c.path;
      EXPECT_EQ(got.pattern, c.pattern) << c.path;
    }
  }
}

TEST(NormalisePath, MoreThan129CharactersAreRefused) {
  testing::Scratch scratch;
  FixedDirectory dos(scratch.path());
  std::string path = "\\";
  while (path.size() < 126) path += "ABCDEFGH\\";
  const std::string fits = path.substr(0, 127);  // "C:" and 127 make 129
  EXPECT_EQ(numberOf(normaliseDosPath(fits, dos).error), 0);
  EXPECT_EQ(normaliseDosPath(fits, dos).fullPath.size(), 129u);
  EXPECT_EQ(numberOf(normaliseDosPath(fits + "X", dos).error), 64);
}

TEST(PathNormalisation, PathsInOneFolderFollowTheCurrentDirectoryAndTheirOwnParts) {
  // Paths of one folder, one after another, as a run's deletions make them.
  testing::Scratch scratch;
  FixedDirectory dos(scratch.path());
  const struct {
    std::string current;
    std::string_view path;
    std::string_view full;  // empty: refused
  } cases[] = {
      {"GAMES\\OLD", "SUB\\A.GAM", "C:\\GAMES\\OLD\\SUB\\A.GAM"},
      {"GAMES\\OLD", "SUB\\B.GAM", "C:\\GAMES\\OLD\\SUB\\B.GAM"},
      {"GAMES\\NEW", "SUB\\B.GAM", "C:\\GAMES\\NEW\\SUB\\B.GAM"},
      {"", "SUB\\B.GAM", "C:\\SUB\\B.GAM"},
      {"", "\\SUB\\B.GAM", "C:\\SUB\\B.GAM"},
      {"GAMES", "\\SUB\\C.GAM", "C:\\SUB\\C.GAM"},
      {"GAMES", "SUB\\C.GAM", "C:\\GAMES\\SUB\\C.GAM"},
      {"GAMES", "SUB/C.GAM", "C:\\GAMES\\SUB/C.GAM"},  // a separator stays as written
      {"GAMES", "SUB\\..", "C:\\GAMES"},
      {"GAMES", "SUB\\a+b", ""},
      {"GAMES", "SUB\\", "C:\\GAMES\\SUB\\"},
      {"GAMES", "C:SUB\\D.GAM", "C:\\GAMES\\SUB\\D.GAM"},
      {"GAMES", "\\..\\D.GAM", ""},
      {"GAMES", "\\..\\E.GAM", ""},
  };
  for (const auto& c : cases) {
    dos.current = c.current;
    const PathNormalisation got = normaliseDosPath(c.path, dos);
    EXPECT_EQ(got.error == PathError::none ? got.fullPath : "", c.full)
        << c.current << " " << c.path;
  }
}

// Separators are found eight bytes at a time: at every place in a path,
// either kind, alone or with another in the same eight, and the bytes next
// to them (0x5B, 0x5D, 0x2E, 0x30, and the two with the high bit) never.
TEST(PathSeparators, AreFoundAtEveryPlaceAsAPlainSearchFindsThem) {
  for (std::size_t length = 0; length <= 20; ++length) {
    for (std::size_t place = 0; place <= length; ++place) {
      for (const char separator : {'\\', '/'}) {
        for (const bool another : {false, true}) {
          std::string path(length, 'A');
          for (std::size_t i = 0; i < length; ++i) path[i] = "[].0\xdc\xaf"[i % 6];
          if (place < length) path[place] = separator;
          if (another && place > 2) path[place - 3] = separator == '/' ? '\\' : '/';
          const std::string_view view = path;
          EXPECT_EQ(findSeparator(view), view.find_first_of("\\/")) << path;
          EXPECT_EQ(findLastSeparator(view), view.find_last_of("\\/")) << path;
          EXPECT_EQ(findSeparator(view, place / 2), view.find_first_of("\\/", place / 2)) << path;
        }
      }
    }
  }
}

TEST(DosForm, OfHostNames) {
  const struct {
    std::string_view host;
    std::optional<std::string_view> form;
  } cases[] = {
      {"games", "GAMES"},
      {"longgamename", "LONGGAME.NAM"},
      {"readme.text", "README.TEX"},
      {".hidden", std::nullopt},
      {"a.b.c", std::nullopt},
      {"what?", std::nullopt},
      {"a+b", std::nullopt},
      {"back\\slash", std::nullopt},
      {"quorin-test.abc123", std::nullopt},
      // Upper-case names, most of them their own form already.
      {"AB010125.GAM", "AB010125.GAM"},
      // Twelve bytes with the dot ninth: each of the other eleven counts.
      {"ab010125.GAM", "AB010125.GAM"},
      {"AB010125.GAm", "AB010125.GAM"},
      {"AB01 125.GAM", "AB01 125.GAM"},
      {"AB010125..AM", std::nullopt},
      {"AB.10125.GAM", std::nullopt},
      {"AB010125.G+M", std::nullopt},
      {"AB#$.~!@", "AB#$.~!@"},
      {"ABCDEFGHI", "ABCDEFGH.I"},
      {"ABCDEFGH.ABCD", "ABCDEFGH.ABC"},
      {"GAMES.", "GAMES"},
      {"A.B.C", std::nullopt},
      {"A..B", std::nullopt},
      {".GAM", std::nullopt},
      {"A.", "A"},
  };
  for (const auto& c : cases) {
    const auto form = dosFormOfName(c.host);
    EXPECT_EQ(form.has_value(), c.form.has_value()) << c.host;
    if (form && c.form) {
      EXPECT_EQ(*form, *c.form) << c.host;
    }
  }
}

TEST(DosPattern, MatchesByFields) {
  const struct {
    std::string_view pattern, name;
    bool matches;
  } cases[] = {
      {"*.GAM", "AB011591.GAM", true},
      {"*.GAM", "AB011591.GAX", false},
      {"AB*.*", "AB.TXT", true},
      {"?B.GAM", "AB.GAM", true},
      {"???.GAM", "AB.GAM", true},
      {"??.GAM", "ABC.GAM", false},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"*.*", "README", true},
      {"AB0115  .GAM", "AB0115.GAM", true},
      // Twelve bytes, a dot ninth: the fields are read from the first dot.
      {"????????.GA?", "AB011591.GAX", true},
      {"????????.GAM", "AB.11591.GAM", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fcbMatches(fcbForm(c.pattern), fcbForm(c.name)), c.matches)
        << c.pattern << " " << c.name;
    EXPECT_EQ(FcbPattern(fcbForm(c.pattern)).matches(c.name), c.matches)
        << c.pattern << " " << c.name;
  }
}

}  // namespace
}  // namespace quorin
