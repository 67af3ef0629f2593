// Finds the first list line that holds a dotted game name, in time that does
// not grow with the list: every place in a line where a name of that length
// could stand (eight characters, a dot, up to three more) is indexed once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/text.h"

namespace quorin {

class ListIndex {
 public:
  // The first of lines 1 to count (lines[0] is unused) that holds the name
  // and is not yet struck (struck lines are empty), or 0. A dotted name has
  // its dot as its ninth character. The index is built from the lines the
  // first time a name of a length is sought: the lines must not change
  // between calls except by being struck.
  std::size_t firstLineHolding(std::string_view dottedName, const std::vector<Text>& lines,
                               std::size_t count);

 private:
  // The names of one length in an open-addressed table, each with the lines
  // that hold it: held in one piece, so that a search touches little memory.
  struct Names {
    struct Slot {
      std::array<char, 12> name{};
      std::uint32_t next = 0;  // its first holder not yet found struck
      std::uint32_t end = 0;   // past its last holder
      bool taken = false;
    };
    std::vector<Slot> slots;             // a power of two, at most half full
    std::vector<std::uint32_t> holders;  // each name's lines, in increasing order

    Slot& slotOf(std::string_view name);
  };

  Names& namesOfLength(std::size_t length, const std::vector<Text>& lines, std::size_t count);

  // Nearly every name has all twelve characters: one table per length, built
  // when first needed.
  std::array<std::optional<Names>, 4> byLength_;
};

}  // namespace quorin
