#include "runtime/dos/dos.h"

namespace quorin::dos {
namespace {
Operations* bound = nullptr;
}  // namespace

void bind(Operations& operations) {
  bound = &operations;
}
bool isBound() {
  return bound != nullptr;
}
Files& files() {
  return *bound;
}
Screen& screen() {
  return *bound;
}
Machine& machine() {
  return *bound;
}

}  // namespace quorin::dos
