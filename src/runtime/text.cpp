#include "runtime/text.h"

#include <algorithm>
#include <cmath>

#include "runtime/call_site.h"
#include "runtime/errors.h"

namespace quorin {
namespace {

// The storage's accounting: how much the live texts hold. Space that nothing
// holds any longer is free at once, so no compaction is ever needed.
std::size_t storageSize = defaultTextStorageSize;
std::size_t storageInUse = 0;
bool storageCorrupt = false;

void claim(std::size_t bytes) {
  if (bytes == 0) return;
  if (storageCorrupt) raiseFatal(FatalCondition::stringSpaceCorrupt);
  if (bytes > storageSize - std::min(storageInUse, storageSize))
    raiseRunError(RunError::outOfStringSpace);
  storageInUse += bytes;
}

void release(std::size_t bytes) noexcept {
  if (bytes > storageInUse) {
    // Found on the way out of a destructor: reported at the next claim.
    storageCorrupt = true;
    storageInUse = 0;
    return;
  }
  storageInUse -= bytes;
}

}  // namespace

void setTextStorageSize(std::size_t bytes) {
  storageSize = bytes;
}
std::size_t textStorageInUse() {
  return storageInUse;
}
void claimTextRoom(std::size_t bytes) {
  QUORIN_SERVICE_ENTRY;
  claim(bytes);
}
void releaseTextRoom(std::size_t bytes) noexcept {
  release(bytes);
}
void startText() {
  storageCorrupt = false;
}

Text::Text(std::string_view bytes) {
  if (bytes.size() > maxTextLength) raiseRunError(RunError::illegalFunctionCall);
  claim(bytes.size());
  bytes_.append(bytes);  // (into the empty string: cheaper than the general assign)
}

Text::Text(std::string&& bytes) {
  if (bytes.size() > maxTextLength) raiseRunError(RunError::illegalFunctionCall);
  claim(bytes.size());
  bytes_ = std::move(bytes);
}

Text::Text(const Text& other) : Text(other.view()) {}

Text::Text(Text&& other) noexcept : bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

Text& Text::operator=(const Text& other) {
  if (this != &other) {
    claim(other.size());
    release(size());
    bytes_ = other.bytes_;
  }
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    release(size());
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

Text::~Text() {
  release(size());
}

void Text::assign(std::string_view bytes) {
  if (bytes.size() > maxTextLength) raiseRunError(RunError::illegalFunctionCall);
  claim(bytes.size());
  release(size());
  // Copied into the room there is by the plain append, which the general
  // assign is slower than; bytes that do not fit (never the text's own) are
  // made a string at their size, cheaper than growing the room; the text's
  // own bytes go through the assign, which keeps them while it copies.
  if (bytes.size() > bytes_.capacity()) {
    bytes_ = std::string(bytes);
    return;
  }
  const bool own = bytes.data() >= bytes_.data() && bytes.data() < bytes_.data() + bytes_.size();
  if (own) {
    bytes_.assign(bytes);
    return;
  }
  bytes_.clear();
  bytes_.append(bytes);
}

void Text::assign(std::string_view first, std::string_view second) {
  const std::size_t size = first.size() + second.size();
  if (size > maxTextLength) raiseRunError(RunError::illegalFunctionCall);
  claim(size);
  release(this->size());
  bytes_.clear();
  bytes_.reserve(size);
  bytes_.append(first).append(second);
}

Text midText(const Text& text, Integer start, Integer length) {
  QUORIN_SERVICE_ENTRY;
  if (length < 0 || start < 1) raiseRunError(RunError::illegalFunctionCall);
  if (length == 0 || static_cast<std::size_t>(start) > text.size()) return Text();
  return Text(
      text.view().substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(length)));
}

void setMidText(Text& target, Integer start, Integer length, const Text& replacement) {
  QUORIN_SERVICE_ENTRY;
  if (start < 1 || length < 0 || static_cast<std::size_t>(start) > target.size()) {
    raiseRunError(RunError::illegalFunctionCall);
  }
  const std::size_t from = static_cast<std::size_t>(start) - 1;
  const std::size_t count =
      std::min({static_cast<std::size_t>(length), target.size() - from, replacement.size()});
  target.bytes_.replace(from, count, replacement.view().substr(0, count));
}

Integer findText(const Text& searched, const Text& sought) {
  QUORIN_SERVICE_ENTRY;
  if (searched.empty()) return 0;
  if (sought.empty()) return 1;
  const std::size_t at = searched.view().find(sought.view());
  return at == std::string_view::npos ? Integer{0} : static_cast<Integer>(at + 1);
}

Text joinText(const Text& left, const Text& right) {
  QUORIN_SERVICE_ENTRY;
  if (left.size() + right.size() > maxTextLength) raiseRunError(RunError::illegalFunctionCall);
  std::string joined;
  joined.reserve(left.size() + right.size());
  joined.append(left.view()).append(right.view());
  return Text(std::move(joined));
}

void joinTextInto(const Text& left, const Text& right, Text& target) {
  QUORIN_SERVICE_ENTRY;
  // (Either assign refuses a join longer than a text before it changes anything.)
  if (&left != &target && &right != &target) return target.assign(left.view(), right.view());
  // Joined apart first where a side is the target itself.
  static std::string joined;
  joined.assign(left.view()).append(right.view());
  target.assign(joined);
}

void assignText(const Text& source, Text& target) {
  QUORIN_SERVICE_ENTRY;
  target = source;
}

Ordering compareText(const Text& a, const Text& b) {
  QUORIN_SERVICE_ENTRY;
  // string_view compares bytes as unsigned char, the shorter text first on a tie.
  const int order = a.view().compare(b.view());
  return order < 0 ? Ordering::less : order > 0 ? Ordering::greater : Ordering::equal;
}

Real intToReal(Integer value) {
  return static_cast<Real>(value);
}

Integer realToInt(Real value) {
  // A whole number in range, as every index and counter is, is itself.
  if (value >= -32768.0f && value <= 32767.0f) {
    const auto whole = static_cast<Integer>(value);
    if (static_cast<Real>(whole) == value) return whole;
  }
  QUORIN_SERVICE_ENTRY;
  // The default rounding mode of the floating-point unit rounds a half to even.
  const double rounded = std::nearbyint(static_cast<double>(value));
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) raiseRunError(RunError::overflow);
  return static_cast<Integer>(rounded);
}

Ordering compareReals(Real a, Real b) {
  return a > b ? Ordering::greater : a < b ? Ordering::less : Ordering::equal;
}

}  // namespace quorin
