// The message table of the numbered run-time errors.
#include <algorithm>
#include <array>
#include <string_view>

#include "runtime/errors.h"

namespace quorin {
namespace {

// Pairs an error number with its wording. It stays a plain aggregate, so the whole table can be
// built at compile time.
struct Message {
  RunError number;
  // A view of a string literal, which lives as long as the program, so handing it out copies no
  // characters.
  std::string_view text;
};

// The array takes its length from the entries, so a new message needs no count changed, but each
// entry must spell out Message for that deduction to work. Order does not matter to the lookup
// unless a number is listed twice: then the earlier entry wins.
constexpr std::array messages{
    Message{RunError::syntaxError, "Syntax error"},
    Message{RunError::illegalFunctionCall, "Illegal function call"},
    Message{RunError::overflow, "Overflow"},
    Message{RunError::outOfMemory, "Out of memory"},
    Message{RunError::subscriptOutOfRange, "Subscript out of range"},
    Message{RunError::duplicateDefinition, "Duplicate definition"},
    Message{RunError::divisionByZero, "Division by zero"},
    Message{RunError::typeMismatch, "Type mismatch"},
    Message{RunError::outOfStringSpace, "Out of string space"},
    Message{RunError::stringFormulaTooComplex, "String formula too complex"},
    Message{RunError::deviceTimeout, "Device timeout"},
    Message{RunError::deviceFault, "Device fault"},
    Message{RunError::outOfPaper, "Out of paper"},
    Message{RunError::variableRequired, "Variable required"},
    Message{RunError::internalError, "Internal error"},
    Message{RunError::badFileNameOrNumber, "Bad file name or number"},
    Message{RunError::fileNotFound, "File not found"},
    Message{RunError::badFileMode, "Bad file mode"},
    Message{RunError::fileAlreadyOpen, "File already open"},
    Message{RunError::deviceIoError, "Device I/O error"},
    Message{RunError::fileAlreadyExists, "File already exists"},
    Message{RunError::badRecordLength, "Bad record length"},
    Message{RunError::diskFull, "Disk full"},
    Message{RunError::inputPastEndOfFile, "Input past end of file"},
    Message{RunError::badRecordNumber, "Bad record number"},
    Message{RunError::badFileName, "Bad file name"},
    Message{RunError::tooManyFiles, "Too many files"},
    Message{RunError::deviceUnavailable, "Device unavailable"},
    Message{RunError::communicationBufferOverflow, "Communication-buffer overflow"},
    Message{RunError::permissionDenied, "Permission denied"},
    Message{RunError::diskNotReady, "Disk not ready"},
    Message{RunError::diskMediaError, "Disk-media error"},
    Message{RunError::advancedFeatureUnavailable, "Advanced feature unavailable"},
    Message{RunError::renameAcrossDisks, "Rename across disks"},
    Message{RunError::pathFileAccessError, "Path/File access error"},
    Message{RunError::pathNotFound, "Path not found"},
    Message{RunError::unprintableError, "Unprintable error"},
};

}  // namespace

// Compares entries from the front: for RunError::overflow the first two fail and the third gives
// "Overflow". The view returned stays valid for the whole run.
std::string_view errorMessage(RunError number) {
  const auto found = std::find_if(messages.begin(), messages.end(),
                                  [number](const Message& m) { return m.number == number; });
  // The end test comes first because end() must not be dereferenced. A number with no entry gets
  // the same words as unprintableError, so the text alone cannot tell them apart.
  return found != messages.end() ? found->text : "Unprintable error";
}

}  // namespace quorin
