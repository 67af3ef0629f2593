// A line of the run's records (the log, the record of pending strikes): its
// parts one after another and its CR LF end, made in room of its own. A run
// puts thousands of them on record, each about a name field; a longer one
// is made in a string.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace quorin {

class RecordLine {
 public:
  // (The parts one by one, so that a part of a known length is copied as
  // such.)
  template <typename... Parts>
  explicit RecordLine(const Parts&... parts) {
    const std::size_t size = (std::string_view(parts).size() + ... + 2);
    char* const begin =
        size <= room_.size() ? room_.data() : (longer_.resize(size), longer_.data());
    char* at = begin;
    const auto put = [&at](std::string_view part) { at = std::copy(part.begin(), part.end(), at); };
    (put(parts), ...);
    at[0] = '\r';
    at[1] = '\n';
    line_ = std::string_view(begin, size);
  }
  RecordLine(const RecordLine&) = delete;  // the view points into its own room
  RecordLine& operator=(const RecordLine&) = delete;

  // The line with its end.
  std::string_view view() const { return line_; }

 private:
  std::array<char, 96> room_;
  std::string longer_;
  std::string_view line_;
};

}  // namespace quorin
