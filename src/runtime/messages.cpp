// The message table of the numbered run-time errors.
#include <algorithm>
#include <array>
#include <string_view>

#include "runtime/errors.h"

namespace quorin {
namespace {

struct Message {
  int number;
  std::string_view text;
};

constexpr std::array messages{
    Message{2, "Syntax error"},
    Message{5, "Illegal function call"},
    Message{6, "Overflow"},
    Message{7, "Out of memory"},
    Message{9, "Subscript out of range"},
    Message{10, "Duplicate definition"},
    Message{11, "Division by zero"},
    Message{13, "Type mismatch"},
    Message{14, "Out of string space"},
    Message{16, "String formula too complex"},
    Message{24, "Device timeout"},
    Message{25, "Device fault"},
    Message{27, "Out of paper"},
    Message{40, "Variable required"},
    Message{51, "Internal error"},
    Message{52, "Bad file name or number"},
    Message{53, "File not found"},
    Message{54, "Bad file mode"},
    Message{55, "File already open"},
    Message{57, "Device I/O error"},
    Message{58, "File already exists"},
    Message{59, "Bad record length"},
    Message{61, "Disk full"},
    Message{62, "Input past end of file"},
    Message{63, "Bad record number"},
    Message{64, "Bad file name"},
    Message{67, "Too many files"},
    Message{68, "Device unavailable"},
    Message{69, "Communication-buffer overflow"},
    Message{70, "Permission denied"},
    Message{71, "Disk not ready"},
    Message{72, "Disk-media error"},
    Message{73, "Advanced feature unavailable"},
    Message{74, "Rename across disks"},
    Message{75, "Path/File access error"},
    Message{76, "Path not found"},
    Message{255, "Unprintable error"},
};

}  // namespace

std::string_view errorMessage(int number) {
  const auto found = std::find_if(messages.begin(), messages.end(),
                                  [number](const Message& m) { return m.number == number; });
  return found != messages.end() ? found->text : "Unprintable error";
}

}  // namespace quorin
