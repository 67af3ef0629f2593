// Finds the first list line that holds a dotted game name, in time that does
// not grow with the list: every place in a line where a name of that length
// could stand (eight characters, a dot, up to three more) is indexed once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
  struct Holders {
    std::vector<std::uint32_t> lines;  // in increasing order
    std::size_t next = 0;              // those before it are struck
  };
  using ByName = std::unordered_map<std::string, Holders>;

  ByName& namesOfLength(std::size_t length, const std::vector<Text>& lines, std::size_t count);

  // Nearly every name has all twelve characters: one map per length, built
  // when first needed.
  std::array<std::optional<ByName>, 4> byLength_;
};

}  // namespace quorin
