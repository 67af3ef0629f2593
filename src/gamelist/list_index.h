// Finds the first list line that holds a dotted game name, in time that does
// not grow with the list: every place in every line where such a name could
// stand (eight characters, a dot, up to three more) is indexed once.
#pragma once

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/text.h"

namespace quorin {

class ListIndex {
 public:
  // lines[0] is unused; lines 1 to count are indexed.
  ListIndex(const std::vector<Text>& lines, std::size_t count);

  // The first line not yet struck that holds the name, or 0. Struck lines are empty.
  std::size_t firstLineHolding(std::string_view dottedName, const std::vector<Text>& lines);

 private:
  std::unordered_map<std::string, std::deque<std::size_t>> linesHolding_;
};

}  // namespace quorin
