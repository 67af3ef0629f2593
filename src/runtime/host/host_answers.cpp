#include "runtime/host/host_answers.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace quorin::host {
namespace {

using dos::Answer;
using dos::DeviceFailure;

const std::array<HostAnswer, 13> answers{{
    {ENOENT, Answer::fileNotFound, std::nullopt},
    {ENOTDIR, Answer::pathNotFound, std::nullopt},
    {ENAMETOOLONG, Answer::pathNotFound, std::nullopt},
    {ELOOP, Answer::pathNotFound, std::nullopt},
    {EACCES, Answer::accessDenied, std::nullopt},
    {EPERM, Answer::accessDenied, std::nullopt},
    {EISDIR, Answer::accessDenied, std::nullopt},
    {ETXTBSY, Answer::accessDenied, std::nullopt},
    {EEXIST, Answer::accessDenied, std::nullopt},
    {EMFILE, Answer::noHandle, std::nullopt},
    {ENFILE, Answer::noHandle, std::nullopt},
    {EROFS, Answer::accessDenied, DeviceFailure::writeProtected},
    {EIO, Answer::accessDenied, DeviceFailure::writeFault},
}};

}  // namespace

HostAnswer answerFor(int error) {
  const auto found = std::find_if(answers.begin(), answers.end(),
                                  [error](const HostAnswer& a) { return a.error == error; });
  return found != answers.end() ? *found : HostAnswer{error, Answer::invalidFunction, {}};
}

bool isShortWrite(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

}  // namespace quorin::host
