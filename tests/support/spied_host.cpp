/*
 * Puts logging and scripted answers in front of the host's DOS calls, and supplies the scratch
 * folder and run helpers that tests build on. A file call asks the list of injected failures first
 * and reaches HostDos's own version when none applies. Successful calls to create and open note
 * the path behind a handle; read, write and close look it up to pick a failure, since they are
 * given no path. A run ends by an exception: terminate throws ProcessEnded, and runInProcess turns
 * it into a status and the output gathered so far.
 */
#include "spied_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "run/run_once.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/startup.h"
#include "runtime/text.h"

namespace quorin::testing {
namespace {

host::HostOptions optionsFor(const std::filesystem::path& workingDirectory) {
  host::HostOptions options;
  options.workingDirectory = workingDirectory.string();
  options.useTerminal = false;
  return options;
}

std::string nameOf(Operation operation) {
  switch (operation) {
    case Operation::create:
      return "create";
    case Operation::open:
      return "open";
    case Operation::close:
      return "close";
    case Operation::read:
      return "read";
    case Operation::write:
      return "write";
    case Operation::remove:
      return "delete";
    case Operation::find:
      return "find";
    case Operation::execute:
      return "execute";
  }
  return "?";
}

}  // namespace

SpiedHost::SpiedHost(const std::filesystem::path& workingDirectory)
    : HostDos(optionsFor(workingDirectory)) {}

// Throwing unwinds the stack, so destructors between here and runInProcess run, which a real
// process exit would skip.
void SpiedHost::terminate(int exitCode) {
  releaseHeldFolders();  // as the end of a process does
  throw ProcessEnded{exitCode};
}

std::optional<dos::ErrorCode> SpiedHost::injected(Operation operation,
                                                  const std::string& fullPath) {
  // The first entry that fits wins, and it stays in the list, so it hits every later call that
  // fits too. An empty pathPart fits any path. Entries with shortAt are left to write.
  for (const InjectedFailure& failure : failures) {
    if (failure.operation != operation || failure.shortAt) continue;
    if (fullPath.find(failure.pathPart) == std::string::npos) continue;
    log.push_back("injected " + nameOf(operation) + " " + fullPath);
    // Set before fail is called, so that anything fail calls out to already sees the injected
    // value.
    extended_ = failure.extendedError;
    if (failure.hostError) return fail(*failure.hostError);
    return failure.code;
  }
  return std::nullopt;
}

dos::Result<dos::Handle> SpiedHost::create(const std::string& fullPath, dos::FinalLink finalLink,
                                           dos::Existing existing) {
  if (const auto answer = injected(Operation::create, fullPath)) return {*answer, -1};
  const auto result = HostDos::create(fullPath, finalLink, existing);
  if (result.ok()) pathOf_[result.value] = fullPath;
  return result;
}

dos::Result<dos::Handle> SpiedHost::open(const std::string& fullPath, dos::Access access) {
  if (const auto answer = injected(Operation::open, fullPath)) return {*answer, -1};
  // An injected extended error keeps answering extendedError until an open gets past injection
  // here, or until another injection replaces it.
  extended_.reset();
  const auto result = HostDos::open(fullPath, access);
  if (result.ok()) pathOf_[result.value] = fullPath;
  return result;
}

dos::ErrorCode SpiedHost::close(dos::Handle handle) {
  // A copy, because the entry is erased two lines below while the path is still needed for the
  // injection.
  const std::string path = pathOf_[handle];
  log.push_back("close " + path);
  pathOf_.erase(handle);
  written_.erase(handle);
  if (const auto answer = injected(Operation::close, path)) {
    // The caller is told that the close failed, but the host's handle is given up all the same:
    // its path and byte count are already forgotten here.
    HostDos::discard(handle);
    return *answer;
  }
  return HostDos::close(handle);
}

dos::Result<std::size_t> SpiedHost::read(dos::Handle handle, std::span<std::uint8_t> buffer) {
  if (const auto answer = injected(Operation::read, pathOf_[handle])) return {*answer, 0};
  return HostDos::read(handle, buffer);
}

dos::Result<std::size_t> SpiedHost::write(dos::Handle handle, std::span<const std::uint8_t> bytes) {
  // Both standard handles are answered before any injection is looked up, so an injected write
  // failure never applies to them.
  if (handle == dos::standardOutput || handle == dos::standardError) {
    std::string& to = handle == dos::standardOutput ? standardOutput : standardError;
    to.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {dos::ErrorCode::ok, bytes.size()};
  }
  const std::string& path = pathOf_[handle];
  if (const auto answer = injected(Operation::write, path)) return {*answer, 0};
  // A plain write failure has had its turn above; now a file that fills up is played. With shortAt
  // 10 and 6 bytes already taken, a write of 8 has room for 4: the host gets the first 4 and the
  // count becomes 10. The next write has room 0 and passes on an empty span.
  for (const InjectedFailure& failure : failures) {
    if (failure.operation != Operation::write || !failure.shortAt) continue;
    if (path.find(failure.pathPart) == std::string::npos) continue;
    std::size_t& done = written_[handle];
    // Compared before subtracting, as the unsigned difference would wrap round if the count were
    // past the limit.
    const std::size_t room = *failure.shortAt > done ? *failure.shortAt - done : 0;
    const auto result = HostDos::write(handle, bytes.first(std::min(room, bytes.size())));
    done += result.value;
    return result;
  }
  return HostDos::write(handle, bytes);
}

dos::DeviceInfo SpiedHost::deviceInfo(dos::Handle handle) {
  if (handle == dos::standardOutput) {
    return {standardOutputIsConsole, false, standardOutputIsConsole};
  }
  if (handle == dos::standardInput) return {standardInputIsConsole, standardInputIsConsole, false};
  return HostDos::deviceInfo(handle);
}

std::uint8_t SpiedHost::extendedError() {
  return extended_ ? *extended_ : HostDos::extendedError();
}

dos::ErrorCode SpiedHost::findFirst(const std::string& fullPattern, std::uint8_t attributes,
                                    dos::SearchBuffer& search) {
  if (const auto answer = injected(Operation::find, fullPattern)) return *answer;
  return HostDos::findFirst(fullPattern, attributes, search);
}

// The hook runs before the failures are looked up, so it can still change the folder, or add a
// failure that hits this very deletion.
dos::ErrorCode SpiedHost::deleteFile(const std::string& fullPath) {
  log.push_back("delete " + fullPath);
  if (beforeDelete) beforeDelete(fullPath);
  if (const auto answer = injected(Operation::remove, fullPath)) return *answer;
  return HostDos::deleteFile(fullPath);
}

// A search for the name and the deletion of its match, as the two above.
dos::Deletion SpiedHost::deleteNamed(std::string_view named, const BeforeUnlink& beforeUnlink) {
  const std::string fullPath(named);
  // An injected find failure shows as no match whatever its own code is, and neither the "delete"
  // entry nor the hook happens.
  if (injected(Operation::find, fullPath)) return {dos::ErrorCode::noMoreFiles};
  log.push_back("delete " + fullPath);
  if (beforeDelete) beforeDelete(fullPath);
  if (const auto answer = injected(Operation::remove, fullPath)) return {*answer};
  return HostDos::deleteNamed(fullPath, beforeUnlink);
}

// Scripted answers are used up in order, one per call.
dos::MemoryAnswer SpiedHost::resizeMemory(std::uint32_t paragraphs) {
  log.push_back("resize " + std::to_string(paragraphs));
  if (memoryAnswers.empty()) return {};
  const dos::MemoryAnswer answer = memoryAnswers.front();
  memoryAnswers.pop_front();
  return answer;
}

dos::ErrorCode SpiedHost::execute(const dos::Program& program, const std::string& commandTail) {
  log.push_back("execute");
  // Noted before the injection, so a program that was refused is listed as well.
  executed.push_back(program.path + "|" + commandTail);
  if (const auto answer = injected(Operation::execute, program.path)) return *answer;
  return HostDos::execute(program, commandTail);
}

void SpiedHost::consoleOutput(std::uint8_t byte) {
  standardOutput += static_cast<char>(byte);
}

void SpiedHost::flushKeyboard() {
  log.push_back("flush keyboard");
  keys.clear();
}

// Never blocks: with no key left it answers 0. Keys queued before a flushKeyboard are gone by now.
std::uint8_t SpiedHost::waitKey() {
  log.push_back("wait key");
  if (keys.empty()) return 0;
  const std::uint8_t key = keys.front();
  keys.pop_front();
  return key;
}

void SpiedHost::pause(int) {
  log.push_back("pause");
}

void SpiedHost::setBreakChecking(bool on) {
  log.push_back(on ? "break on" : "break off");
  HostDos::setBreakChecking(on);
}

dos::FaultHandler SpiedHost::setFaultHandler(dos::Fault fault, dos::FaultHandler handler) {
  // Any fault other than divide shares the overflow slot. The previous handler returned comes from
  // these slots, not from the host.
  dos::FaultHandler& slot = fault == dos::Fault::divide ? divide_ : overflow_;
  const dos::FaultHandler previous = slot;
  slot = handler;
  // A real fault of the processor reaches the same handler.
  if (fault == dos::Fault::divide) HostDos::setFaultHandler(fault, handler);
  log.push_back(std::string(handler != nullptr ? "install " : "remove ") +
                (fault == dos::Fault::divide ? "divide" : "overflow"));
  return previous;
}

dos::CriticalErrorHandler SpiedHost::setCriticalErrorHandler(dos::CriticalErrorHandler handler) {
  log.push_back(handler != nullptr ? "install critical" : "remove critical");
  return HostDos::setCriticalErrorHandler(handler);
}

void SpiedHost::setCursorShape(const dos::CursorShape& shape) {
  log.push_back(shape.hidden ? "cursor hidden" : "cursor shown");
  HostDos::setCursorShape(shape);
}

dos::FaultHandler SpiedHost::handlerFor(dos::Fault fault) const {
  return fault == dos::Fault::divide ? divide_ : overflow_;
}

// Calls the handler directly on the caller's stack; with none in place nothing happens.
void SpiedHost::raiseFault(dos::Fault fault) {
  if (const dos::FaultHandler handler = handlerFor(fault)) handler();
}

Scratch::Scratch() {
  std::string pattern = "/tmp/qtXXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  // mkdtemp's letters may hold characters without a DOS form in no case, but
  // its six letters plus "qt" make exactly eight: a DOS name.
  path_ = pattern;
}

Scratch::~Scratch() {
  // A test may have taken away rights on the folder, which would block its removal. Errors are
  // dropped, since a destructor must not throw.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void Scratch::write(const std::string& name, std::string_view bytes) const {
  std::filesystem::create_directories((path_ / name).parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are in the file when
  // write returns. An existing file is replaced.
  std::ofstream(path_ / name, std::ios::binary) << bytes;
}

// A file that is not there reads as empty; exists tells the two apart.
std::string Scratch::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool Scratch::exists(const std::string& name) const {
  // The link itself is looked at, so a dangling symbolic link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path_ / name));
}

void Scratch::makeReadOnly(const std::string& name) const {
  ::chmod((path_ / name).c_str(), 0444);
}

std::string Scratch::dosPath() const {
  std::string out = "C:";
  // The relative path drops the leading slash: /tmp/qtAb12Cd gives the parts tmp and qtAb12Cd, and
  // so C:\TMP\QTAB12CD, without a backslash at the end.
  for (const auto& part : path_.relative_path()) {
    std::string name = part.string();
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    out += "\\" + name;
  }
  return out;
}

// The members come first, so the double is already bound when these services start.
ServiceTest::ServiceTest() {
  resetEndLists();
  startText();
  startFiles();
}

// Files a test left open are closed, as the end of the program would.
ServiceTest::~ServiceTest() {
  // The body runs before the members are destroyed, so closing still reaches the double and its
  // folder. raised swallows the run-time error of a number that cannot be closed, and the loop
  // goes on.
  for (int number = 1; number <= 255; ++number) {
    raised([number] { closeFile(static_cast<Integer>(number)); });
  }
}

// The one return is in the handler: the body's run has to end through terminate. Exceptions of
// other types pass to the caller. The output is all that the double has gathered, so a second run
// on the same double returns the first run's text too.
RunResult runInProcess(SpiedHost& dos, const std::function<void()>& body) {
  // The program binds the double; it is unbound again when the run is over.
  const dos::Binding bound(dos);
  try {
    runProgram(dos, body);
  } catch (const ProcessEnded& ended) {
    return {ended.status, dos.standardOutput};
  }
}

RunResult runQuorin(SpiedHost& dos) {
  return runInProcess(dos, [] { runOnce(); });
}

}  // namespace quorin::testing
