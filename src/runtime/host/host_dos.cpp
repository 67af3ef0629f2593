#include "runtime/host/host_dos.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "runtime/host/ending_signals.h"
#include "runtime/host/host_answers.h"
#include "runtime/host/local_time.h"

extern char** environ;

namespace quorin::host {
namespace {

dos::FaultHandler divideHandler = nullptr;

extern "C" void onFloatingPointSignal(int, siginfo_t* info, void*) {
  // Only a fault of the program's own instruction is a divide fault; the
  // same signal sent by another process (kill -FPE) is no fault at all.
  if (info == nullptr || info->si_code <= 0) return;
  // A divide fault: the handler raises the run-time error from here.
  if (divideHandler != nullptr) divideHandler();
  std::signal(SIGFPE, SIG_DFL);
  std::raise(SIGFPE);
}

sigset_t endingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : endingSignals) sigaddset(&set, signal);
  return set;
}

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

bool isReadOnly(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

std::tm localNow(int* hundredths = nullptr) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Converted once a second: every log line asks for the time and the date.
  static LocalTime clock;
  if (hundredths != nullptr) *hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return clock.of(now.tv_sec);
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

HostDos::HostDos(HostOptions options)
    : view_(options.root,
            options.workingDirectory.empty() ? processDirectory() : options.workingDirectory),
      display_(std::make_unique<TerminalDisplay>(openTerminal(options.useTerminal))) {
  // A file-size limit must come back as a short write, not end the process,
  // and a write to a pipe whose reader is gone must fail, not kill it: a
  // failed write to standard output is ignored and the run goes on.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction interrupt {};
  ::sigaction(SIGINT, nullptr, &interrupt);
  userIgnoresInterrupt_ = interrupt.sa_handler == SIG_IGN;
  breakChecking_ = !userIgnoresInterrupt_;
  handles_.resize(3);
  for (int fd = 0; fd < 3; ++fd)
    handles_[static_cast<std::size_t>(fd)] = {fd, {}, std::nullopt, true};
}

HostDos::~HostDos() = default;

dos::Version HostDos::version() {
  return {3, 30};
}

dos::Date HostDos::date() {
  const std::tm local = localNow();
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

dos::Time HostDos::time() {
  int hundredths = 0;
  const std::tm local = localNow(&hundredths);
  return {local.tm_hour, local.tm_min, local.tm_sec, hundredths};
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

int HostDos::currentDrive() {
  return 2;
}

std::optional<std::string> HostDos::currentDirectory(int drive) {
  return view_.currentDirectory(drive);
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

std::string HostDos::refusal() {
  return refusal_;
}

std::string HostDos::hostPathOf(const std::string& fullPath) {
  const Resolved where = view_.resolve(fullPath, true);
  return where.code == dos::ErrorCode::ok ? where.hostPath() : std::string();
}

HostDos::OpenHandle* HostDos::handleOf(dos::Handle handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
  OpenHandle& entry = handles_[static_cast<std::size_t>(handle)];
  return entry.inUse ? &entry : nullptr;
}

dos::Handle HostDos::addHandle(int fd, std::string hostPath) {
  std::size_t slot = 3;
  while (slot < handles_.size() && handles_[slot].inUse) ++slot;
  if (slot == handles_.size()) handles_.emplace_back();
  handles_[slot] = {fd, std::move(hostPath), std::nullopt, true};
  return static_cast<dos::Handle>(slot);
}

dos::Result<dos::Handle> HostDos::create(const std::string& fullPath, dos::FinalLink finalLink) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, true);
  if (where.code != dos::ErrorCode::ok) return {where.code, -1};
  const bool follow = finalLink == dos::FinalLink::follow;
  const std::string path = where.hostPath();
  struct stat info {};
  const int seen = follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (seen == 0 && S_ISDIR(info.st_mode)) return {refuse("is a folder"), -1};
  if (seen == 0 && S_ISLNK(info.st_mode)) return {refuse("is a symbolic link"), -1};
  if (seen == 0 && isReadOnly(info)) return {refuse("is read-only"), -1};
  const int fd = ::open(path.c_str(),
                        O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW), 0666);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT) {
      // No room for a directory entry.
      extendedError_ = dos::extended::noDirectoryEntry;
      return {dos::ErrorCode::accessDenied, -1};
    }
    return {fail(error), -1};
  }
  view_.noteAdded(where.directory, where.name);
  return {dos::ErrorCode::ok, addHandle(fd, path)};
}

