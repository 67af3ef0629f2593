// Start-up and the program's life: the platform checks, the fault and
// critical-error handlers, the service groups' start-up routines, the body
// and the end.
#pragma once

#include <functional>

#include "runtime/dos/dos.h"

namespace quorin {

// The divide-fault, overflow and critical-error handlers of the services;
// taken out around a command, so that the child runs with the vectors that
// were in place before the program started.
void installFaultHandlers();
void removeFaultHandlers();

// Start-up, the body of the program, and its end: the whole life of the process.
[[noreturn]] void runProgram(dos::Operations& operations, const std::function<void()>& body);

}  // namespace quorin
