/*
 * Checks how an error becomes report text, an exit status and an orderly end of the process. The
 * table tests call the formatting and mapping functions directly; the others hand a spied host and
 * a body to runInProcess, then read the status, the output and the host's log of calls. Injected
 * failures, version answers and queued keys steer the host before the run starts. Tests that run
 * several processes give each one its own host, so that logs and injected failures do not carry
 * over.
 */
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "runtime/call_site.h"
#include "runtime/files.h"
#include "runtime/text.h"
#include "spied_host.h"

namespace quorin {
namespace {

using testing::runInProcess;
using testing::Scratch;
using testing::SpiedHost;

// Compared with the end of the output, so nothing may be written after the prompt.
constexpr std::string_view prompt = "\r\nHit any key to return to system\r\n";

TEST(ErrorReport, BytesForNumbersConditionsAndFaults) {
  struct Case {
    RaisedError error;
    std::string expected;
  };
  // Takes a plain int so that the table can also hold numbers without a message of their own. The
  // site prints as two 16-bit halves, high half first: 0x0A3C05D0 becomes 0A3C:05D0, and 0x1234
  // becomes 0000:1234.
  const auto numbered = [](int number, std::uint32_t site) {
    RaisedError e;
    e.number = static_cast<RunError>(number);
    e.callSite = site;
    return e;
  };
  // The call site is set for both report classes, yet only the run-time report prints it, as
  // 0001:0002. The start-up report leaves the location out.
  const auto condition = [](FatalCondition c, ReportClass reportClass) {
    RaisedError e;
    e.condition = c;
    e.reportClass = reportClass;
    e.callSite = 0x00010002;
    return e;
  };
  // Has no number or condition: the lowest class takes its text from the fault alone and names no
  // module or address.
  RaisedError fault;
  fault.reportClass = ReportClass::lowest;
  fault.fault = LowestFault::integerDivideByZero;
  const Case cases[] = {
      {numbered(53, 0x0A3C05D0), "\r\nFile not found in module QUORIN   at address 0A3C:05D0\r\n"},
      {numbered(62, 0), "\r\nInput past end of file in module QUORIN   at address 0000:0000\r\n"},
      {numbered(5, 0xFFFFFFFF),
       "\r\nIllegal function call in module QUORIN   at address FFFF:FFFF\r\n"},
      {numbered(1, 0x1234), "\r\nUnprintable error in module QUORIN   at address 0000:1234\r\n"},
      {numbered(77, 0x1234), "\r\nUnprintable error in module QUORIN   at address 0000:1234\r\n"},
      {numbered(254, 0x1234), "\r\nUnprintable error in module QUORIN   at address 0000:1234\r\n"},
      {condition(FatalCondition::stringSpaceCorrupt, ReportClass::runTime),
       "\r\nString space corrupt in module QUORIN   at address 0001:0002\r\n"},
      {condition(FatalCondition::requiresDos210, ReportClass::startUp),
       "\r\nRequires DOS 2.10 or later\r\n"},
      {fault, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(reportText(c.error), c.expected);
}

TEST(ErrorReport, MessageTableAndUnprintableNumbers) {
  EXPECT_EQ(errorMessage(static_cast<RunError>(75)), "Path/File access error");
  EXPECT_EQ(errorMessage(static_cast<RunError>(69)), "Communication-buffer overflow");
  EXPECT_EQ(errorMessage(static_cast<RunError>(255)), "Unprintable error");
  // Gaps between and beyond the known numbers, which must give the fallback text and not a
  // neighbour's message.
  for (const int number : {1, 3, 8, 12, 15, 21, 26, 41, 60, 65, 66, 77, 200, 254}) {
    EXPECT_EQ(errorMessage(static_cast<RunError>(number)), "Unprintable error") << number;
  }
}

// The scratch directory is declared before the host because members are built in that order and
// the host needs its path. The aliases of this struct give each group of tests a suite name of its
// own.
struct InScratch : ::testing::Test {
  Scratch scratch;
  SpiedHost dos{scratch.path()};
};

using StartUp = InScratch;

TEST_F(StartUp, DosOneEndsSilentlyAndTwoZeroFailsWithTheStartUpMessage) {
  dos.versionAnswer = {1, 25};
  // The body fails the test if it runs, so this checks that start-up ends the process before
  // reaching it.
  const auto silent = runInProcess(dos, [] { FAIL() << "the body ran"; });
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.output, "");

  SpiedHost older(scratch.path());
  older.versionAnswer = {2, 0};
  const auto failed = runInProcess(older, [] { FAIL() << "the body ran"; });
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.output, "\r\nRequires DOS 2.10 or later\r\n");  // no location, no prompt

  SpiedHost enough(scratch.path());
  enough.versionAnswer = {2, 10};
  static bool ran;
  // A static is initialised only once, so the flag is reset here for a test repeated in the same
  // process.
  ran = false;
  EXPECT_EQ(runInProcess(enough, [] { ran = true; }).status, 0);
  EXPECT_TRUE(ran);
}

TEST_F(StartUp, MemoryOutcomes) {
  const struct {
    dos::ErrorCode code;
    std::string report;
  } cases[] = {
      {dos::ErrorCode::notEnoughMemory, "\r\nOut of memory\r\n"},
      {dos::ErrorCode::arenaDamaged, "\r\nDOS memory-arena error\r\n"},
      {dos::ErrorCode::invalidFunction, "\r\nFar heap corrupt\r\n"},
  };
  for (const auto& c : cases) {
    SpiedHost machine(scratch.path());
    // The queued answer makes the memory request fail during start-up. Each code has its own
    // report, again without a location or prompt.
    machine.memoryAnswers.push_back({c.code, 0});
    const auto result = runInProcess(machine, [] { FAIL() << "the body ran"; });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, c.report);
  }
}

using EndSequence = InScratch;

TEST_F(EndSequence, NormalEndWritesNothingAndExitsZero) {
  const auto result = runInProcess(dos, [] {});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(std::count(dos.log.begin(), dos.log.end(), "wait key"), 0);
}

TEST_F(EndSequence, FilesCloseInTableOrderBeforeTheConsoleIsRestored) {
  const auto result = runInProcess(dos, [] {
    // Number 3 is opened first and must be closed first, so the closing order does not follow
    // ascending file numbers.
    openFile("O", 3, "THIRD.TXT");
    openFile("O", 1, "FIRST.TXT");
    writeText(3, "kept");
    raiseRunError(RunError::fileNotFound);
  });
  EXPECT_EQ(result.status, 1);
  // Gives an entry's position in the log. An entry that is absent gets the log's length, which is
  // greater than the position of any entry found.
  const auto at = [&](const std::string& entry) {
    return std::find(dos.log.begin(), dos.log.end(), entry) - dos.log.begin();
  };
  const std::string base = scratch.dosPath() + "\\";
  EXPECT_LT(at("close " + base + "THIRD.TXT"), at("close " + base + "FIRST.TXT"));
  EXPECT_LT(at("close " + base + "FIRST.TXT"), at("wait key"));
  EXPECT_EQ(scratch.read("THIRD.TXT"), "kept");  // written out by the end sequence
  EXPECT_TRUE(result.output.ends_with(prompt));
}

TEST_F(EndSequence, AFailedWriteOutAtTheEndIsReportedInTurnWithOnePrompt) {
  // The write to DATA.TXT takes zero bytes. The text waits in the buffer, so the failure comes
  // only when the end sequence writes it out, after the error raised by midText.
  dos.failures.push_back({testing::Operation::write, "DATA.TXT", {}, {}, std::size_t{0}, 0});
  const auto result = runInProcess(dos, [] {
    openFile("O", 1, "DATA.TXT");
    openFile("A", 2, "LOG.TXT");
    writeText(1, "lost");
    writeText(2, "kept");
    // A start position of 0 raises the illegal function call that begins the end sequence.
    midText("", 0, 1);
  });
  EXPECT_EQ(result.status, 1);
  const auto first = result.output.find("Illegal function call in module");
  const auto second = result.output.find("Disk full in module");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_TRUE(result.output.ends_with(prompt));
  // The first and last occurrence are the same, so the prompt appears exactly once although two
  // errors are reported.
  EXPECT_EQ(result.output.find("Hit any key"), result.output.rfind("Hit any key"));
  // The second file is still written out after the first one failed.
  EXPECT_EQ(scratch.read("LOG.TXT"), "kept");
}

TEST_F(EndSequence, NoKeyPromptWhenStandardInputOrOutputIsRedirected) {
  for (const bool outputRedirected : {true, false}) {
    SpiedHost machine(scratch.path());
    machine.standardOutputIsConsole = !outputRedirected;
    // Exactly one of the two streams is redirected in each pass, so either alone must be enough to
    // drop the prompt. The report itself is still written.
    machine.standardInputIsConsole = outputRedirected;
    const auto result = runInProcess(machine, [] { raiseRunError(RunError::fileNotFound); });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output.find("Hit any key"), std::string::npos);
    EXPECT_NE(result.output.find("File not found in module QUORIN   at address "),
              std::string::npos);
  }
}

