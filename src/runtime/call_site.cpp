#include "runtime/call_site.h"

#include <cstdint>

// Start of the program's loaded image, provided by the linker.
extern "C" const char __executable_start;

namespace quorin {
namespace {
// The subject noted last, kept after it is forgotten, and whether the active
// services are working on it: the same file's subject, noted by every call
// of a run's loops, then changes no hands.
SharedSubject subject;
bool subjectNoted = false;
// What noteSubject fills: one made once and written over in place, so that
// a service noting its path on every call allocates nothing after the first.
const std::shared_ptr<Subject> noted = std::make_shared<Subject>();
const Subject none;
}  // namespace

void noteSubject(std::string_view lead, std::string_view written, std::string_view fullPath) {
  noted->lead.assign(lead);
  noted->written.assign(written);
  noted->fullPath.assign(fullPath);
  noteSharedSubject(noted);
}

void noteSharedSubject(const SharedSubject& shared) {
  if (subject != shared) subject = shared;
  subjectNoted = true;
}

const Subject& currentSubject() {
  return subjectNoted && subject ? *subject : none;
}

void services::forgetSubject() noexcept {
  subjectNoted = false;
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
