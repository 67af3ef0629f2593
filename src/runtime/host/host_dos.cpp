// The host as a whole: the standard descriptors, the terminal, and the one
// table through which the host's refusals become DOS answers.
#include "runtime/host/host_dos.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "runtime/host/host_answers.h"
#include "runtime/host/trusted_walk.h"

namespace quorin::host {
namespace {

// Empty when the working directory cannot be told (it was deleted): then
// there is no current directory, never the root in its place.
std::string processDirectory() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::string() : current.string();
}

int openTerminal(bool wanted) {
  if (!wanted) return -1;
  return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

StandardDescriptors::StandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // The lowest free descriptor is this one; another number means it was not.
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

std::string enterFolder(const std::string& folder) {
  const int reached = openTrustedFolder(folder);
  if (reached < 0) {
    return errno == EACCES ? "a link on the way is neither root's nor the runner's, or leads from "
                             "another user's folder into one of root's"
                           : std::strerror(errno);
  }
  if (::fchdir(reached) != 0) {
    const int error = errno;
    ::close(reached);
    return std::strerror(error);
  }
  // Held open for the run: the folder reached stays the folder it runs in.
  static int held = -1;
  if (held >= 0) ::close(held);
  held = reached;
  return {};
}

HostDos::HostDos(HostOptions options)
    : view_(options.root,
            options.workingDirectory.empty() ? processDirectory() : options.workingDirectory,
            options.workingDirectory.empty()),
      display_(std::make_unique<TerminalDisplay>(openTerminal(options.useTerminal))),
      locks_(view_.workingDirectory()) {
  // A file-size limit must come back as a short write, not end the process,
  // and a write to a pipe whose reader is gone must fail, not kill it: a
  // failed write to standard output is ignored and the run goes on.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // The break of a lease that the list's replacement holds for a moment.
  std::signal(SIGIO, SIG_IGN);
  struct sigaction interrupt {};
  ::sigaction(SIGINT, nullptr, &interrupt);
  userIgnoresInterrupt_ = interrupt.sa_handler == SIG_IGN;
  breakChecking_ = !userIgnoresInterrupt_;
  if (options.endWithParent) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  handles_.resize(3);
  for (int fd = 0; fd < 3; ++fd)
    handles_[static_cast<std::size_t>(fd)] = {fd, {}, std::nullopt, true, std::nullopt};
}

HostDos::~HostDos() {
  releaseHeldFolders();
  for (const OldFileBeside& old : oldFilesBeside_) ::close(old.folder);
}

void HostDos::releaseHeldFolders() {
  for (const int fd : held_) ::close(fd);
  held_.clear();
  locks_.releaseAll();
}

dos::ErrorCode HostDos::fail(int error, bool characterDevice) {
  const HostAnswer answer = answerFor(error);
  extendedError_ = static_cast<std::uint8_t>(answer.code);
  if (answer.deviceFailure && criticalError_ != nullptr) {
    criticalError_(dos::CriticalError{*answer.deviceFailure, characterDevice});
  }
  return answer.code;
}

dos::ErrorCode HostDos::refuse(std::string words) {
  refusal_ = std::move(words);
  extendedError_ = static_cast<std::uint8_t>(dos::ErrorCode::accessDenied);
  return dos::ErrorCode::accessDenied;
}

}  // namespace quorin::host