dos::Result<dos::Handle> HostDos::open(const std::string& fullPath, dos::Access access) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, false);
  if (where.code != dos::ErrorCode::ok) return {where.code, -1};
  const std::string path = where.hostPath();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {fail(errno), -1};
  // Read-only files and directories are refused for writing even to root.
  if (S_ISDIR(info.st_mode)) return {refuse("is a folder"), -1};
  if (access != dos::Access::read && isReadOnly(info)) return {refuse("is read-only"), -1};
  const int flags = access == dos::Access::read    ? O_RDONLY
                    : access == dos::Access::write ? O_WRONLY
                                                   : O_RDWR;
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {fail(errno, S_ISCHR(info.st_mode)), -1};
  return {dos::ErrorCode::ok, addHandle(fd, path)};
}

dos::ErrorCode HostDos::close(dos::Handle handle) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return dos::ErrorCode::invalidHandle;
  OpenHandle closing = std::move(*entry);
  *entry = OpenHandle{};
  if (!closing.replacement) {
    return ::close(closing.fd) == 0 ? dos::ErrorCode::ok : fail(errno);
  }
  const std::string target = closing.replacement->target();
  if (const int error = closing.replacement->commit(); error != 0) return fail(error);
  const std::filesystem::path replaced(target);
  view_.noteAdded(replaced.parent_path().string(), replaced.filename().string());
  return dos::ErrorCode::ok;
}

dos::Result<std::size_t> HostDos::read(dos::Handle handle, std::span<std::uint8_t> buffer) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return {dos::ErrorCode::invalidHandle, 0};
  for (;;) {
    const ssize_t got = ::read(entry->fd, buffer.data(), buffer.size());
    if (got >= 0) return {dos::ErrorCode::ok, static_cast<std::size_t>(got)};
    if (errno != EINTR) return {fail(errno), 0};
  }
}

dos::Result<std::size_t> HostDos::write(dos::Handle handle, std::span<const std::uint8_t> bytes) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return {dos::ErrorCode::invalidHandle, 0};
  if (bytes.empty()) {
    const off_t here = ::lseek(entry->fd, 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(entry->fd, here) != 0) return {fail(errno), 0};
    return {dos::ErrorCode::ok, 0};
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(entry->fd, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put == 0 || isShortWrite(errno)) {
      // No room for the whole block: what went in is taken out again, so
      // that the file ends where it did (a log never ends in half a line).
      const off_t here = ::lseek(entry->fd, 0, SEEK_CUR);
      const off_t start = here - static_cast<off_t>(done);
      if (here >= 0 && ::ftruncate(entry->fd, start) == 0) {
        ::lseek(entry->fd, start, SEEK_SET);
        done = 0;
      }
      break;
    }
    return {fail(errno), done};
  }
  return {dos::ErrorCode::ok, done};
}

dos::Result<std::int64_t> HostDos::seek(dos::Handle handle, std::int64_t offset,
                                        dos::Origin origin) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return {dos::ErrorCode::invalidHandle, 0};
  const off_t position =
      ::lseek(entry->fd, offset, origin == dos::Origin::start ? SEEK_SET : SEEK_END);
  if (position < 0) return {fail(errno), 0};
  return {dos::ErrorCode::ok, position};
}