TEST_F(EndSequence, KeysTypedBeforeThePauseEndsAreDropped) {
  // These keys are waiting before the error is raised. The flush falls between the pause and the
  // wait, so they cannot answer the prompt.
  dos.keys = {'x', 'y'};
  runInProcess(dos, [] { raiseRunError(RunError::fileNotFound); });
  const auto at = [&](const std::string& entry) {
    return std::find(dos.log.begin(), dos.log.end(), entry) - dos.log.begin();
  };
  EXPECT_LT(at("pause"), at("flush keyboard"));
  EXPECT_LT(at("flush keyboard"), at("wait key"));
  EXPECT_TRUE(dos.keys.empty());
}

using Faults = InScratch;

TEST_F(Faults, DivideBeforeStartUpIsOfTheLowestLayer) {
  struct EarlyFault : SpiedHost {
    using SpiedHost::SpiedHost;
    // Raises the fault while start-up is asking for the version. The same fault raised from a body
    // is reported as a numbered error with status 1; here it gives the R6003 text and status 255.
    dos::Version version() override {
      raiseFault(dos::Fault::divide);
      return {3, 30};
    }
  } machine(scratch.path());
  const auto result = runInProcess(machine, [] {});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.output, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
}

// Lets the bodies below reach the current host without a capture. It must be pointed at the new
// host before each run.
SpiedHost* faultingDos = nullptr;

