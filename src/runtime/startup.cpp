// Start-up: the platform checks, the handlers, the service groups' start-up
// routines; and the program's life from there to its end.
#include <array>

#include "runtime/call_site.h"
#include "runtime/console.h"
#include "runtime/dos.h"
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

dos::DosOperations* bound = nullptr;

void onDivideFault() {
  raiseRunError(11);
}

// An overflow trap in the program's own code is an overflow; inside a
// service it is a call the service could not carry out.
void onOverflow() {
  raiseRunError(insideService() ? 5 : 6);
}

void onCriticalError(const dos::CriticalError& failure) {
  auto& dos = dos::operations();
  if (failure.failure == dos::DeviceFailure::writeProtected) dos.diskReset();
  const int major = dos.version().major;
  const int number = deviceFailureNumber(failure, major, major >= 3 ? dos.extendedError() : 0);
  runDeviceFailureCleanup();
  raiseRunError(number);
}

// Until start-up installs its own, a divide fault is a fault of the lowest layer.
void onEarlyDivideFault() {
  raiseLowestFault(LowestFault::integerDivideByZero);
}

void checkVersion() {
  const dos::Version version = dos::operations().version();
  if (version.major < 2) dos::operations().terminate(exitFailed);
  if (version.major == 2 && version.minor < 10) raiseFatal(FatalCondition::requiresDos210);
}

void checkMemory() {
  const dos::MemoryAnswer answer = dos::operations().resizeMemory(dataAreaParagraphs);
  switch (answer.answer) {
    case dos::Answer::ok:
      return;
    case dos::Answer::notEnoughMemory:
      raiseFatal(FatalCondition::dataAreaTooLarge);
    case dos::Answer::arenaDamaged:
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
  saved.divide = dos::operations().setFaultHandler(dos::Fault::divide, onEarlyDivideFault);
  checkVersion();
  checkMemory();
  installFaultHandlers();
  for (const EndRoutine routine : startRoutines) routine();
  addToExitList(removeFaultHandlers);
}

}  // namespace

void installFaultHandlers() {
  auto& dos = dos::operations();
  dos.setFaultHandler(dos::Fault::divide, onDivideFault);
  const dos::FaultHandler overflow = dos.setFaultHandler(dos::Fault::overflow, onOverflow);
  const dos::CriticalErrorHandler critical = dos.setCriticalErrorHandler(onCriticalError);
  if (!saved.installed) {
    saved.overflow = overflow;
    saved.criticalError = critical;
    saved.installed = true;
  }
}

void removeFaultHandlers() {
  if (!saved.installed) return;
  auto& dos = dos::operations();
  dos.setFaultHandler(dos::Fault::divide, saved.divide);
  dos.setFaultHandler(dos::Fault::overflow, saved.overflow);
  dos.setCriticalErrorHandler(saved.criticalError);
}

[[noreturn]] void runProgram(dos::DosOperations& dos, void (*body)()) {
  dos::bindOperations(dos);
  try {
    startUp();
    body();
  } catch (const RaisedError& error) {
    reportAndEnd(error);
  }
  endProgram();
}

namespace dos {
DosOperations& operations() {
  return *bound;
}
void bindOperations(DosOperations& dosOperations) {
  bound = &dosOperations;
}
}  // namespace dos

}  // namespace quorin
