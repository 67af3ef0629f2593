// The call site of a failure: where the program's own code called the
// outermost service that was active when the failure was raised.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorin {

// What a failing service was working on, for the diagnostic line: words
// that lead (what it was doing), the path as the user wrote it, and its full
// DOS path (whose host path the line gives).
struct Subject {
  std::string lead;
  std::string written;
  std::string fullPath;
};

// Set by a service as it starts on something; forgotten when the service
// that the program called returns. An open file keeps its subject made once,
// so that noting it costs no copy.
using SharedSubject = std::shared_ptr<const Subject>;
void noteSubject(std::string_view lead, std::string_view written, std::string_view fullPath = {});
void noteSharedSubject(const SharedSubject& subject);

namespace services {
// How many services are active, and where the outermost one returns to.
inline int active = 0;
inline const void* outermostReturn = nullptr;
// Forgets the noted subject: the outermost service has returned.
void forgetSubject() noexcept;
}  // namespace services

// Marks a service as active for as long as it runs. The outermost one keeps
// the address its caller will return to. Inline: every service of the
// program's loops begins with one.
class ServiceCall {
 public:
  explicit ServiceCall(const void* returnAddress) noexcept {
    if (services::active++ == 0) services::outermostReturn = returnAddress;
  }
  ~ServiceCall() {
    if (--services::active == 0) services::forgetSubject();
  }
  ServiceCall(const ServiceCall&) = delete;
  ServiceCall& operator=(const ServiceCall&) = delete;
};

// What the active services are working on (empty when none said).
const Subject& currentSubject();

// Whether any service is active (a fault inside a service is told apart).
bool insideService();

// The call site for a failure raised now: the outermost active service's
// return point, or the given address when no service is active. Relative to
// where the program is loaded, so `addr2line -e <program> 0x...` names the line.
std::uint32_t currentCallSite(const void* fallback);

}  // namespace quorin

// Put first in every service that the logic calls.
#define QUORIN_SERVICE_ENTRY                       \
  const ::quorin::ServiceCall quorinServiceCall_ { \
    __builtin_return_address(0)                    \
  }
