/*
 * Looks up errno values for HostDos::fail, which keeps the code and passes a device failure to the
 * critical-error handler; HostDos::write asks isShortWrite first, so a full disk does not reach
 * the table from there.
 */
#include "runtime/host/host_answers.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace quorin::host {
namespace {

using dos::DeviceFailure;
using dos::ErrorCode;

// The first matching row wins, so an errno belongs here once; a row added without raising the size
// does not compile.
const std::array<HostAnswer, 13> answers{{
    {ENOENT, ErrorCode::fileNotFound, std::nullopt},
    {ENOTDIR, ErrorCode::pathNotFound, std::nullopt},
    {ENAMETOOLONG, ErrorCode::pathNotFound, std::nullopt},
    {ELOOP, ErrorCode::pathNotFound, std::nullopt},
    {EACCES, ErrorCode::accessDenied, std::nullopt},
    {EPERM, ErrorCode::accessDenied, std::nullopt},
    {EISDIR, ErrorCode::accessDenied, std::nullopt},
    {ETXTBSY, ErrorCode::accessDenied, std::nullopt},
    {EEXIST, ErrorCode::accessDenied, std::nullopt},
    {EMFILE, ErrorCode::noHandle, std::nullopt},
    {ENFILE, ErrorCode::noHandle, std::nullopt},
    {EROFS, ErrorCode::accessDenied, DeviceFailure::writeProtected},
    {EIO, ErrorCode::accessDenied, DeviceFailure::writeFault},
}};

}  // namespace

HostAnswer answerFor(int error) {
  const auto found = std::find_if(answers.begin(), answers.end(),
                                  [error](const HostAnswer& a) { return a.error == error; });
  // EINVAL, for one, has no row: it comes back as invalidFunction without a device failure, so no
  // critical error is raised.
  return found != answers.end() ? *found : HostAnswer{error, ErrorCode::invalidFunction, {}};
}

// On true, HostDos::write tries to cut the partial block off and still answers ok, so its caller
// must compare the count.
bool isShortWrite(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

}  // namespace quorin::host
