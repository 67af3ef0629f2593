// The DOS layer's test double: the real host implementation working on a
// scratch folder, with spies on its calls, a fixed clock, a chosen version
// and memory, the standard output and the keyboard in memory, and failures
// injected on demand.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/host/host_dos.h"

namespace quorin::testing {

// What the double's terminate throws: the process end, made observable.
struct ProcessEnded {
  int status;
};

enum class Operation { create, open, close, read, write, remove, find, execute };

struct InjectedFailure {
  Operation operation;
  std::string pathPart;  // the failure applies to full paths holding this text
  dos::ErrorCode code = dos::ErrorCode::accessDenied;
  std::optional<int> hostError;        // an errno, through the host's answer table
  std::optional<std::size_t> shortAt;  // a write that takes only this many bytes in all
  std::uint8_t extendedError = 0;
};

class SpiedHost : public host::HostDos {
 public:
  explicit SpiedHost(const std::filesystem::path& workingDirectory);

  dos::Version versionAnswer{3, 30};
  dos::Date today{1991, 3, 21};
  dos::Time now{14, 3, 27, 0};
  std::deque<dos::MemoryAnswer> memoryAnswers;  // one per resize; none left: done
  bool standardOutputIsConsole = true;
  bool standardInputIsConsole = true;
  std::vector<std::string> environmentEntries;
  std::deque<std::uint8_t> keys;
  std::vector<InjectedFailure> failures;

  std::string standardOutput;    // everything that went to standard output
  std::string standardError;     // and to standard error
  std::vector<std::string> log;  // the calls whose order matters
  std::vector<std::string> executed;
  std::function<void(const std::string&)> beforeDelete;  // called with the full path

  // Delivers a processor fault to the handler in place for it.
  void raiseFault(dos::Fault fault);
  dos::FaultHandler handlerFor(dos::Fault fault) const;

  dos::Version version() override { return versionAnswer; }
  dos::Date date() override { return today; }
  dos::Time time() override { return now; }
  dos::DateTime dateTime() override { return {today, now}; }
  [[noreturn]] void terminate(int exitCode) override;
  std::vector<std::string> environment() override { return environmentEntries; }

  dos::Result<dos::Handle> create(const std::string& fullPath, dos::FinalLink finalLink,
                                  dos::Existing existing) override;
  dos::Result<dos::Handle> open(const std::string& fullPath, dos::Access access) override;
  dos::ErrorCode close(dos::Handle handle) override;
  dos::Result<std::size_t> read(dos::Handle handle, std::span<std::uint8_t> buffer) override;
  dos::Result<std::size_t> write(dos::Handle handle, std::span<const std::uint8_t> bytes) override;
  dos::DeviceInfo deviceInfo(dos::Handle handle) override;
  std::uint8_t extendedError() override;
  dos::ErrorCode findFirst(const std::string& fullPattern, std::uint8_t attributes,
                           dos::SearchBuffer& search) override;
  dos::ErrorCode deleteFile(const std::string& fullPath) override;
  dos::Deletion deleteNamed(std::string_view fullPath, const BeforeUnlink& beforeUnlink) override;
  dos::MemoryAnswer resizeMemory(std::uint32_t paragraphs) override;
  dos::ErrorCode execute(const dos::Program& program, const std::string& commandTail) override;
  void consoleOutput(std::uint8_t byte) override;
  void flushKeyboard() override;
  std::uint8_t waitKey() override;
  void pause(int milliseconds) override;
  void setBreakChecking(bool on) override;
  dos::FaultHandler setFaultHandler(dos::Fault fault, dos::FaultHandler handler) override;
  dos::CriticalErrorHandler setCriticalErrorHandler(dos::CriticalErrorHandler handler) override;
  void setCursorShape(const dos::CursorShape& shape) override;

 private:
  // The failure injected for this call, if any; a host error goes through
  // the host's own answer table (and its critical errors).
  std::optional<dos::ErrorCode> injected(Operation operation, const std::string& fullPath);

  std::map<dos::Handle, std::string> pathOf_;
  std::map<dos::Handle, std::size_t> written_;
  std::optional<std::uint8_t> extended_;
  dos::FaultHandler divide_ = nullptr;
  dos::FaultHandler overflow_ = nullptr;
};

// A scratch directory under /tmp whose name has a DOS form.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  void makeReadOnly(const std::string& name) const;
  // The DOS form of the scratch directory, e.g. C:\TMP\QT1A2B3C.
  std::string dosPath() const;

 private:
  std::filesystem::path path_;
};

// The number of the run-time error a call raises, or 0.
template <typename Call>
int raised(Call call) {
  try {
    call();
  } catch (const RaisedError& error) {
    return error.number ? static_cast<int>(*error.number) : 0;
  }
  return 0;
}

// The services bound to a double in a scratch directory, for calling them
// one by one; what they raise comes back as a RaisedError.
struct ServiceTest : ::testing::Test {
  Scratch scratch;
  SpiedHost dos{scratch.path()};
  dos::Binding bound{dos};  // for the test's life alone
  ServiceTest();
  ~ServiceTest() override;
};

struct RunResult {
  int status;
  std::string output;
};

// Runs the whole program in-process against the double: start-up, the body
// (the run by default), the end.
RunResult runInProcess(SpiedHost& dos, const std::function<void()>& body);
RunResult runQuorin(SpiedHost& dos);

}  // namespace quorin::testing
