// Raising, reporting and the end sequence.
#include "runtime/errors.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

#include "runtime/call_site.h"
#include "runtime/dos/dos.h"
#include "runtime/printable.h"

namespace quorin {
namespace {

// The trailing spaces are part of the report, so the text reads "QUORIN", three spaces, "at
// address".
constexpr std::string_view moduleName = "QUORIN  ";

// The class decides more than the wording: reportText adds an address only for runTime, and
// runEndSequence skips the exit list for startUp.
struct ConditionText {
  std::string_view message;
  ReportClass reportClass;
};

// Indexed by FatalCondition.
constexpr std::array<ConditionText, 6> conditionTexts{{
    {"String space corrupt", ReportClass::runTime},
    {"Out of stack space", ReportClass::runTime},
    {"Requires DOS 2.10 or later", ReportClass::startUp},
    {"Out of memory", ReportClass::startUp},
    {"DOS memory-arena error", ReportClass::startUp},
    {"Far heap corrupt", ReportClass::startUp},
}};

struct FaultText {
  std::string_view code;
  std::string_view text;
};

// Indexed by LowestFault.
constexpr std::array<FaultText, 3> faultTexts{{
    {"R6000", "- stack overflow"},
    {"R6002", "- floating point not loaded"},
    {"R6003", "- integer divide by 0"},
}};

// Holds the error that the end sequence will name on standard error. It is empty for a normal end
// and for a lowest fault, and a later failure while closing files replaces it.
std::optional<RaisedError> recorded;
// Both lists run in the order of registration, and a routine added twice runs twice.
std::vector<EndRoutine> endList;
std::vector<EndRoutine> exitList;
EndRoutine deviceFailureCleanup = nullptr;

// Fills the digits from the right, so 0x2A3F gives "2A3F" and 5 gives "0005". Bits above the low
// 16 are lost, so the caller splits a 32-bit value first.
std::string hex4(std::uint32_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = digits[value & 0xF];
  return out;
}

void writeToStandardOutput(std::string_view bytes) {
  for (const char c : bytes) dos::screen().consoleOutput(static_cast<std::uint8_t>(c));
}

// A lowest fault is not kept: it has neither a number nor a condition of its own, and
// diagnosticLine would print the message of the default condition.
void record(const RaisedError& error) {
  if (error.reportClass == ReportClass::lowest) {
    recorded.reset();
  } else {
    recorded = error;
  }
}

// Each pass runs the whole end list, and only a pass without a raise leaves the loop. A routine
// that raises must therefore first have dropped what failed, as closeEntry does with its file, or
// the loop would not end.
[[noreturn]] void runEndSequence(int exitStatus) {
  for (;;) {
    try {
      for (const EndRoutine routine : endList) routine();
      break;
    } catch (const RaisedError& again) {
      // Writing out a file failed: that file is dropped, the failure is
      // reported in turn and the end list starts again on the files left.
      record(again);
      writeToStandardOutput(reportText(again));
      // The latest failure sets the status: a run that ended with 0 but could not write out a file
      // ends with 1.
      exitStatus = exitStatusOf(again);
    }
  }
  // The files are closed: a stop that waited for the run's end ends it now.
  dos::machine().holdEndingSignals(false);
  // After a start-up failure the exit list is not run. A normal end and a lowest fault leave
  // nothing recorded, so they do run it.
  if (!recorded || recorded->reportClass != ReportClass::startUp) {
    try {
      for (const EndRoutine routine : exitList) routine();
    } catch (const RaisedError&) {
      // Restoring the console has nothing left to report to.
    }
  }
  // Last of all, when the console is itself again: the line that names the file.
  if (recorded) {
    dos::writeDiagnostic(dos::files(), dos::Priority::error, diagnosticLine(*recorded));
  }
  dos::machine().terminate(exitStatus);
  std::abort();  // terminate does not come back
}

}  // namespace

namespace {

// A run-time error raised from the return address given (the caller of
// the raise), with what the failing service was working on.
RaisedError runErrorFrom(RunError number, void* returnAddress) {
  // The class stays at its default, runTime, so a numbered error is reported with its address.
  RaisedError error;
  error.number = number;
  error.callSite = currentCallSite(returnAddress);
  error.subject = currentSubject();
  return error;
}

}  // namespace

[[noreturn]] void raiseRunError(RunError number) {
  // The return address is taken here and passed on, since inside runErrorFrom it would be that of
  // this function and not of its caller.
  RaisedError error = runErrorFrom(number, __builtin_return_address(0));
  // The host's words are fetched at the raise, before the end sequence makes further calls.
  // Without a bound DOS they stay empty.
  if (dos::isBound()) error.refusal = dos::safety().refusal();
  throw error;
}

[[noreturn]] void raiseRunError(RunError number, std::string_view words) {
  RaisedError error = runErrorFrom(number, __builtin_return_address(0));
  error.refusal = words;
  throw error;
}

[[noreturn]] void raiseRefusal() {
  // Before DOS 3 the extended code is not asked for; the 0 used instead matches neither violation,
  // so the error is 75.
  const std::uint8_t extended =
      dos::machine().version().major >= 3 ? dos::files().extendedError() : 0;
  const bool sharing =
      extended == dos::extended::sharingViolation || extended == dos::extended::lockViolation;
  raiseRunError(sharing ? RunError::permissionDenied : RunError::pathFileAccessError);
}

[[noreturn]] void raiseFatal(FatalCondition condition) {
  RaisedError error;
  error.condition = condition;
  // The enumerator is the index into the table: dataAreaTooLarge is 3, which gives "Out of memory"
  // and startUp. A new condition needs its row at the same place.
  error.reportClass = conditionTexts[static_cast<std::size_t>(condition)].reportClass;
  error.callSite = currentCallSite(__builtin_return_address(0));
  throw error;
}

[[noreturn]] void raiseLowestFault(LowestFault fault) {
  RaisedError error;
  error.reportClass = ReportClass::lowest;
  error.fault = fault;
  throw error;
}

namespace {

// The message of a numbered error or of a fatal condition.
std::string_view messageOf(const RaisedError& error) {
  // The number must be tested first, as the condition field holds a value even when a number was
  // raised.
  return error.number ? errorMessage(*error.number)
                      : conditionTexts[static_cast<std::size_t>(error.condition)].message;
}

}  // namespace

// Out of stack space raised at call site 0x00012A3F gives "Out of stack space in module QUORIN",
// the padding, then "at address 0001:2A3F", between two line ends. A startUp error stops after its
// message.
std::string reportText(const RaisedError& error) {
  std::string out = "\r\n";
  if (error.reportClass == ReportClass::lowest) {
    const FaultText& fault = faultTexts[static_cast<std::size_t>(error.fault)];
    out.append("run-time error ").append(fault.code).append("\r\n").append(fault.text);
    return out.append("\r\n");
  }
  out.append(messageOf(error));
  if (error.reportClass == ReportClass::runTime) {
    out.append(" in ").append("module ").append(moduleName).append(" at address ");
    out.append(hex4(error.callSite >> 16)).append(":").append(hex4(error.callSite & 0xFFFF));
  }
  return out.append("\r\n");
}

std::string diagnosticLine(const RaisedError& error, std::string_view lead) {
  std::string line = "quorin: ";
  line.append(lead);
  line.append(messageOf(error));
  std::string what = error.subject.lead;
  // Joins the pieces with single spaces and skips empty ones. With "LIST.TXT" written, host path
  // "/data/list.txt" and refusal "busy", the result is "LIST.TXT (/data/list.txt) busy"; with no
  // pieces at all, the line ends after the message.
  const auto add = [&what](std::string_view piece) {
    if (piece.empty()) return;
    if (!what.empty()) what += ' ';
    what.append(piece);
  };
  add(error.subject.written);
  // The host path can be looked up only while DOS is bound; otherwise the line makes do with the
  // name as written.
  if (!error.subject.fullPath.empty() && dos::isBound()) {
    const std::string host = dos::safety().hostPathOf(error.subject.fullPath);
    if (!host.empty()) add("(" + host + ")");
  }
  add(error.refusal);
  if (!what.empty()) line.append(": ").append(printable(what));
  return line + "\n";
}

bool errorRecorded() {
  return recorded.has_value();
}

[[noreturn]] void reportAndEnd(const RaisedError& error) {
  // Recorded before anything is written, so errorRecorded already answers true during the report
  // and the end routines.
  record(error);
  writeToStandardOutput(reportText(error));
  runEndSequence(exitStatusOf(error));
}

// Only this error's report is left out: a file that fails to close in the end sequence still has
// its own written to standard output.
[[noreturn]] void endWithoutReport(const RaisedError& error) {
  record(error);
  runEndSequence(exitStatusOf(error));
}

int exitStatusOf(const RaisedError& error) {
  return error.reportClass == ReportClass::lowest ? exitLowestFault : exitFailed;
}

[[noreturn]] void endProgram(int exitStatus) {
  // Forgetting any earlier error keeps the end free of a diagnostic line and lets the exit list
  // run.
  recorded.reset();
  runEndSequence(exitStatus);
}

void reportLeftOver(int games) {
  dos::writeDiagnostic(dos::files(), dos::Priority::warning,
                       "quorin: skipped: " + std::to_string(games) +
                           " games past the first 32767 in listing order, left for the next run\n");
}

namespace {

void reportLine(dos::Priority priority, std::string_view words) {
  dos::writeDiagnostic(dos::files(), priority, "quorin: " + std::string(words) + "\n");
}

}  // namespace

void reportWarning(std::string_view words) {
  reportLine(dos::Priority::warning, words);
}

void reportInfo(std::string_view words) {
  reportLine(dos::Priority::info, words);
}

void reportOverLimit(std::string_view words) {
  reportLine(dos::Priority::error, words);
}

// Nothing is recorded here, so a skipped failure alone does not change the exit status or the last
// line of the run.
void reportSkipped(const RaisedError& error) {
  dos::writeDiagnostic(dos::files(), dos::Priority::warning, diagnosticLine(error, "skipped: "));
}

void addToEndList(EndRoutine routine) {
  endList.push_back(routine);
}
void addToExitList(EndRoutine routine) {
  exitList.push_back(routine);
}
// There is one slot, not a list: a later call replaces the routine, and a null pointer removes it.
void setDeviceFailureCleanup(EndRoutine cleanup) {
  deviceFailureCleanup = cleanup;
}

RunError deviceFailureError(const dos::CriticalError& failure, int dosMajor,
                            std::uint8_t extendedError) {
  using dos::DeviceFailure;
  // The extended code outranks the device's own answer: with DOS 3, a notReady failure with code
  // 0x21 is error 70, not 71.
  if (dosMajor >= 3 && (extendedError == dos::extended::sharingViolation ||
                        extendedError == dos::extended::lockViolation)) {
    return RunError::permissionDenied;
  }
  switch (failure.failure) {
    case DeviceFailure::writeProtected:
      return RunError::permissionDenied;
    case DeviceFailure::invalidUnit:
      return RunError::deviceUnavailable;
    case DeviceFailure::outOfPaper:
      return RunError::outOfPaper;
    case DeviceFailure::writeFault:
      return RunError::deviceFault;
    case DeviceFailure::notReady:
      // The same failure reads differently by device: a character device that is not ready gives
      // 24, a disk 71.
      return failure.characterDevice ? RunError::deviceTimeout : RunError::diskNotReady;
    case DeviceFailure::mediaUnknown:
      return failure.characterDevice ? RunError::deviceIoError : RunError::diskMediaError;
    case DeviceFailure::other:
      return RunError::deviceIoError;
  }
  // Reached only by a value outside the enumerators, as each case above returns.
  return RunError::deviceIoError;
}

// Start-up resets these lists; the in-process harness runs many programs.
void resetEndLists() {
  recorded.reset();
  endList.clear();
  exitList.clear();
  deviceFailureCleanup = nullptr;
}

void runDeviceFailureCleanup() {
  // The routine stays registered after it ran, so it must bear being called again with nothing to
  // drop.
  if (deviceFailureCleanup != nullptr) deviceFailureCleanup();
}

}  // namespace quorin
