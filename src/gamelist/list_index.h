// Finds the first list line that holds a dotted game name, in time that does
// not grow with the list: every place in a line where a name of that length
// could stand (eight characters, a dot, up to three more) is indexed once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/text.h"

namespace quorin {

class ListIndex {
 public:
  // lines[0] is unused; lines 1 to count are indexed. The index keeps a
  // reference to the lines: it reads whether a line has been struck.
  ListIndex(const std::vector<Text>& lines, std::size_t count);

  // The first line not yet struck that holds the name, or 0. Struck lines are
  // empty. A dotted name has its dot as its ninth character.
  std::size_t firstLineHolding(std::string_view dottedName);

 private:
  struct Holders {
    std::vector<std::uint32_t> lines;  // in increasing order
    std::size_t next = 0;              // those before it are struck
  };
  using ByName = std::unordered_map<std::string, Holders>;

  ByName& namesOfLength(std::size_t length);

  const std::vector<Text>& lines_;
  std::size_t count_;
  // Built for a length when a name of that length is first looked for:
  // nearly every name has all twelve characters.
  std::array<std::optional<ByName>, 4> byLength_;
};

}  // namespace quorin
