#include "core/list_lines.h"

#include <utility>

#include "runtime/text.h"

namespace quorin {

ListLines::ListLines(ListLines&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      spans_(std::exchange(other.spans_, std::vector<Span>(1))),
      held_(std::exchange(other.held_, 0)) {
  other.bytes_.clear();
}

ListLines& ListLines::operator=(ListLines&& other) noexcept {
  if (this != &other) {
    releaseTextRoom(held_);
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
    spans_ = std::exchange(other.spans_, std::vector<Span>(1));
    held_ = std::exchange(other.held_, 0);
  }
  return *this;
}

ListLines::~ListLines() {
  releaseTextRoom(held_);
}

void ListLines::reserve(std::size_t bytes) {
  // A list line is some forty bytes with its end: room for a few more
  // lines than that rather than fewer.
  constexpr std::size_t usualLine = 32;
  bytes_.reserve(bytes);
  spans_.reserve(bytes / usualLine + 1);
}

void ListLines::add(std::string_view line) {
  claimTextRoom(line.size());
  held_ += line.size();
  spans_.push_back(
      {static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(line.size())});
  bytes_.insert(bytes_.end(), line.begin(), line.end());
}

}  // namespace quorin
