/*
 * Holds the one pointer behind all four role accessors, which follow it unchecked: something must
 * be bound before any of them is called.
 */
#include "runtime/dos/dos.h"

namespace quorin::dos {
namespace {
Operations* bound = nullptr;
}  // namespace

void bind(Operations& operations) {
  bound = &operations;
}
Binding::Binding(Operations& operations) : before_(bound) {
  bound = &operations;
}
// Nested bindings must end in reverse order, or an outdated pointer comes back.
Binding::~Binding() {
  bound = before_;
}

bool isBound() {
  return bound != nullptr;
}
Files& files() {
  return *bound;
}
Safety& safety() {
  return *bound;
}
Screen& screen() {
  return *bound;
}
Machine& machine() {
  return *bound;
}

}  // namespace quorin::dos
