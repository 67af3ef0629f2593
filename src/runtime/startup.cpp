// Start-up: the platform checks, the handlers, the service groups' start-up
// routines; and the program's life from there to its end.
#include "runtime/startup.h"

#include <array>

#include "runtime/call_site.h"
#include "runtime/console.h"
#include "runtime/dos/dos.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/text.h"

namespace quorin {
namespace {

constexpr std::uint32_t dataAreaParagraphs = 0x1000;

struct SavedVectors {
  bool installed = false;
  dos::FaultHandler divide = nullptr;
  dos::FaultHandler overflow = nullptr;
  dos::CriticalErrorHandler criticalError = nullptr;
};
SavedVectors saved;

void onDivideFault() {
  raiseRunError(RunError::divisionByZero);
}

// An overflow trap in the program's own code is an overflow; inside a
// service it is a call the service could not carry out.
void onOverflow() {
  raiseRunError(insideService() ? RunError::illegalFunctionCall : RunError::overflow);
}

void onCriticalError(const dos::CriticalError& failure) {
  dos::Machine& machine = dos::machine();
  if (failure.failure == dos::DeviceFailure::writeProtected) machine.diskReset();
  const int major = machine.version().major;
  const std::uint8_t extended = major >= 3 ? dos::files().extendedError() : 0;
  const RunError error = deviceFailureError(failure, major, extended);
  runDeviceFailureCleanup();
  raiseRunError(error);
}

// Until start-up installs its own, a divide fault is a fault of the lowest layer.
void onEarlyDivideFault() {
  raiseLowestFault(LowestFault::integerDivideByZero);
}

void checkVersion() {
  const dos::Version version = dos::machine().version();
  if (version.major < 2) dos::machine().terminate(exitFailed);
  if (version.major == 2 && version.minor < 10) raiseFatal(FatalCondition::requiresDos210);
}

void checkMemory() {
  const dos::MemoryAnswer answer = dos::machine().resizeMemory(dataAreaParagraphs);
  switch (answer.code) {
    case dos::ErrorCode::ok:
      return;
    case dos::ErrorCode::notEnoughMemory:
      raiseFatal(FatalCondition::dataAreaTooLarge);
    case dos::ErrorCode::arenaDamaged:
      raiseFatal(FatalCondition::memoryArenaError);
    default:
      raiseFatal(FatalCondition::farHeapCorrupt);
  }
}

// The service groups' start-up routines, in this order.
constexpr std::array<EndRoutine, 3> startRoutines{startText, startFiles, startConsole};

void startUp() {
  resetEndLists();
  saved = SavedVectors{};
  saved.divide = dos::machine().setFaultHandler(dos::Fault::divide, onEarlyDivideFault);
  checkVersion();
  checkMemory();
  // A stop from outside (a service manager's SIGTERM) waits for the run's end.
  dos::machine().holdEndingSignals(true);
  installFaultHandlers();
  for (const EndRoutine routine : startRoutines) routine();
  addToExitList(removeFaultHandlers);
}

}  // namespace

void installFaultHandlers() {
  dos::Machine& machine = dos::machine();
  machine.setFaultHandler(dos::Fault::divide, onDivideFault);
  const dos::FaultHandler overflow = machine.setFaultHandler(dos::Fault::overflow, onOverflow);
  const dos::CriticalErrorHandler critical = machine.setCriticalErrorHandler(onCriticalError);
  if (!saved.installed) {
    saved.overflow = overflow;
    saved.criticalError = critical;
    saved.installed = true;
  }
}

void removeFaultHandlers() {
  if (!saved.installed) return;
  dos::Machine& machine = dos::machine();
  machine.setFaultHandler(dos::Fault::divide, saved.divide);
  machine.setFaultHandler(dos::Fault::overflow, saved.overflow);
  machine.setCriticalErrorHandler(saved.criticalError);
}

[[noreturn]] void runProgram(dos::Operations& operations, const std::function<void()>& body) {
  dos::bind(operations);
  try {
    operations.runWithDivideFaults([&body] {
      startUp();
      body();
    });
  } catch (const RaisedError& error) {
    reportAndEnd(error);
  }
  endProgram();
}

}  // namespace quorin
