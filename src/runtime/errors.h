// Fatal errors and the end of the program.
//
// Every failure ends the program: a service raises a numbered run-time error
// (or a fatal condition), the report goes to standard output and the end
// sequence closes the files, restores the console and ends the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/call_site.h"
#include "runtime/dos/dos.h"

namespace quorin {

// The numbered run-time errors; each number keys its message. Any number
// from 1 to 255 may be reported: those without a message read "Unprintable error".
enum class RunError : std::uint8_t {
  syntaxError = 2,
  illegalFunctionCall = 5,
  overflow = 6,
  outOfMemory = 7,
  subscriptOutOfRange = 9,
  duplicateDefinition = 10,
  divisionByZero = 11,
  typeMismatch = 13,
  outOfStringSpace = 14,
  stringFormulaTooComplex = 16,
  deviceTimeout = 24,
  deviceFault = 25,
  outOfPaper = 27,
  variableRequired = 40,
  internalError = 51,
  badFileNameOrNumber = 52,
  fileNotFound = 53,
  badFileMode = 54,
  fileAlreadyOpen = 55,
  deviceIoError = 57,
  fileAlreadyExists = 58,
  badRecordLength = 59,
  diskFull = 61,
  inputPastEndOfFile = 62,
  badRecordNumber = 63,
  badFileName = 64,
  tooManyFiles = 67,
  deviceUnavailable = 68,
  communicationBufferOverflow = 69,
  permissionDenied = 70,
  diskNotReady = 71,
  diskMediaError = 72,
  advancedFeatureUnavailable = 73,
  renameAcrossDisks = 74,
  pathFileAccessError = 75,
  pathNotFound = 76,
  unprintableError = 255,
};

// Fatal conditions that have no number a user could see.
enum class FatalCondition : std::uint8_t {
  stringSpaceCorrupt,
  outOfStackSpace,
  requiresDos210,
  dataAreaTooLarge,
  memoryArenaError,
  farHeapCorrupt,
};

// Faults of the lowest layer, reported without the message table.
enum class LowestFault : std::uint8_t {
  stackOverflow,           // R6000
  floatingPointNotLoaded,  // R6002
  integerDivideByZero,     // R6003
};

enum class ReportClass : std::uint8_t { runTime, startUp, lowest };

// Exit statuses: a caller can tell a failed run from a good one.
inline constexpr int exitNormal = 0;
inline constexpr int exitFailed = 1;
inline constexpr int exitSkipped =
    3;  // a run with --keep-going that left games it could not remove
inline constexpr int exitOverLimit = 4;  // more games expired than --max-delete allows
inline constexpr int exitListDrift = 5;  // --check-list found lines or games to mend
inline constexpr int exitLowestFault = 255;

// What a raise carries to the top-level handler.
struct RaisedError {
  ReportClass reportClass = ReportClass::runTime;
  std::optional<RunError> number;  // none for a condition or a fault
  FatalCondition condition = FatalCondition::stringSpaceCorrupt;
  LowestFault fault = LowestFault::stackOverflow;
  std::uint32_t callSite = 0;  // relative to where the program is loaded
  Subject subject;             // what the failing service was working on
  std::string refusal;         // the host's own words for what it refused
};

// The line that goes to standard error at the very end of a run stopped by
// an error: "quorin: MESSAGE: WHAT", WHAT naming the file as written and as
// the host path, with the host's words when it has any.
std::string diagnosticLine(const RaisedError& error, std::string_view lead = {});

[[noreturn]] void raiseRunError(RunError number);
// The same with the program's own words for what was refused, in place of
// the host's.
[[noreturn]] void raiseRunError(RunError number, std::string_view words);
// A refusal: 70 for a sharing or lock violation (DOS 3 and later), 75 for
// any other.
[[noreturn]] void raiseRefusal();
[[noreturn]] void raiseFatal(FatalCondition condition);
[[noreturn]] void raiseLowestFault(LowestFault fault);

// Ends the process normally, with no output: exit status 0, or the one given.
[[noreturn]] void endProgram(int exitStatus = exitNormal);

// A failure that a run goes on past (--keep-going): its diagnostic line goes
// to standard error at once, as "quorin: skipped: MESSAGE: WHAT".
void reportSkipped(const RaisedError& error);
// A run that deleted nothing because more games expired than its limit
// allows: "quorin: WORDS" on standard error, as an error.
void reportOverLimit(std::string_view words);
// A warning that the run goes on past: "quorin: WORDS" on standard error.
void reportWarning(std::string_view words);
// What a run did, told where it was asked to (--verbose): "quorin: WORDS"
// on standard error, <6> under the journal.
void reportInfo(std::string_view words);
// The line for the games past the most a run deals with.
void reportLeftOver(int games);

// The message of an error number; numbers not in the table read "Unprintable error".
std::string_view errorMessage(RunError number);

// The bytes of the report for a raised error, as they go to standard output.
std::string reportText(const RaisedError& error);

// Whether a run-time error or a start-up failure is being reported.
bool errorRecorded();

// Writes the report and runs the end sequence; used by the top-level handler.
[[noreturn]] void reportAndEnd(const RaisedError& error);
// Ends as reportAndEnd does (the end sequence, the line on standard error,
// the error's status), with no report on standard output: for output that
// is a document of its own, which has told the error in its own form.
[[noreturn]] void endWithoutReport(const RaisedError& error);
// The status a program stopped by the error ends with.
int exitStatusOf(const RaisedError& error);

// The end-time routines that the service groups register at start-up: the end
// list runs first (closing the files), then the exit list (restoring the console).
using EndRoutine = void (*)();
void addToEndList(EndRoutine routine);
void addToExitList(EndRoutine routine);

// Called when a device failure ends a service, before its error is raised, so
// that a file half opened or half closed does not stay behind.
void setDeviceFailureCleanup(EndRoutine cleanup);

// The run-time error for a device failure that DOS reports.
RunError deviceFailureError(const dos::CriticalError& failure, int dosMajor,
                            std::uint8_t extendedError);

// For start-up: forget what an earlier program in this process registered,
// and run the cleanup of a device failure.
void resetEndLists();
void runDeviceFailureCleanup();

}  // namespace quorin
