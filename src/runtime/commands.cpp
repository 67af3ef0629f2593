#include "runtime/commands.h"

#include <functional>
#include <string>

#include "runtime/call_site.h"
#include "runtime/console.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_name.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/safety.h"
#include "runtime/startup.h"

namespace quorin {
namespace {

// What the program holds while it runs, and what it keeps while a child runs.
constexpr std::uint32_t programParagraphs = 0x1000;
// A paragraph is 16 bytes, so the program shrinks from 64 KB to 16 KB while a child runs.
constexpr std::uint32_t residentParagraphs = 0x0400;

// The full path with the matched name in place of its last component: the
// path itself when the name is its last component, else made in the scratch.
const std::string& withLastComponent(const std::string& fullPath, std::string_view name,
                                     std::string& scratch) {
  // The result refers to one of the two strings passed in, so it lasts only until the scratch is
  // written again. With the directory C:\GAMES (8 characters), the first 9 are kept, separator
  // included, and the name follows.
  const PathSplit split = splitAtLastSeparator(fullPath);
  if (split.last == name) return fullPath;
  return scratch.assign(fullPath, 0, split.directory.size() + 1).append(name);
}

// Whatever is not a damaged arena is told as a corrupt heap, so callers rule out ok first.
[[noreturn]] void raiseMemoryFailure(dos::ErrorCode answer) {
  raiseFatal(answer == dos::ErrorCode::arenaDamaged ? FatalCondition::memoryArenaError
                                                    : FatalCondition::farHeapCorrupt);
}

void giveBackMemory() {
  const dos::MemoryAnswer answer = dos::machine().resizeMemory(residentParagraphs);
  if (answer.code != dos::ErrorCode::ok) raiseMemoryFailure(answer.code);
}

void takeBackMemory() {
  dos::Machine& machine = dos::machine();
  dos::MemoryAnswer answer = machine.resizeMemory(programParagraphs);
  // When the full size is no longer free, the program settles for the largest block DOS offers; it
  // is out of memory only if that is refused too.
  if (answer.code == dos::ErrorCode::notEnoughMemory) {
    answer = machine.resizeMemory(answer.largestFree);
    if (answer.code == dos::ErrorCode::notEnoughMemory) raiseRunError(RunError::outOfMemory);
  }
  if (answer.code != dos::ErrorCode::ok) raiseMemoryFailure(answer.code);
}

// The interpreter: the first environment entry that begins with exactly
// "COMSPEC=". Its value is taken as it stands when it is an absolute host
// path naming an executable file (a host name need not have a DOS form),
// else as a DOS path; without one, the interpreter of this program.
dos::Program interpreter() {
  constexpr std::string_view key = "COMSPEC=";
  dos::Machine& machine = dos::machine();
  for (const std::string& entry : machine.environment()) {
    // The match is case-sensitive and the first one decides: if its value is unusable, later
    // entries are not tried.
    if (!entry.starts_with(key)) continue;
    const std::string value = entry.substr(key.size());
    noteSubject("cannot start the command interpreter", value);
    if (machine.isHostProgram(value)) return {dos::Program::Kind::hostPath, value};
    const PathNormalisation path = normaliseDosPath(value, dos::files());
    if (path.error != PathError::none) raiseRunError(RunError::illegalFunctionCall);
    return {dos::Program::Kind::dosPath, path.fullPath};
  }
  return {};
}

}  // namespace

namespace {

[[noreturn]] void raiseDeletionRefusal(dos::ErrorCode deleted) {
  if (deleted == dos::ErrorCode::accessDenied) raiseRunError(RunError::pathFileAccessError);
  raiseRunError(RunError::fileNotFound);
}

// Whether another file answers to a name once its file is gone; raised
// where the folder could not be read to tell (the line of a game whose
// twin may answer is never struck by guess).
bool stillAnswers(dos::StillAnswers twin) {
  if (twin == dos::StillAnswers::unknown) raiseRunError(RunError::deviceIoError);
  return twin == dos::StillAnswers::yes;
}

// One name (a game), normalised without wildcards: found and deleted in
// one step of the DOS layer.
bool deleteOneNamed(const Text& path, const PathNormalisation& full,
                    const dos::Safety::BeforeUnlink& beforeUnlink) {
  try {
    checkNotOpen(full.fullPath);
    const dos::Deletion deleted = dos::safety().deleteNamed(full.fullPath, beforeUnlink);
    if (deleted.code != dos::ErrorCode::ok) raiseDeletionRefusal(deleted.code);
    return stillAnswers(deleted.twin);
  } catch (RaisedError& error) {
    // Named only when it failed: a run deletes thousands of games.
    error.subject = Subject{{}, std::string(path.view()), full.fullPath};
    throw;
  }
}

}  // namespace

void deleteFiles(const Text& path) {
  QUORIN_SERVICE_ENTRY;
  dos::Files& dos = dos::files();
  PathNormalisation full;
  normalisePathInto(path, full);
  if (!full.pattern) {
    deleteOneNamed(path, full, {});
    return;
  }
  noteSubject({}, path.view(), full.fullPath);
  dos::SearchBuffer search;
  if (dos.findFirst(full.fullPath, 0, search) != dos::ErrorCode::ok) {
    raiseRunError(RunError::fileNotFound);
  }
  std::string scratch;
  do {
    const std::string& matched = withLastComponent(full.fullPath, search.current().name, scratch);
    checkNotOpen(matched);
    if (const dos::ErrorCode deleted = dos.deleteFile(matched); deleted != dos::ErrorCode::ok) {
      raiseDeletionRefusal(deleted);
    }
  } while (dos.findNext(search) == dos::ErrorCode::ok);
}

bool deleteGameFile(const Text& path, const std::function<void()>& beforeUnlink) {
  QUORIN_SERVICE_ENTRY;
  // Made in the room of the deletion before: a run deletes thousands of games.
  static PathNormalisation full;
  normalisePathInto(path, full);
  if (full.pattern) raiseRunError(RunError::badFileName);  // one game, never a pattern
  return deleteOneNamed(path, full, beforeUnlink);
}

namespace {

// What deleteFiles would raise for a normalised path, without deleting,
// and whether another file would still answer to each name it deleted.
struct Refusal {
  std::optional<RunError> error;
  dos::StillAnswers twin = dos::StillAnswers::no;
};
Refusal refusalOf(const PathNormalisation& full) {
  if (full.error == PathError::badName) return {RunError::badFileName};
  if (full.error != PathError::none) return {RunError::deviceUnavailable};
  dos::Files& dos = dos::files();
  dos::SearchBuffer search;
  if (dos.findFirst(full.fullPath, 0, search) != dos::ErrorCode::ok) {
    return {RunError::fileNotFound};
  }
  std::string scratch;
  Refusal refusal;
  do {
    const dos::Deletion answer = dos::safety().checkDeletable(
        withLastComponent(full.fullPath, search.current().name, scratch));
    if (answer.code == dos::ErrorCode::accessDenied) return {RunError::pathFileAccessError};
    if (answer.code != dos::ErrorCode::ok) return {RunError::fileNotFound};
    refusal.twin = answer.twin;
  } while (dos.findNext(search) == dos::ErrorCode::ok);
  return refusal;
}

}  // namespace

std::optional<RunError> deletionRefusal(const Text& path) {
  QUORIN_SERVICE_ENTRY;
  return refusalOf(normaliseDosPath(path.view(), dos::files())).error;
}

bool checkRemovable(const Text& path) {
  QUORIN_SERVICE_ENTRY;
  const PathNormalisation full = normaliseDosPath(path.view(), dos::files());
  noteSubject({}, path.view(), full.fullPath);
  const Refusal refusal = refusalOf(full);
  if (refusal.error) raiseRunError(*refusal.error);
  return stillAnswers(refusal.twin);
}

// False covers every failed search, also one of a missing folder; where false must mean gone, use
// fileGone.
bool fileExists(const Text& path) {
  QUORIN_SERVICE_ENTRY;
  const NormalisedPath full = normalisePath(path);
  noteSubject({}, path.view(), full.fullPath.view());
  dos::SearchBuffer search;
  return dos::files().findFirst(full.fullPath.str(), 0, search) == dos::ErrorCode::ok;
}

bool fileGone(const Text& path) {
  QUORIN_SERVICE_ENTRY;
  const NormalisedPath full = normalisePath(path);
  noteSubject({}, path.view(), full.fullPath.view());
  dos::SearchBuffer search;
  switch (dos::files().findFirst(full.fullPath.str(), 0, search)) {
    case dos::ErrorCode::ok:
      return false;
    case dos::ErrorCode::noMoreFiles:
    case dos::ErrorCode::fileNotFound:
      return true;
    case dos::ErrorCode::pathNotFound:
      raiseRunError(RunError::pathNotFound);
    default:
      raiseRunError(RunError::pathFileAccessError);
  }
}

Integer commandReturnCode() {
  QUORIN_SERVICE_ENTRY;
  return dos::machine().childReturnCode();
}

void raiseCommandFailure(const Text& path, std::string_view words) {
  QUORIN_SERVICE_ENTRY;
  const PathNormalisation full = normaliseDosPath(path.view(), dos::files());
  // A path that cannot be normalised is noted without its full form, so that the command's own
  // error is still the one raised.
  noteSubject(words, path.view(), full.error == PathError::none ? full.fullPath : std::string());
  // The exit code itself becomes the error number, so call this only after a code other than 0 and
  // before another command runs.
  raiseRunError(static_cast<RunError>(dos::machine().childReturnCode()));
}

Text createPrivateFile(const Text& extension) {
  QUORIN_SERVICE_ENTRY;
  const std::string dotted = "." + std::string(extension.view().substr(0, 3));
  dos::Files& dos = dos::files();
  dos::safety().removeLeftovers(normalisePath(Text("QP??????" + dotted)).fullPath.str());
  constexpr int attempts = 100;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::string digits = std::to_string((dos::machine().processId() + attempt * 7919) % 1'000'000);
    digits.insert(0, 6 - digits.size(), '0');
    const Text name("QP" + digits + dotted);
    const NormalisedPath full = normalisePath(name);
    noteSubject({}, name.view(), full.fullPath.view());
    const dos::Result<dos::Handle> made =
        dos.create(full.fullPath.str(), dos::FinalLink::refuse, dos::Existing::none);
    if (made.code == dos::ErrorCode::fileExists) continue;
    if (!made.ok()) raiseRunError(RunError::pathFileAccessError);
    dos.close(made.value);
    holdFile(name);
    return name;
  }
  raiseRunError(RunError::fileAlreadyExists);
}

void runCommand(const Text& command) {
  QUORIN_SERVICE_ENTRY;
  // With the three characters of "/C " the tail stays within 127. An empty command starts the
  // interpreter with no tail at all.
  if (command.size() > maxCommandLength) raiseRunError(RunError::illegalFunctionCall);
  const std::string tail = command.empty() ? std::string() : "/C " + std::string(command.view());
  noteSubject("cannot start the command interpreter", {});
  // Resolved while nothing has been given up yet, so an unusable COMSPEC raises with nothing to
  // restore.
  const dos::Program program = interpreter();

  giveBackMemory();
  removeFaultHandlers();
  suspendConsole();
  const dos::ErrorCode started = dos::machine().execute(program, tail);
  resumeConsole();
  installFaultHandlers();
  takeBackMemory();

  // Looked at only once console, handlers and memory are back, so the error is raised in a working
  // program.
  if (started == dos::ErrorCode::notEnoughMemory) raiseRunError(RunError::outOfMemory);
  if (started != dos::ErrorCode::ok) raiseRunError(RunError::illegalFunctionCall);
}

}  // namespace quorin
