#include "gamelist/list_index.h"

#include <algorithm>

namespace quorin {
namespace {

// A dotted name has its dot at position 9 and is 9 to 12 characters long.
constexpr std::size_t dotOffset = 8;
constexpr std::size_t shortestName = 9;
constexpr std::size_t longestName = 12;

}  // namespace

ListIndex::ByName& ListIndex::namesOfLength(std::size_t length, const std::vector<Text>& lines,
                                            std::size_t count) {
  std::optional<ByName>& slot = byLength_[length - shortestName];
  if (slot) return *slot;
  ByName& names = slot.emplace();
  count = std::min(count, lines.size() - 1);
  names.reserve(count);
  for (std::size_t j = 1; j <= count; ++j) {
    const std::string_view line = lines[j].view();
    for (std::size_t dot = line.find('.', dotOffset);
         dot != std::string_view::npos && dot - dotOffset + length <= line.size();
         dot = line.find('.', dot + 1)) {
      Holders& holders = names[std::string(line.substr(dot - dotOffset, length))];
      if (holders.lines.empty() || holders.lines.back() != j) {
        holders.lines.push_back(static_cast<std::uint32_t>(j));
      }
    }
  }
  return names;
}

std::size_t ListIndex::firstLineHolding(std::string_view dottedName, const std::vector<Text>& lines,
                                        std::size_t count) {
  if (dottedName.size() < shortestName || dottedName.size() > longestName) return 0;
  ByName& names = namesOfLength(dottedName.size(), lines, count);
  const auto found = names.find(std::string(dottedName));
  if (found == names.end()) return 0;
  Holders& holders = found->second;
  while (holders.next < holders.lines.size() && lines[holders.lines[holders.next]].empty()) {
    ++holders.next;
  }
  return holders.next < holders.lines.size() ? holders.lines[holders.next] : 0;
}

}  // namespace quorin
