#include "runtime/call_site.h"

#include <cstdint>

// Start of the program's loaded image, provided by the linker.
extern "C" const char __executable_start;

namespace quorin {
namespace {
SharedSubject subject;
// What noteSubject fills: one made once and written over in place, so that
// a service noting its path on every call allocates nothing after the first.
const std::shared_ptr<Subject> noted = std::make_shared<Subject>();
const Subject none;
}  // namespace

void noteSubject(std::string_view lead, std::string_view written, std::string_view fullPath) {
  noted->lead.assign(lead);
  noted->written.assign(written);
  noted->fullPath.assign(fullPath);
  subject = noted;
}

void noteSharedSubject(const SharedSubject& shared) {
  subject = shared;
}

const Subject& currentSubject() {
  return subject ? *subject : none;
}

void services::forgetSubject() noexcept {
  if (subject) subject.reset();
}

bool insideService() {
  return services::active > 0;
}

std::uint32_t currentCallSite(const void* fallback) {
  const void* site = services::active > 0 ? services::outermostReturn : fallback;
  const auto offset = reinterpret_cast<std::uintptr_t>(site) -
                      reinterpret_cast<std::uintptr_t>(&__executable_start);
  return static_cast<std::uint32_t>(offset);
}

}  // namespace quorin
