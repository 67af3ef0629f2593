#include "run/banner.h"

#include <array>

#include "runtime/console.h"

namespace quorin {
namespace {

// Each exactly 28 characters, shown in columns 5 to 32 of rows 3 to 5.
constexpr std::array<const char*, 3> bannerLines{
    "VELTRASK VER 0.9            ",
    " Keeps the game folder tidy ",
    " Please wait: games expire  ",
};
constexpr int firstBannerRow = 3;
constexpr int bannerColumn = 5;

}  // namespace

void showBanner() {
  setColour(7, 0);
  clearScreen();
  int row = firstBannerRow;
  for (const char* line : bannerLines) {
    moveCursor(row++, bannerColumn);
    setColour(14, 1);
    printLine(line);
  }
}

void clearBanner() {
  setColour(7, 0);
  clearScreen();
}

}  // namespace quorin
