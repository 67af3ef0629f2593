#include "core/list_index.h"

#include <gtest/gtest.h>

#include "spied_host.h"

namespace quorin {
namespace {

using StrikeSearch = testing::ServiceTest;

ListLines listOf(std::initializer_list<std::string_view> lines) {
  ListLines out;
  for (const std::string_view line : lines) out.add(line);
  return out;
}

TEST_F(StrikeSearch, FindsTheFirstLineHoldingTheName) {
  const ListLines lines = listOf({
      "first line",
      "C:\\GAMES\\AB031091.GAM Fred",  // 2: inside a longer line
      "AB031091.GAM again",            // 3
      "cd031091.gam",                  // 4: another case
      "CD031091.GAM",                  // 5
      "xAB0310  .GAMx",                // 6: a short base name keeps its blanks
      "EF031091.GAMEF031091.GAM",      // 7: twice in one line
  });
  const struct {
    std::string_view name;
    std::size_t line;
  } cases[] = {
      {"AB031091.GAM", 2}, {"CD031091.GAM", 5}, {"cd031091.gam", 4}, {"AB0310  .GAM", 6},
      {"EF031091.GAM", 7}, {"ZZ031091.GAM", 0}, {"AB031091.GA", 2},  // a shorter name matches
                                                                     // inside a longer one
  };
  for (const auto& c : cases) {
    ListIndex index;
    EXPECT_EQ(index.takeFirstLineHolding(c.name, lines, lines.size() - 1), c.line) << c.name;
  }
}

TEST_F(StrikeSearch, StruckLinesAreNeverFoundAgain) {
  ListLines lines = listOf({"AB031091.GAM", "x", "AB031091.GAM 2", "AB031091.GAM 3"});
  ListIndex index;
  for (const std::size_t expected : {1u, 3u, 4u, 0u, 0u}) {
    const std::size_t found = index.takeFirstLineHolding("AB031091.GAM", lines, 4);
    EXPECT_EQ(found, expected);
    if (found != 0) lines.strike(found);
  }
}

// More names than lines: the index grows as it is built, and loses none.
TEST_F(StrikeSearch, ALineOfManyNamesKeepsThemAll) {
  const auto name = [](int i) {
    return "A" + std::string(7 - std::to_string(i).size(), '0') + std::to_string(i) + ".GAM";
  };
  std::string crowded;
  for (int i = 1; i <= 40; ++i) crowded += name(i) + " ";
  const ListLines lines = listOf({crowded, name(5)});
  for (int i = 1; i <= 40; ++i) {
    ListIndex index;
    EXPECT_EQ(index.takeFirstLineHolding(name(i), lines, 2), 1u) << name(i);
  }
  ListIndex index;
  EXPECT_EQ(index.takeFirstLineHolding(name(7), lines, 2), 1u);
  EXPECT_EQ(index.takeFirstLineHolding(name(5), lines, 2), 2u);  // the first line was taken
}

TEST_F(StrikeSearch, LooksOnlyAtTheCountedLines) {
  const ListLines lines = listOf({"x", "AB031091.GAM"});
  ListIndex index;
  EXPECT_EQ(index.takeFirstLineHolding("AB031091.GAM", lines, 1), 0u);
}

}  // namespace
}  // namespace quorin