dos::DeviceInfo HostDos::deviceInfo(dos::Handle handle) {
  dos::DeviceInfo info;
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return info;
  struct stat status {};
  info.characterDevice = ::fstat(entry->fd, &status) == 0 && S_ISCHR(status.st_mode);
  info.consoleInput = info.consoleOutput = ::isatty(entry->fd) == 1;
  return info;
}

dos::ErrorCode HostDos::setRawMode(dos::Handle handle) {
  return handleOf(handle) != nullptr ? dos::ErrorCode::ok : dos::ErrorCode::invalidHandle;
}

std::uint8_t HostDos::extendedError() {
  return extendedError_;
}

dos::ErrorCode HostDos::replaceOnClose(dos::Handle handle) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return dos::ErrorCode::invalidHandle;
  std::optional<Replacement> replacement = Replacement::prepare(entry->hostPath);
  if (!replacement) return dos::ErrorCode::accessDenied;
  ::close(entry->fd);
  entry->fd = replacement->fd();
  entry->replacement = std::move(replacement);
  return dos::ErrorCode::ok;
}

void HostDos::discard(dos::Handle handle) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return;
  if (entry->replacement) {
    entry->replacement->abandon();
  } else {
    ::close(entry->fd);
  }
  *entry = OpenHandle{};
}

dos::ErrorCode HostDos::checkReplaceable(const std::string& fullPath) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, false);
  if (where.code != dos::ErrorCode::ok) return where.code;
  // A read-only file is never written, so it cannot be replaced either.
  const std::string path = where.hostPath();
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && isReadOnly(info)) return refuse("is read-only");
  if (const int error = Replacement::check(path); error != 0) {
    return refuse(std::string("cannot be replaced: its folder takes no new file (") +
                  std::strerror(error) + ")");
  }
  return dos::ErrorCode::ok;
}

dos::ErrorCode HostDos::lock(dos::Handle handle, int waitMilliseconds) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return dos::ErrorCode::invalidHandle;
  constexpr int stepMs = 50;
  for (int waited = 0;; waited += stepMs) {
    if (::flock(entry->fd, LOCK_EX | LOCK_NB) == 0) return dos::ErrorCode::ok;
    // Only a lock that another holds counts; where the file system has no
    // locks the file is used as it is.
    if (errno != EWOULDBLOCK && errno != EINTR) return dos::ErrorCode::ok;
    if (waited >= waitMilliseconds) break;
    pause(stepMs);
  }
  refuse("is held by another run");
  extendedError_ = dos::extended::lockViolation;
  return dos::ErrorCode::accessDenied;
}

dos::ErrorCode HostDos::checkFolder(const std::string& fullPath) {
  const Resolved folder = view_.folderOf(fullPath);
  if (folder.code != dos::ErrorCode::ok) return dos::ErrorCode::pathNotFound;
  const int fd = ::open(folder.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? refuse("cannot be read") : fail(errno);
  ::close(fd);
  return dos::ErrorCode::ok;
}

bool HostDos::sharedFolder(const std::string& fullPath) {
  const Resolved folder = view_.folderOf(fullPath);
  struct stat info {};
  if (folder.code != dos::ErrorCode::ok || ::stat(folder.directory.c_str(), &info) != 0) {
    return false;
  }
  return (info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0;
}

dos::ErrorCode HostDos::findFirst(const std::string& fullPattern, std::uint8_t attributes,
                                  dos::SearchBuffer& search) {
  refusal_.clear();
  search = dos::SearchBuffer{};
  const dos::ErrorCode listed = view_.list(fullPattern, attributes, search.matches);
  if (listed != dos::ErrorCode::ok) return listed;
  if (search.matches.empty()) {
    // Not matched, though there: a folder is never a file to find.
    const Resolved where = view_.resolve(fullPattern, false);
    struct stat info {};
    if (where.code == dos::ErrorCode::ok && ::stat(where.hostPath().c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode)) {
      refusal_ = "is a folder";
    }
    return dos::ErrorCode::noMoreFiles;
  }
  search.next = 1;
  return dos::ErrorCode::ok;
}

dos::ErrorCode HostDos::findNext(dos::SearchBuffer& search) {
  if (search.next >= search.matches.size()) return dos::ErrorCode::noMoreFiles;
  ++search.next;
  return dos::ErrorCode::ok;
}

dos::ErrorCode HostDos::deleteFile(const std::string& fullPath) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, false);
  if (where.code != dos::ErrorCode::ok) return where.code;
  // Only in the folder that was resolved and listed: one swapped for another
  // (a link put in its place) since then takes no deletion.
  if (!view_.stillInPlace(where)) {
    refusal_ = "is no longer in the folder that was listed (" + where.directory + " was replaced)";
    return dos::ErrorCode::pathNotFound;
  }
  const int folder = where.directoryFd >= 0 ? where.directoryFd : AT_FDCWD;
  const std::string name = where.directoryFd >= 0 ? where.name : where.hostPath();
  struct stat info {};
  if (where.entry) {
    info = *where.entry;
  } else if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(errno);
  }
  if (S_ISDIR(info.st_mode)) return refuse("is a folder");
  if (isReadOnly(info)) return refuse("is read-only");
  if (::unlinkat(folder, name.c_str(), 0) != 0) return fail(errno);
  view_.noteRemoved(where.directory, where.name);
  return dos::ErrorCode::ok;
}