// A real division by zero anywhere in the run: the report and the end
// sequence, as for any run-time error, with either compiler.
TEST_F(Faults, ARealDivisionByZeroInTheRunEndsItWithErrorEleven) {
  // Volatile keeps the compiler from working out the division in advance or removing it, so the
  // processor really divides by zero at run time.
  static volatile int one = 1;
  static volatile int zero = 0;
  static volatile int quotient = 0;
  const auto result = runInProcess(dos, [] { quotient = one / zero; });
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("\r\nDivision by zero in module"), std::string::npos)
      << result.output;
  EXPECT_EQ(quotient, 0);  // the division never finished
}

TEST_F(Faults, ProcessorFaultsDuringTheRun) {
  faultingDos = &dos;
  auto divide = runInProcess(dos, [] { faultingDos->raiseFault(dos::Fault::divide); });
  EXPECT_NE(divide.output.find("\r\nDivision by zero in module"), std::string::npos);

  SpiedHost own(scratch.path());
  faultingDos = &own;
  auto overflow = runInProcess(own, [] { faultingDos->raiseFault(dos::Fault::overflow); });
  EXPECT_NE(overflow.output.find("\r\nOverflow in module"), std::string::npos);

  SpiedHost inside(scratch.path());
  faultingDos = &inside;
  auto inService = runInProcess(inside, [] {
    // Marks the body as a service. The same overflow that is reported as Overflow in the body's
    // own code becomes an illegal function call inside a service.
    QUORIN_SERVICE_ENTRY;
    faultingDos->raiseFault(dos::Fault::overflow);
  });
  EXPECT_NE(inService.output.find("\r\nIllegal function call in module"), std::string::npos);
}

TEST_F(Faults, CriticalErrorsBecomeNumbers) {
  using dos::DeviceFailure;
  // Several rows differ in one input only. A lock violation gives 70 under major version 3 but 57
  // under 2, where the extended code is not used; a drive that is not ready gives 71, a character
  // device 24.
  const struct {
    DeviceFailure failure;
    bool device;
    int major;
    std::uint8_t extended;
    int number;
  } cases[] = {
      {DeviceFailure::other, false, 3, dos::extended::sharingViolation, 70},
      {DeviceFailure::other, false, 3, dos::extended::lockViolation, 70},
      {DeviceFailure::other, false, 2, dos::extended::lockViolation, 57},
      {DeviceFailure::writeProtected, false, 3, 0, 70},
      {DeviceFailure::invalidUnit, false, 3, 0, 68},
      {DeviceFailure::outOfPaper, true, 3, 0, 27},
      {DeviceFailure::writeFault, false, 3, 0, 25},
      {DeviceFailure::notReady, true, 3, 0, 24},
      {DeviceFailure::notReady, false, 3, 0, 71},
      {DeviceFailure::mediaUnknown, false, 3, 0, 72},
      {DeviceFailure::other, false, 3, 0, 57},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(deviceFailureError({c.failure, c.device}, c.major, c.extended)),
              c.number);
  }
}

