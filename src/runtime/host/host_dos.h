// The DOS operations over POSIX: the program's machine on a Linux host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/dos/dos.h"
#include "runtime/host/host_names.h"
#include "runtime/host/replacement.h"
#include "runtime/host/run_locks.h"
#include "runtime/host/terminal_display.h"
#include "runtime/host/trusted_walk.h"

namespace quorin::host {

struct HostOptions {
  std::string root = "/";        // the host directory that is C:\                   .
  std::string workingDirectory;  // the current directory; empty: the process's own
  bool useTerminal = true;       // draw on the controlling terminal when there is one
  // End the process when the program that started it ends: a command of a
  // run that was killed must not go on writing its listing.
  bool endWithParent = false;
};

// Opens each of the standard descriptors 0, 1 and 2 that is closed on
// /dev/null, so that no file of the program ever takes one of their numbers
// (the run log opened on descriptor 1 would receive the banner). A base of
// HostDos, so that it runs before anything else opens a file.
struct StandardDescriptors {
  StandardDescriptors();
};

// Makes the folder the process's working directory (quorin -C): "" when
// done, else the host's words for why not.
std::string enterFolder(const std::string& folder);

class HostDos : private StandardDescriptors, public dos::Operations {
 public:
  explicit HostDos(HostOptions options = {});
  ~HostDos() override;

  dos::Version version() override;
  dos::Date date() override;
  dos::Time time() override;
  dos::DateTime dateTime() override;
  [[noreturn]] void terminate(int exitCode) override;
  std::vector<std::string> environment() override;
  int processId() override;

  int currentDrive() override;
  std::optional<std::string_view> currentDirectory(int drive) override;

  dos::Result<dos::Handle> create(const std::string& fullPath, dos::FinalLink finalLink,
                                  dos::Existing existing) override;
  dos::Result<dos::Handle> open(const std::string& fullPath, dos::Access access) override;
  dos::ErrorCode createPrivate(const std::string& fullPath, std::string_view content) override;
  dos::ErrorCode close(dos::Handle handle) override;
  dos::Result<std::size_t> read(dos::Handle handle, std::span<std::uint8_t> buffer) override;
  dos::Result<std::size_t> write(dos::Handle handle, std::span<const std::uint8_t> bytes) override;
  dos::Result<std::int64_t> seek(dos::Handle handle, std::int64_t offset,
                                 dos::Origin origin) override;
  dos::DeviceInfo deviceInfo(dos::Handle handle) override;
  std::optional<dos::FileId> identify(dos::Handle handle) override;
  dos::ErrorCode keepOwnersToWrite(dos::Handle handle) override;
  dos::Result<std::int64_t> makeDurable(dos::Handle handle) override;
  dos::ErrorCode makeFolderDurable(const std::string& fullPath) override;
  bool awaitLineEnd(dos::Handle handle) override;
  dos::ErrorCode setRawMode(dos::Handle handle) override;
  std::uint8_t extendedError() override;
  dos::ErrorCode replaceOnClose(dos::Handle handle,
                                const std::optional<dos::ReadContent>& read) override;
  void discard(dos::Handle handle) override;
  StoppedReplacement carryOverStopped(const std::string& fullPath, const dos::ReadMark& old,
                                      dos::FileId placed) override;
  bool replacedBeside(const std::string& fullPath, const dos::ReadMark& old) override;
  dos::ErrorCode checkReplaceable(const std::string& fullPath) override;
  dos::ErrorCode checkBeginsAsRead(const std::string& fullPath, const dos::ReadMark& mark) override;
  dos::ErrorCode lock(dos::Handle handle, int waitMilliseconds) override;
  dos::ErrorCode holdFolder(const std::string& fullPath, int waitMilliseconds) override;
  dos::ErrorCode holdFile(const std::string& fullPath, int waitMilliseconds) override;
  dos::ErrorCode holdAcrossHosts(const std::string& fullPath, int waitMilliseconds,
                                 bool create) override;
  dos::ErrorCode checkFolder(const std::string& fullPath) override;
  bool sharedFolder(const std::string& fullPath) override;
  dos::ErrorCode checkRunnersOwn(const std::string& fullPath, bool folder) override;
  dos::ErrorCode checkParentsRunnersOwn(const std::string& fullPath) override;
  std::string refusal() override;
  std::string hostPathOf(const std::string& fullPath) override;

  dos::ErrorCode findFirst(const std::string& fullPattern, std::uint8_t attributes,
                           dos::SearchBuffer& search) override;
  dos::ErrorCode findNext(dos::SearchBuffer& search) override;
  dos::ErrorCode deleteFile(const std::string& fullPath) override;
  dos::Deletion deleteNamed(std::string_view fullPath, const BeforeUnlink& beforeUnlink) override;
  dos::Deletion checkDeletable(const std::string& fullPath) override;
  void removeLeftovers(const std::string& fullPattern) override;
  void removeReplacedFiles() override;
  std::uint64_t freeBytes(int drive) override;

