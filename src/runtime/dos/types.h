// What the DOS operations of every role pass: error codes, results, handles,
// dates and times.
#pragma once

#include <cstdint>

namespace quorin::dos {

// The error codes that DOS operations answer with (the carry-flag codes).
enum class ErrorCode : std::uint8_t {
  ok = 0,
  invalidFunction = 1,
  fileNotFound = 2,
  pathNotFound = 3,
  noHandle = 4,
  accessDenied = 5,
  invalidHandle = 6,
  arenaDamaged = 7,
  notEnoughMemory = 8,
  badEnvironment = 10,
  badFormat = 11,
  noMoreFiles = 18,
  fileExists = 80,
};

// Extended error codes (function 59h) that the services look at.
namespace extended {
inline constexpr std::uint8_t sharingViolation = 0x20;
inline constexpr std::uint8_t lockViolation = 0x21;
inline constexpr std::uint8_t noDirectoryEntry = 0x52;
}  // namespace extended

template <typename T>
struct Result {
  ErrorCode code = ErrorCode::ok;
  T value{};
  bool ok() const { return code == ErrorCode::ok; }
};

using Handle = int;
inline constexpr Handle standardInput = 0;
inline constexpr Handle standardOutput = 1;
inline constexpr Handle standardError = 2;

struct Date {
  int year = 1980;
  int month = 1;
  int day = 1;
};

struct Time {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// The date and the time of one reading of the clock.
struct DateTime {
  Date date;
  Time time;
};

}  // namespace quorin::dos
