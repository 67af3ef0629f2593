#include "gamelist/list_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quorin {
namespace {

// A dotted name has its dot at position 9 and is 9 to 12 characters long.
constexpr std::size_t dotOffset = 8;
constexpr std::size_t shortestName = 9;
constexpr std::size_t longestName = 12;

std::uint64_t hashOf(std::string_view name) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return hash;
}

// Every place in the line where a name of the length stands, in order.
template <typename Found>
void forEachName(std::string_view line, std::size_t length, const Found& found) {
  for (std::size_t dot = line.find('.', dotOffset);
       dot != std::string_view::npos && dot - dotOffset + length <= line.size();
       dot = line.find('.', dot + 1)) {
    found(line.substr(dot - dotOffset, length));
  }
}

}  // namespace

ListIndex::Names::Slot& ListIndex::Names::slotOf(std::string_view name) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = hashOf(name) & mask;; at = (at + 1) & mask) {
    Slot& slot = slots[at];
    if (!slot.taken || std::memcmp(slot.name.data(), name.data(), name.size()) == 0) {
      return slot;
    }
  }
}

ListIndex::Names& ListIndex::namesOfLength(std::size_t length, const std::vector<Text>& lines,
                                           std::size_t count) {
  std::optional<Names>& known = byLength_[length - shortestName];
  if (known) return *known;
  Names& names = known.emplace();
  count = std::min(count, lines.size() - 1);
  std::size_t places = 0;
  for (std::size_t j = 1; j <= count; ++j) {
    forEachName(lines[j].view(), length, [&places](std::string_view) { ++places; });
  }
  names.slots.resize(std::bit_ceil(2 * places + 2));

  // First each name's count of holding lines (in `next`), then where its
  // lines begin (in `end`), then the lines themselves in order. A line that
  // holds a name twice is among its holders twice, which changes no answer.
  const auto eachHolder = [&](const auto& take) {
    for (std::size_t j = 1; j <= count; ++j) {
      forEachName(lines[j].view(), length, [&](std::string_view name) {
        take(names.slotOf(name), name, static_cast<std::uint32_t>(j));
      });
    }
  };
  eachHolder([](Names::Slot& slot, std::string_view name, std::uint32_t) {
    if (!slot.taken) {
      std::memcpy(slot.name.data(), name.data(), name.size());
      slot.taken = true;
    }
    ++slot.next;
  });
  std::uint32_t begin = 0;
  for (Names::Slot& slot : names.slots) {
    if (!slot.taken) continue;
    const std::uint32_t holding = slot.next;
    slot.next = slot.end = begin;
    begin += holding;
  }
  names.holders.resize(begin);
  eachHolder([&names](Names::Slot& slot, std::string_view, std::uint32_t line) {
    names.holders[slot.end++] = line;
  });
  return names;
}

std::size_t ListIndex::firstLineHolding(std::string_view dottedName, const std::vector<Text>& lines,
                                        std::size_t count) {
  if (dottedName.size() < shortestName || dottedName.size() > longestName) return 0;
  Names& names = namesOfLength(dottedName.size(), lines, count);
  Names::Slot& slot = names.slotOf(dottedName);
  while (slot.next < slot.end && lines[names.holders[slot.next]].empty()) ++slot.next;
  return slot.next < slot.end ? names.holders[slot.next] : 0;
}

}  // namespace quorin
