// The Machine role: version, clock, environment, memory, child programs,
// interrupt vectors, the critical-error mechanism and termination.
//
// On Linux the clock (local time), the environment, the process id, execute (a fork and an
// exec of the interpreter, started in the working folder held, and waited for), isHostProgram and
// terminate (_exit) are real, and so is the divide-fault vector (SIGFPE). The rest answer fixed
// values: the version is 3.30, every memory resize succeeds, the overflow vector has no host
// source, and a disk reset does nothing. The test double chooses those values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/dos/types.h"

namespace quorin::dos {

struct Version {
  int major = 0;
  int minor = 0;
};

// Device failures that reach the program through the critical-error mechanism.
enum class DeviceFailure : std::uint8_t {
  writeProtected,
  invalidUnit,
  notReady,
  outOfPaper,
  writeFault,
  mediaUnknown,
  other,
};

struct CriticalError {
  DeviceFailure failure = DeviceFailure::other;
  bool characterDevice = false;
};

enum class Fault : std::uint8_t { divide, overflow };

using FaultHandler = void (*)();
using CriticalErrorHandler = void (*)(const CriticalError&);

struct MemoryAnswer {
  ErrorCode code = ErrorCode::ok;
  std::uint32_t largestFree = 0;  // paragraphs, with notEnoughMemory
};

// A program to start: the interpreter that comes with this program, or one
// named by a full DOS path, or by a host path as it stands.
struct Program {
  enum class Kind : std::uint8_t { companion, dosPath, hostPath };
  Kind kind = Kind::companion;
  std::string path;
};

class Machine {
 public:
  virtual ~Machine() = default;

  // Version, clock, process (30h, 2Ah, 2Ch, 4Ch).
  virtual Version version() = 0;
  virtual Date date() = 0;
  virtual Time time() = 0;
  // Both from one reading: a stamp taken as midnight passes has the time and
  // the date of the same day.
  virtual DateTime dateTime() = 0;
  [[noreturn]] virtual void terminate(int exitCode) = 0;
  virtual std::vector<std::string> environment() = 0;
  // A number of this process that no other running program has.
  virtual int processId() = 0;

  // Memory and child programs (4Ah, 4Bh). The command tail is the text
  // after the count byte, without its carriage return.
  virtual MemoryAnswer resizeMemory(std::uint32_t paragraphs) = 0;
  virtual ErrorCode execute(const Program& program, const std::string& commandTail) = 0;
  // The return code of the last child program (4Dh): its exit code, 255
  // for one ended by a signal.
  virtual std::uint8_t childReturnCode() = 0;
  // Whether a value is an absolute host path that names an executable file.
  virtual bool isHostProgram(const std::string& value) = 0;

  // Interrupt vectors (35h, 25h) and the critical-error mechanism (24h, 0Dh).
  virtual FaultHandler setFaultHandler(Fault fault, FaultHandler handler) = 0;
  // Runs the code with its divide faults caught: one comes back here, out
  // of the code, and the divide handler then runs as ordinary code (its
  // raise unwinds from here, whatever the compiler). A fault outside any
  // such code ends the process by the signal.
  virtual void runWithDivideFaults(const std::function<void()>& code) = 0;
  virtual CriticalErrorHandler setCriticalErrorHandler(CriticalErrorHandler handler) = 0;
  virtual void diskReset() = 0;

  // While held, the signals that would end the process from outside
  // (SIGTERM, SIGHUP, SIGQUIT) wait; released, a waiting one ends it.
  virtual void holdEndingSignals(bool hold) = 0;
};

}  // namespace quorin::dos
