// The host names of a folder by their DOS form, in one table: a folder of
// thousands of games is read into it without an allocation for each name
// (a form and most host names fit in their strings' own room).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorin::host {

class NameMap {
 public:
  struct Entry {
    std::string form;  // empty once the entry is removed
    std::string host;
  };

  void clear() {
    entries_.clear();
    slots_.clear();
    live_ = 0;
  }
  void reserve(std::size_t names) {
    entries_.reserve(names);
    if (slotsFor(names) > slots_.size()) rebuild(slotsFor(names));
  }
  std::size_t size() const { return live_; }

  Entry* find(std::string_view form) { return find(form, hashOf(form)); }
  const Entry* find(std::string_view form) const { return const_cast<NameMap*>(this)->find(form); }
  bool contains(std::string_view form) const { return find(form) != nullptr; }

  // The entry of the form, made with the host name when there is none yet.
  std::pair<Entry*, bool> tryEmplace(std::string_view form, std::string_view host) {
    const std::size_t hash = hashOf(form);
    if (Entry* known = find(form, hash)) return {known, false};
    if (slotsFor(entries_.size() + 1) > slots_.size()) {
      rebuild(slotsFor(2 * entries_.size() + 16));
    }
    Entry& made = entries_.emplace_back(Entry{std::string(form), std::string(host)});
    place(static_cast<std::uint32_t>(entries_.size()), hash);
    ++live_;
    return {&made, true};
  }

  // Its slot stays taken, so that the forms placed after it are still found.
  void erase(Entry* entry) {
    entry->form.clear();
    entry->host.clear();
    --live_;
  }

  // Every entry in the order the names were read; the removed ones have no form.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  // At most half the slots taken: a look-up probes one or two.
  static std::size_t slotsFor(std::size_t names) {
    std::size_t slots = 16;
    while (slots < 2 * names) slots *= 2;
    return slots;
  }
  std::size_t mask() const { return slots_.size() - 1; }

  // A DOS form is at most twelve bytes: read as two numbers, mixed.
  static std::size_t hashOf(std::string_view form) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, form.data(), std::min<std::size_t>(form.size(), 8));
    if (form.size() > 8)
      std::memcpy(&high, form.data() + 8, std::min<std::size_t>(form.size() - 8, 8));
    std::uint64_t hash = (low ^ form.size()) * 0x9E3779B97F4A7C15u;
    hash = (hash ^ (hash >> 31) ^ high) * 0xBF58476D1CE4E5B9u;
    for (std::size_t at = 16; at < form.size(); ++at) {
      hash = (hash ^ static_cast<unsigned char>(form[at])) * 0x100000001B3u;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 29));
  }

  Entry* find(std::string_view form, std::size_t hash) {
    if (slots_.empty()) return nullptr;
    for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
      const std::uint32_t slot = slots_[at];
      if (slot == 0) return nullptr;
      if (Entry& entry = entries_[slot - 1]; entry.form == form) return &entry;
    }
  }

  void place(std::uint32_t slot, std::size_t hash) {
    std::size_t at = hash & mask();
    while (slots_[at] != 0) at = (at + 1) & mask();
    slots_[at] = slot;
  }

  void rebuild(std::size_t slots) {
    slots_.assign(slots, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::string& form = entries_[i].form;
      if (!form.empty()) place(static_cast<std::uint32_t>(i + 1), hashOf(form));
    }
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // index of an entry plus one; 0 where none
  std::size_t live_ = 0;
};

}  // namespace quorin::host
