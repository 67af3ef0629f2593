#include "runtime/commands.h"

#include <optional>
#include <string>

#include "runtime/call_site.h"
#include "runtime/console.h"
#include "runtime/dos.h"
#include "runtime/dos_name.h"
#include "runtime/errors.h"
#include "runtime/files.h"

namespace quorin {
namespace {

// What the program holds while it runs, and what it keeps while a child runs.
constexpr std::uint32_t programParagraphs = 0x1000;
constexpr std::uint32_t residentParagraphs = 0x0400;

dos::DosOperations& dosOps() {
  return dos::operations();
}

std::string withLastComponent(std::string_view fullPath, std::string_view name) {
  const std::size_t last = fullPath.find_last_of("\\/");
  return std::string(fullPath.substr(0, last + 1)).append(name);
}

[[noreturn]] void raiseMemoryFailure(dos::Answer answer) {
  raiseFatal(answer == dos::Answer::arenaDamaged ? FatalCondition::memoryArenaError
                                                 : FatalCondition::farHeapCorrupt);
}

void giveBackMemory() {
  const dos::MemoryAnswer answer = dosOps().resizeMemory(residentParagraphs);
  if (answer.answer != dos::Answer::ok) raiseMemoryFailure(answer.answer);
}

void takeBackMemory() {
  auto& dos = dosOps();
  dos::MemoryAnswer answer = dos.resizeMemory(programParagraphs);
  if (answer.answer == dos::Answer::notEnoughMemory) {
    answer = dos.resizeMemory(answer.largestFree);
    if (answer.answer == dos::Answer::notEnoughMemory) raiseRunError(7);
  }
  if (answer.answer != dos::Answer::ok) raiseMemoryFailure(answer.answer);
}

// The interpreter: the first environment entry that begins with exactly
// "COMSPEC=", as a DOS path; without one, the interpreter of this program.
std::optional<std::string> interpreterPath() {
  constexpr std::string_view key = "COMSPEC=";
  for (const std::string& entry : dosOps().environment()) {
    if (entry.starts_with(key)) {
      const PathNormalisation path = normaliseDosPath(entry.substr(key.size()), dosOps());
      if (path.error != 0) raiseRunError(5);
      return path.fullPath;
    }
  }
  return std::nullopt;
}

}  // namespace

void deleteFiles(const Text& path) {
  QUORIN_SERVICE_ENTRY;
  auto& dos = dosOps();
  const NormalisedPath full = normalisePath(path);
  dos::SearchBuffer search;
  if (dos.findFirst(std::string(full.fullPath.view()), 0, search) != dos::Answer::ok) {
    raiseRunError(53);
  }
  do {
    const Text matched(withLastComponent(full.fullPath.view(), search.current().name));
    checkNotOpen(matched);
    const dos::Answer deleted = dos.deleteFile(std::string(matched.view()));
    if (deleted == dos::Answer::accessDenied) raiseRunError(75);
    if (deleted != dos::Answer::ok) raiseRunError(53);
  } while (dos.findNext(search) == dos::Answer::ok);
}

void runCommand(const Text& command) {
  QUORIN_SERVICE_ENTRY;
  if (command.size() > maxCommandLength) raiseRunError(5);
  const std::string tail = command.empty() ? std::string() : "/C " + std::string(command.view());
  const std::optional<std::string> interpreter = interpreterPath();

  giveBackMemory();
  removeFaultHandlers();
  suspendConsole();
  const dos::Answer started = dosOps().execute(interpreter, tail);
  resumeConsole();
  installFaultHandlers();
  takeBackMemory();

  if (started == dos::Answer::notEnoughMemory) raiseRunError(7);
  if (started != dos::Answer::ok) raiseRunError(5);
}

}  // namespace quorin
