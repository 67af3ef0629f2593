#include "runtime/call_site.h"

#include <cstdint>

#include "runtime/errors.h"

// Start of the program's loaded image, provided by the linker.
extern "C" const char __executable_start;

namespace quorin {
namespace {
int activeServices = 0;
const void* outermostReturn = nullptr;
Subject subject;
}  // namespace

void noteSubject(Subject noted) {
  subject = std::move(noted);
}

const Subject& currentSubject() {
  return subject;
}

ServiceCall::ServiceCall(const void* returnAddress) noexcept {
  if (activeServices++ == 0) outermostReturn = returnAddress;
}

ServiceCall::~ServiceCall() {
  if (--activeServices == 0) subject = Subject{};
}

bool insideService() {
  return activeServices > 0;
}

std::uint32_t currentCallSite(const void* fallback) {
  const void* site = activeServices > 0 ? outermostReturn : fallback;
  const auto offset = reinterpret_cast<std::uintptr_t>(site) -
                      reinterpret_cast<std::uintptr_t>(&__executable_start);
  return static_cast<std::uint32_t>(offset);
}

}  // namespace quorin
