#include "gamelist/list_index.h"

namespace quorin {
namespace {

// A dotted name has its dot at position 9 and is 9 to 12 characters long.
constexpr std::size_t dotOffset = 8;
constexpr std::size_t shortestName = 9;
constexpr std::size_t longestName = 12;

}  // namespace

ListIndex::ListIndex(const std::vector<Text>& lines, std::size_t count) {
  for (std::size_t j = 1; j <= count && j < lines.size(); ++j) {
    const std::string_view line = lines[j].view();
    for (std::size_t dot = line.find('.', dotOffset); dot != std::string_view::npos;
         dot = line.find('.', dot + 1)) {
      const std::size_t start = dot - dotOffset;
      for (std::size_t length = shortestName; length <= longestName; ++length) {
        if (start + length > line.size()) break;
        std::deque<std::size_t>& holding = linesHolding_[std::string(line.substr(start, length))];
        if (holding.empty() || holding.back() != j) holding.push_back(j);
      }
    }
  }
}

std::size_t ListIndex::firstLineHolding(std::string_view dottedName,
                                        const std::vector<Text>& lines) {
  const auto found = linesHolding_.find(std::string(dottedName));
  if (found == linesHolding_.end()) return 0;
  std::deque<std::size_t>& holding = found->second;
  while (!holding.empty() && lines[holding.front()].empty()) holding.pop_front();
  return holding.empty() ? 0 : holding.front();
}

}  // namespace quorin