std::uint64_t HostDos::freeBytes(int) {
  struct statvfs disk {};
  if (::statvfs(view_.root().c_str(), &disk) != 0) return 0;
  return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

dos::MemoryAnswer HostDos::resizeMemory(std::uint32_t) {
  return {};
}

std::string HostDos::companionInterpreter() const {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("qcommand") : (self.parent_path() / "qcommand").string();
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
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGPIPE);
  if (breakChecking_) sigaddset(&defaults, SIGINT);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The signals this program holds during a run reach the child as ever.
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  for (const int signal : endingSignals) sigdelset(&mask, signal);
  ::posix_spawnattr_setsigmask(&attributes, &mask);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGINT, &ignore, &before);
  display_->lendTerminal();

  // The child works in the program's current directory.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addchdir_np(&actions, view_.workingDirectory().c_str());

  pid_t child = 0;
  const int spawned =
      ::posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (spawned == 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::sigaction(SIGINT, &before, nullptr);
  display_->takeBackTerminal();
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

void HostDos::consoleOutput(std::uint8_t byte) {
  // What the display wrote reaches the terminal before this byte does.
  display_->flush();
  if (display_->hasTerminal() && ::isatty(STDOUT_FILENO) == 1) display_->followOutput(byte);
  while (::write(STDOUT_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
}

void HostDos::flushKeyboard() {
  if (::isatty(STDIN_FILENO) == 1) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

std::uint8_t HostDos::waitKey() {
  return readKey(STDIN_FILENO);
}

void HostDos::pause(int milliseconds) {
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

bool HostDos::breakChecking() {
  return breakChecking_;
}

void HostDos::setBreakChecking(bool on) {
  breakChecking_ = on;
  // With checking off the interrupt key does not interrupt the program.
  std::signal(SIGINT, on && !userIgnoresInterrupt_ ? SIG_DFL : SIG_IGN);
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
    // Not blocked while it runs: the handler leaves by raising an error.
    action.sa_flags = SA_NODEFER | SA_SIGINFO;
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

dos::VideoState HostDos::videoState() {
  return display_->state();
}
void HostDos::setTextMode(int rows, int columns) {
  display_->setTextMode(rows, columns);
}
void HostDos::writeCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  display_->writeCell(row, column, character, attribute);
}
void HostDos::scrollUp(int top, int bottom, int lines, std::uint8_t attribute) {
  display_->scrollUp(top, bottom, lines, attribute);
}
void HostDos::setCursor(int row, int column) {
  display_->setCursor(row, column);
}
void HostDos::setCursorShape(const dos::CursorShape& shape) {
  display_->setCursorShape(shape);
}

}  // namespace quorin::host
