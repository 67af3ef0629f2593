#include "runtime/printable.h"

#include <cstdint>

namespace quorin {
namespace {

// The length of the UTF-8 sequence that starts at the byte and its code
// point, or 0 when no well-formed one starts there.
std::size_t utf8Sequence(std::string_view bytes, std::size_t at, std::uint32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned char lead = byte(0);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                             : lead >= 0xE0                 ? 3
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                                                            : 0;
  if (length == 0 || at + length > bytes.size()) return 0;
  codePoint = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (byte(i) & 0x3F);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < least[length] || codePoint > 0x10FFFF) return 0;
  return length;
}

void appendEscaped(std::string& out, unsigned char byte) {
  constexpr char digits[] = "0123456789abcdef";
  out.append("\\x").push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 0xF]);
}

}  // namespace

std::string printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) {
        appendEscaped(out, byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++at;
      continue;
    }
    std::uint32_t codePoint = 0;
    const std::size_t length = utf8Sequence(bytes, at, codePoint);
    if (length > 0 && codePoint >= 0xA0) {
      out.append(bytes.substr(at, length));
      at += length;
    } else if (length > 0) {  // a C1 control, written as UTF-8
      for (std::size_t i = 0; i < length; ++i)
        appendEscaped(out, static_cast<unsigned char>(bytes[at + i]));
      at += length;
    } else {
      // No UTF-8 here: a byte of 80h to 9Fh is a C1 control on its own.
      if (byte <= 0x9F) {
        appendEscaped(out, byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++at;
    }
  }
  return out;
}

}  // namespace quorin