  dos::MemoryAnswer resizeMemory(std::uint32_t paragraphs) override;
  dos::ErrorCode execute(const dos::Program& program, const std::string& commandTail) override;
  bool isHostProgram(const std::string& value) override;
  std::uint8_t childReturnCode() override;

  void consoleOutput(std::uint8_t byte) override;
  void flushKeyboard() override;
  std::uint8_t waitKey() override;
  void pause(int milliseconds) override;
  bool breakChecking() override;
  void setBreakChecking(bool on) override;

  dos::FaultHandler setFaultHandler(dos::Fault fault, dos::FaultHandler handler) override;
  void runWithDivideFaults(const std::function<void()>& code) override;
  dos::CriticalErrorHandler setCriticalErrorHandler(dos::CriticalErrorHandler handler) override;
  void diskReset() override;
  void holdEndingSignals(bool hold) override;

  dos::VideoState videoState() override;
  void setTextMode(int rows, int columns) override;
  void writeCell(int row, int column, std::uint8_t character, std::uint8_t attribute) override;
  void scrollUp(int top, int bottom, int lines, std::uint8_t attribute) override;
  void setCursor(int row, int column) override;
  void setCursorShape(const dos::CursorShape& shape) override;

  TerminalDisplay& display() { return *display_; }

 protected:
  // The host's answer for a failed call: the DOS answer, or, for a device
  // failure, the critical-error handler, which does not come back.
  dos::ErrorCode fail(int error, bool characterDevice = false);
  // A refusal with the host's own words for it.
  dos::ErrorCode refuse(std::string words);
  // Lets go of the folders held, as the end of the process does.
  void releaseHeldFolders();

 private:
  struct OpenHandle {
    int fd = -1;
    std::string hostPath;
    std::optional<Replacement> replacement;  // takes hostPath's place at close
    bool inUse = false;
    // Where the open found the file, the folder held: a replacement is made
    // there, never where the path leads by then.
    std::optional<TrustedEntry> place;
  };

  OpenHandle* handleOf(dos::Handle handle);
  dos::Result<int> openChecked(int held, dos::Access access);
  dos::ErrorCode noRoomOr(int error);
  dos::Result<int> createIn(const TrustedEntry& place, dos::Existing existing, mode_t mode);
  dos::Result<dos::Handle> createWithMode(const std::string& fullPath, dos::FinalLink finalLink,
                                          dos::Existing existing, mode_t mode);
  // Holds the file or folder of that status for this program alone, by its
  // lock file, waiting for another run that holds it.
  dos::ErrorCode holdKeyed(const struct stat& info, int waitMilliseconds);
  // A lock's answer: ok, held by another run, or the words of what failed.
  dos::ErrorCode lockAnswer(int held);
  // Lets go of the own lock this program holds of the open file, if any.
  void letGoOfOwnLock(int oldFile);
  // What refuses the deletion of a resolved entry of that DOS form (ok when
  // nothing does).
  dos::ErrorCode deletionRefusal(const Resolved& where, const std::string* form);
  // The deletion of a resolved entry, its refusals first.
  dos::Deletion removeResolved(const Resolved& where, const std::string* form,
                               const BeforeUnlink& beforeUnlink);
  // Whether another entry answers to the form once the resolved one is
  // gone; where that cannot be told, the refusal says why.
  dos::StillAnswers twinOf(const Resolved& where, const std::string& form);
  dos::Handle addHandle(int fd, std::string hostPath,
                        std::optional<TrustedEntry> place = std::nullopt);
  // The entry a resolved path names, reached by the trusted walk from the
  // folder the view holds (its folder the caller's to close).
  static std::optional<TrustedEntry> trustedEntryOf(const Resolved& where);
  // Closes what the handle holds besides its file.
  static void letGoOfPlace(OpenHandle& handle);
  std::string companionInterpreter() const;

  DosView view_;
  std::unique_ptr<TerminalDisplay> display_;
  std::vector<OpenHandle> handles_;
  std::vector<int> held_;  // the files whose own locks this program holds until it ends
  // The old files that replacements left beside the new ones, until no
  // record needs them.
  std::vector<OldFileBeside> oldFilesBeside_;
  int lineEndWaitLeftMs_ = lateWritersWaitMs;  // what is left of the waits for a line's end
  RunLocks locks_;  // what this program holds for itself alone until it ends
  std::uint8_t extendedError_ = 0;
  std::string refusal_;
  std::uint8_t childReturnCode_ = 0;
  Resolved named_;  // the last name deleteNamed resolved: its room is used again
  bool breakChecking_ = true;
  bool userIgnoresInterrupt_ = false;
  dos::CriticalErrorHandler criticalError_ = nullptr;
  dos::FaultHandler overflow_ = nullptr;
};

}  // namespace quorin::host