TEST_F(Faults, HostDeviceFailuresDuringAnOpenDropTheFile) {
  dos.failures.push_back({testing::Operation::create, "QUORIN.LOG", {}, EROFS, {}, 0});
  const auto readOnlyDisk = runInProcess(dos, [] { openFile("a", 2, "QUORIN.LOG"); });
  EXPECT_EQ(readOnlyDisk.status, 1);
  EXPECT_NE(readOnlyDisk.output.find("\r\nPermission denied in module"), std::string::npos);

  SpiedHost failing(scratch.path());
  // The write fails with a host I/O error. The single byte stays in the buffer until closeFile,
  // which therefore raises the error.
  failing.failures.push_back({testing::Operation::write, "DATA.TXT", {}, EIO, {}, 0});
  const auto ioError = runInProcess(failing, [] {
    openFile("O", 1, "DATA.TXT");
    writeText(1, "x");
    closeFile(1);
  });
  EXPECT_NE(ioError.output.find("\r\nDevice fault in module"), std::string::npos);
  // One report only: the failed close has dropped the file, so the end sequence does not try to
  // write it again.
  EXPECT_EQ(ioError.output.find("Device fault"), ioError.output.rfind("Device fault"));
}

using CallSite = InScratch;

std::string addressIn(const std::string& report) {
  // The text searched for is 12 characters long and the address 9, such as 0A3C:05D0. A report
  // without an address gives an empty string.
  const auto at = report.find(" at address ");
  return at == std::string::npos ? std::string() : report.substr(at + 12, 9);
}

// Without inlining, the call in each of these two functions stays at one place of its own, whoever
// calls the function.
[[gnu::noinline]] void failHere() {
  midText("", 0, 1);
}
[[gnu::noinline]] void failThere() {
  midText("", 0, 1);
}

TEST_F(CallSite, SamePlaceSameAddressOtherPlaceOtherAddress) {
  const std::string first = addressIn(runInProcess(dos, failHere).output);
  SpiedHost again(scratch.path());
  const std::string second = addressIn(runInProcess(again, failHere).output);
  SpiedHost other(scratch.path());
  const std::string elsewhere = addressIn(runInProcess(other, failThere).output);
  // Checked first, because two reports without an address would give equal empty strings and pass
  // the comparison.
  ASSERT_EQ(first.size(), 9u);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, elsewhere);
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF:"), std::string::npos);
}

TEST_F(CallSite, NamesTheOutermostServiceCall) {
  // openFile calls normalisePath, which raises 64; the site is openFile's.
  const std::string viaOpen = addressIn(runInProcess(dos, [] { openFile("I", 1, "A\"B"); }).output);
  SpiedHost direct(scratch.path());
  // The quote in the path makes normalisePath fail in both runs, once beneath openFile and once
  // called straight from the body.
  const std::string viaNormalise =
      addressIn(runInProcess(direct, [] { normalisePath("A\"B"); }).output);
  EXPECT_NE(viaOpen, viaNormalise);
}

// What a failure names is what the services active then were working on:
// a file noted by a service that has returned is named by no later failure.
TEST_F(CallSite, AFailureNamesOnlyWhatItsOwnServicesNoted) {
  scratch.write("A.TXT", "x\r\n");
  // Catches the error inside the body, so the process goes on and one run can look at three
  // failures in turn.
  const auto subjectOf = [](const auto& call) {
    try {
      call();
    } catch (const RaisedError& error) {
      return error.subject.fullPath;
    }
    // Differs from an empty path, so a call that raises nothing cannot pass for a failure that
    // names no file.
    return std::string("(nothing raised)");
  };
  std::vector<std::string> named;
  runInProcess(dos, [&] {
    openFile("I", 1, "A.TXT");
    Text line;
    // Reads the file's only line and returns. The midText failure after it must not name A.TXT,
    // while the next readLine fails itself and must.
    readLine(1, line);
    named.push_back(subjectOf([] { midText("abc", 0, 1); }));
    named.push_back(subjectOf([&line] { readLine(1, line); }));  // past its end
    // Repeats the first check after a service that ended by raising, whose noted file must be
    // forgotten as well.
    named.push_back(subjectOf([] { midText("abc", 0, 1); }));
    closeFile(1);
  });
  ASSERT_EQ(named.size(), 3u);
  EXPECT_EQ(named[0], "");
  EXPECT_NE(named[1].find("A.TXT"), std::string::npos) << named[1];
  EXPECT_EQ(named[2], "");
}

}  // namespace
}  // namespace quorin
