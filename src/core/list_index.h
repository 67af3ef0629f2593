// Finds the first list line that holds a dotted game name, in time that does
// not grow with the list: every place in a line where a name of that length
// could stand (eight characters, a dot, up to three more) is indexed once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/list_lines.h"

namespace quorin {

class ListIndex {
 public:
  // Takes the first of lines 1 to count (lines[0] is unused) that holds the
  // name and that no earlier call took, and tells which it was (0: none).
  // The caller strikes the line taken; the index keeps which lines it gave,
  // so that a search never touches the lines themselves. A dotted name has
  // its dot as its ninth character. The index is built from the lines the
  // first time a name of a length is sought: the lines must not change
  // between calls except by the strikes of the lines taken.
  std::size_t takeFirstLineHolding(std::string_view dottedName, const ListLines& lines,
                                   std::size_t count);

 private:
  // The names of one length in an open-addressed table of small slots, so
  // that a search touches as little memory as it can: nearly every name is
  // held by one line, which its slot holds itself.
  struct Names {
    struct Slot {
      std::array<char, 12> name{};
      std::uint32_t holder = 0;  // 0: empty; the one line that holds it; or `several`
    };
    static constexpr std::uint32_t several = 0x8000'0000;  // | its index in `shared`
    struct Shared {
      std::vector<std::uint32_t> lines;  // in increasing order
      std::size_t next = 0;              // those before it are taken
    };
    // The slots, all empty when made: taken from the allocator as zeros,
    // which a large table's fresh pages already are.
    class Slots {
     public:
      explicit Slots(std::size_t count = 0);
      std::size_t size() const { return size_; }
      Slot& operator[](std::size_t at) { return slots_[at]; }
      const Slot* begin() const { return slots_.get(); }
      const Slot* end() const { return slots_.get() + size_; }

     private:
      struct Free {
        void operator()(Slot* held) const noexcept;
      };
      std::unique_ptr<Slot[], Free> slots_;
      std::size_t size_ = 0;
    };
    Names();      // (made where the index is whole: its members have initialisers)
    Slots slots;  // a power of two, at most half full
    std::size_t used = 0;
    std::vector<Shared> shared;

    Slot& slotOf(std::string_view name);
    void add(std::string_view name, std::uint32_t line);
    void grow(std::size_t length);  // the length of every name held
  };

  Names& namesOfLength(std::size_t length, const ListLines& lines, std::size_t count);

  // Nearly every name has all twelve characters: one table per length, built
  // when first needed.
  std::array<std::optional<Names>, 4> byLength_;
  std::vector<bool> taken_;  // by line number
};

}  // namespace quorin
