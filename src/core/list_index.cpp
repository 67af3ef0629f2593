#include "core/list_index.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace quorin {
namespace {

// A dotted name has its dot at position 9 and is 9 to 12 characters long.
constexpr std::size_t dotOffset = 8;
constexpr std::size_t shortestName = 9;
constexpr std::size_t longestName = 12;

// The bytes of a name after its first eight, read as one number; a name of
// all twelve, nearly every one, in one fixed read.
std::uint64_t tailOf(std::string_view name) {
  std::uint32_t full = 0;
  if (name.size() == longestName) {
    std::memcpy(&full, name.data() + dotOffset, sizeof full);
    return full;
  }
  std::uint64_t high = 0;
  std::memcpy(&high, name.data() + dotOffset, name.size() - dotOffset);
  return high;
}

// Whether a slot's name is the name (of the length every name there has).
bool sameName(const char* held, std::string_view name) {
  if (name.size() == longestName) return std::memcmp(held, name.data(), longestName) == 0;
  return std::memcmp(held, name.data(), name.size()) == 0;
}

// A name of 9 to 12 characters read as two numbers, mixed.
std::uint64_t hashOf(std::string_view name) {
  std::uint64_t low = 0;
  std::memcpy(&low, name.data(), dotOffset);
  const std::uint64_t high = tailOf(name);
  std::uint64_t hash = (low ^ name.size()) * 0x9E3779B97F4A7C15u;
  hash = (hash ^ (hash >> 31) ^ high) * 0xBF58476D1CE4E5B9u;
  return hash ^ (hash >> 29);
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

ListIndex::Names::Slots::Slots(std::size_t count) : size_(count) {
  if (count == 0) return;
  // An all-zero slot is an empty one (a slot is a plain aggregate).
  slots_.reset(static_cast<Slot*>(std::calloc(count, sizeof(Slot))));
  if (!slots_) throw std::bad_alloc();
}

void ListIndex::Names::Slots::Free::operator()(Slot* held) const noexcept {
  std::free(held);
}

ListIndex::Names::Names() = default;

ListIndex::Names::Slot& ListIndex::Names::slotOf(std::string_view name) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = hashOf(name) & mask;; at = (at + 1) & mask) {
    Slot& slot = slots[at];
    if (slot.holder == 0 || sameName(slot.name.data(), name)) {
      return slot;
    }
  }
}

// Twice the slots, each name placed again: at most half of them stay taken.
void ListIndex::Names::grow(std::size_t length) {
  Slots old(2 * slots.size());
  std::swap(old, slots);
  for (const Slot& slot : old) {
    if (slot.holder != 0) slotOf(std::string_view(slot.name.data(), length)) = slot;
  }
}

void ListIndex::Names::add(std::string_view name, std::uint32_t line) {
  Slot& slot = slotOf(name);
  if (slot.holder == 0) {
    std::memcpy(slot.name.data(), name.data(), name.size());
    slot.holder = line;
    if (2 * ++used > slots.size()) grow(name.size());
  } else if ((slot.holder & several) == 0) {
    if (slot.holder == line) return;  // twice in one line
    shared.push_back({{slot.holder, line}});
    slot.holder = several | static_cast<std::uint32_t>(shared.size() - 1);
  } else if (std::vector<std::uint32_t>& holders = shared[slot.holder & ~several].lines;
             holders.back() != line) {
    holders.push_back(line);
  }
}

ListIndex::Names& ListIndex::namesOfLength(std::size_t length, const ListLines& lines,
                                           std::size_t count) {
  std::optional<Names>& known = byLength_[length - shortestName];
  if (known) return *known;
  Names& names = known.emplace();
  count = std::min(count, lines.size() - 1);
  // Room for a name a line, as nearly every list has; more makes it grow.
  names.slots = Names::Slots(std::bit_ceil(2 * count + 2));
  for (std::size_t j = 1; j <= count; ++j) {
    forEachName(lines[j], length, [&names, j](std::string_view name) {
      names.add(name, static_cast<std::uint32_t>(j));
    });
  }
  return names;
}

std::size_t ListIndex::takeFirstLineHolding(std::string_view dottedName, const ListLines& lines,
                                            std::size_t count) {
  if (dottedName.size() < shortestName || dottedName.size() > longestName) return 0;
  Names& names = namesOfLength(dottedName.size(), lines, count);
  taken_.resize(lines.size());
  const std::uint32_t holder = names.slotOf(dottedName).holder;
  if (holder == 0) return 0;
  std::uint32_t line = holder;
  if ((holder & Names::several) != 0) {
    Names::Shared& shared = names.shared[holder & ~Names::several];
    while (shared.next < shared.lines.size() && taken_[shared.lines[shared.next]]) ++shared.next;
    if (shared.next == shared.lines.size()) return 0;
    line = shared.lines[shared.next];
  }
  if (taken_[line]) return 0;
  taken_[line] = true;
  return line;
}

}  // namespace quorin
