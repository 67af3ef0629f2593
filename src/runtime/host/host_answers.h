// How the host's answers become DOS answers: one table.
#pragma once

#include <optional>

#include "runtime/dos/dos.h"

namespace quorin::host {

struct HostAnswer {
  int error;  // errno
  dos::ErrorCode code;
  std::optional<dos::DeviceFailure> deviceFailure;  // reported as a critical error
};

// The DOS answer for an errno; an errno not in the table is "any other answer".
HostAnswer answerFor(int error);

// Whether a write that stopped with this errno is a short write (no space,
// quota or file-size limit) rather than a failure.
bool isShortWrite(int error);

}  // namespace quorin::host
