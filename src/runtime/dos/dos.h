// The DOS operations: the machine that the run-time services rest on.
//
// Everything the services need from the platform passes through the four
// roles below. The host implementation (runtime/host) provides all four
// over POSIX; the test double is that host with spies, a fixed clock and
// injected failures. Nothing above this layer touches the host.
#pragma once

#include "runtime/dos/files.h"
#include "runtime/dos/machine.h"
#include "runtime/dos/safety.h"
#include "runtime/dos/screen.h"

namespace quorin::dos {

class Operations : public Files, public Safety, public Screen, public Machine {};

// The operations that the run-time services use, bound once at program start.
void bind(Operations& operations);
bool isBound();

// Binds the operations for as long as it lives; at its end the binding
// before it comes back, so that nothing reaches operations that are gone
// (a test's double, once the test is over).
class Binding {
 public:
  explicit Binding(Operations& operations);
  ~Binding();
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

 private:
  Operations* before_;
};

Files& files();
Safety& safety();
Screen& screen();
Machine& machine();

}  // namespace quorin::dos
