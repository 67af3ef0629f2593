// Fatal errors and the end of the program.
//
// Every failure ends the program: a service raises a numbered run-time error
// (or a fatal condition), the report goes to standard output and the end
// sequence closes the files, restores the console and ends the process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/dos.h"

namespace quorin {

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
inline constexpr int exitLowestFault = 255;

// What a raise carries to the top-level handler.
struct RaisedError {
  ReportClass reportClass = ReportClass::runTime;
  int number = 0;  // numbered errors; 0 for a condition or a fault
  FatalCondition condition = FatalCondition::stringSpaceCorrupt;
  LowestFault fault = LowestFault::stackOverflow;
  std::uint32_t callSite = 0;  // relative to where the program is loaded
};

[[noreturn]] void raiseRunError(int number);
[[noreturn]] void raiseFatal(FatalCondition condition);
[[noreturn]] void raiseLowestFault(LowestFault fault);

// Ends the process normally, with exit status 0 and no output.
[[noreturn]] void endProgram();

// The message of an error number; numbers not in the table read "Unprintable error".
std::string_view errorMessage(int number);

// The bytes of the report for a raised error, as they go to standard output.
std::string reportText(const RaisedError& error);

// Whether a run-time error or a start-up failure is being reported.
bool errorRecorded();

// Writes the report and runs the end sequence; used by the top-level handler.
[[noreturn]] void reportAndEnd(const RaisedError& error);

// The end-time routines that the service groups register at start-up: the end
// list runs first (closing the files), then the exit list (restoring the console).
using EndRoutine = void (*)();
void addToEndList(EndRoutine routine);
void addToExitList(EndRoutine routine);

// Called when a device failure ends a service, before its error is raised, so
// that a file half opened or half closed does not stay behind.
void setDeviceFailureCleanup(EndRoutine cleanup);

// The error number for a device failure that DOS reports.
int deviceFailureNumber(const dos::CriticalError& failure, int dosMajor,
                        std::uint8_t extendedError);

// For start-up: forget what an earlier program in this process registered,
// and run the cleanup of a device failure.
void resetEndLists();
void runDeviceFailureCleanup();

// The divide-fault, overflow and critical-error handlers of the services;
// taken out around a command, so that the child runs with the vectors that
// were in place before the program started.
void installFaultHandlers();
void removeFaultHandlers();

// Start-up, the body of the program, and its end: the whole life of the process.
[[noreturn]] void runProgram(dos::DosOperations& dos, void (*body)());

}  // namespace quorin
