// The Machine role over POSIX: the clock, the environment, the interpreter
// as a child process, the divide fault as a signal, the ending signals.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "runtime/host/ending_signals.h"
#include "runtime/host/host_dos.h"
#include "runtime/host/local_time.h"

extern char** environ;

namespace quorin::host {
namespace {

dos::FaultHandler divideHandler = nullptr;

struct ChildStart {
  const char* path;
  char* const* argv;
  int directory;  // the child works in the program's current directory, as it is held
  const sigset_t* defaults;
  const sigset_t* mask;
};

// Starts the program as a child that ends when this process ends, however
// it ends: the parent-death signal is set between the fork and the exec, and
// a parent that died before that is seen at once. 0 and the child's pid, or
// the errno of the step that failed (the exec's, reported through a pipe
// that the exec closes).
int startChild(const ChildStart& start, pid_t& child) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (child == 0) {
    // Only calls that are safe in the child of a fork, up to the exec.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
      if (sigismember(start.defaults, signal) == 1) ::sigaction(signal, &byDefault, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, start.mask, nullptr);
    int error = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) error = ESRCH;
    if (error == 0 && ::fchdir(start.directory) != 0) error = errno;
    if (error == 0) ::execve(start.path, start.argv, environ);
    if (error == 0) error = errno;
    [[maybe_unused]] const ssize_t told = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t got = 0;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got != sizeof error) return 0;  // the exec closed the pipe: the program runs
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return error;
}

// Where a divide fault goes back to: the innermost code run with its
// divide faults caught (none: the fault ends the process).
sigjmp_buf* faultReturn = nullptr;

extern "C" void onFloatingPointSignal(int, siginfo_t* info, void*) {
  // Only a fault of the program's own instruction is a divide fault; the
  // same signal sent by another process (kill -FPE) is no fault at all.
  if (info == nullptr || info->si_code <= 0) return;
  // No error is raised from a signal's frame: the fault goes back to the
  // code's caller, which raises it as ordinary code does.
  if (faultReturn != nullptr) siglongjmp(*faultReturn, 1);
  std::signal(SIGFPE, SIG_DFL);
  std::raise(SIGFPE);
}

sigset_t endingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : endingSignals) sigaddset(&set, signal);
  return set;
}

std::tm localNow(int* hundredths = nullptr) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Converted once a second: every log line asks for the time and the date.
  static LocalTime clock;
  if (hundredths != nullptr) *hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return clock.of(now.tv_sec);
}

// Why root must not run the program: a user other than root may write it,
// or its folder (a sticky folder holds root's files safe); empty when it is
// safe. Any link on the way is root's too.
std::string unsafeForRoot(const std::string& program) {
  struct stat seen {};
  if (::lstat(program.c_str(), &seen) == 0 && S_ISLNK(seen.st_mode) && seen.st_uid != 0) {
    return "a link that a user other than root owns";
  }
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(program, error);
  if (error) return {};  // missing: the start fails as ever
  const auto writableByOthers = [](const struct stat& info) {
    return info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  };
  struct stat file {};
  struct stat folder {};
  if (::stat(real.c_str(), &file) != 0 || writableByOthers(file)) {
    return "a user other than root may write it";
  }
  if (::stat(real.parent_path().c_str(), &folder) != 0 ||
      (writableByOthers(folder) && !(folder.st_uid == 0 && (folder.st_mode & S_ISVTX) != 0))) {
    return "a user other than root may write its folder";
  }
  return {};
}

}  // namespace

dos::Version HostDos::version() {
  return {3, 30};
}

dos::Date HostDos::date() {
  return dateTime().date;
}

dos::Time HostDos::time() {
  return dateTime().time;
}

dos::DateTime HostDos::dateTime() {
  int hundredths = 0;
  const std::tm local = localNow(&hundredths);
  return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
          {local.tm_hour, local.tm_min, local.tm_sec, hundredths}};
}

void HostDos::terminate(int exitCode) {
  display_->finish();
  ::_exit(exitCode);
}

std::vector<std::string> HostDos::environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    out.emplace_back(*entry);
  }
  return out;
}

int HostDos::processId() {
  return static_cast<int>(::getpid());
}

dos::MemoryAnswer HostDos::resizeMemory(std::uint32_t) {
  return {};
}

std::string HostDos::companionInterpreter() const {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("qcommand") : (self.parent_path() / "qcommand").string();
}

std::uint8_t HostDos::childReturnCode() {
  return childReturnCode_;
}

