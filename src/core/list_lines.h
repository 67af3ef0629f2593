// The lines of a list, held one after another in one buffer rather than as a
// text each: a list of thousands of lines is read without an allocation for
// every line. Numbered from 1 (0 is no line); a struck line is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorin {

class ListLines {
 public:
  ListLines() = default;
  ListLines(const ListLines& other) = delete;
  ListLines(ListLines&& other) noexcept;
  ListLines& operator=(const ListLines& other) = delete;
  ListLines& operator=(ListLines&& other) noexcept;
  ~ListLines();

  // The number of the last line plus one (as a table with its unused slot 0).
  std::size_t size() const { return spans_.size(); }
  std::string_view operator[](std::size_t number) const {
    const Span span = spans_[number];
    return {bytes_.data() + span.begin, span.length};
  }
  // The line after the last: its bytes are held in the text storage as a
  // text of its size would hold them, so a list too large for the storage
  // raises 14 "Out of string space" all the same.
  void add(std::string_view line);
  // Room for lines of so many bytes in all, so that a list read whole is
  // not copied as it grows (a guess: more lines or bytes only grow it).
  void reserve(std::size_t bytes);
  // The line is empty from now on. Its bytes stay where they are: a view of
  // a line taken before its strike holds as long as the table takes no more
  // lines (the list is whole before its first strike) and is not given up.
  void strike(std::size_t number) { spans_[number].length = 0; }

 private:
  struct Span {
    std::uint32_t begin = 0;
    std::uint32_t length = 0;
  };
  std::vector<char> bytes_;  // (never stored in place, so a move keeps every view)
  std::vector<Span> spans_ = std::vector<Span>(1);
  std::size_t held_ = 0;  // held in the text storage
};

}  // namespace quorin