bool HostDos::isHostProgram(const std::string& value) {
  struct stat info {};
  return value.starts_with('/') && ::stat(value.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(value.c_str(), X_OK) == 0;
}

dos::ErrorCode HostDos::execute(const dos::Program& program, const std::string& commandTail) {
  std::string path;
  switch (program.kind) {
    case dos::Program::Kind::companion:
      path = companionInterpreter();
      break;
    case dos::Program::Kind::hostPath:
      path = program.path;
      break;
    case dos::Program::Kind::dosPath: {
      const Resolved where = view_.resolve(program.path, false);
      if (where.code != dos::ErrorCode::ok) {
        refusal_ = std::string("(") + std::strerror(ENOENT) + ")";
        return where.code;
      }
      path = where.hostPath();
    }
  }
  // Run as root, the interpreter has root's rights: one that another user
  // could have changed is not started.
  if (::geteuid() == 0) {
    if (const std::string why = unsafeForRoot(path); !why.empty()) {
      refusal_ = path + " (" + why + ")";
      return dos::ErrorCode::accessDenied;
    }
  }
  // Started directly, never through a host shell: the tail reaches the
  // interpreter unchanged as its arguments.
  std::vector<std::string> arguments{path};
  if (commandTail.starts_with("/C ")) {
    arguments.emplace_back("/C");
    arguments.push_back(commandTail.substr(3));
  } else if (!commandTail.empty()) {
    arguments.push_back(commandTail);
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The child gets the user's own interrupt key; the program keeps running
  // when the user interrupts the command.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGPIPE);
  if (breakChecking_) sigaddset(&defaults, SIGINT);
  // The signals this program holds during a run reach the child as ever.
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  for (const int signal : endingSignals) sigdelset(&mask, signal);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGINT, &ignore, &before);
  display_->lendTerminal();

  const ChildStart start{path.c_str(), argv.data(), view_.workingDirectoryFd(), &defaults, &mask};
  pid_t child = 0;
  const int spawned = startChild(start, child);
  childReturnCode_ = 0;
  if (spawned == 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    childReturnCode_ = WIFEXITED(status) ? static_cast<std::uint8_t>(WEXITSTATUS(status)) : 255;
  }
  ::sigaction(SIGINT, &before, nullptr);
  // The program as the user named it is in the diagnostic already; the one
  // that comes with this program is named here.
  const std::string named = program.kind == dos::Program::Kind::companion ? path + " " : "";
  refusal_ = spawned == 0 ? std::string() : named + "(" + std::strerror(spawned) + ")";
  switch (spawned) {
    case 0:
      return dos::ErrorCode::ok;
    case ENOENT:
      return dos::ErrorCode::fileNotFound;
    case EACCES:
      return dos::ErrorCode::accessDenied;
    case ENOMEM:
      return dos::ErrorCode::notEnoughMemory;
    case ENOEXEC:
      return dos::ErrorCode::badFormat;
    case E2BIG:
      return dos::ErrorCode::badEnvironment;
    default:
      return dos::ErrorCode::invalidFunction;
  }
}

void HostDos::runWithDivideFaults(const std::function<void()>& code) {
  sigjmp_buf here;
  sigjmp_buf* const outer = faultReturn;
  if (sigsetjmp(here, 1) != 0) {
    faultReturn = outer;
    if (divideHandler != nullptr) divideHandler();
    return;
  }
  faultReturn = &here;
  // The code may end by a raise: the outer return point comes back then too.
  struct Restore {
    sigjmp_buf* outer;
    ~Restore() { faultReturn = outer; }
  } restore{outer};
  code();
}

dos::FaultHandler HostDos::setFaultHandler(dos::Fault fault, dos::FaultHandler handler) {
  dos::FaultHandler& slot = fault == dos::Fault::divide ? divideHandler : overflow_;
  const dos::FaultHandler previous = slot;
  slot = handler;
  if (fault == dos::Fault::divide) {
    // Installed whatever the handler: a signal sent from outside is never
    // taken for a fault, also while a command runs with the handler out.
    struct sigaction action {};
    action.sa_sigaction = onFloatingPointSignal;
    // The signal mask comes back with the jump out of the handler.
    action.sa_flags = SA_SIGINFO;
    ::sigaction(SIGFPE, &action, nullptr);
  }
  return previous;
}

dos::CriticalErrorHandler HostDos::setCriticalErrorHandler(dos::CriticalErrorHandler handler) {
  const dos::CriticalErrorHandler previous = criticalError_;
  criticalError_ = handler;
  return previous;
}

void HostDos::diskReset() {}

void HostDos::holdEndingSignals(bool hold) {
  const sigset_t ending = endingSignalSet();
  ::sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &ending, nullptr);
}

}  // namespace quorin::host
