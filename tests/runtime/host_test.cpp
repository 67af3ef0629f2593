/*
 * Runs the DOS file services against real folders and checks that host file names, attributes,
 * errors, times and signals come out as a DOS program expects. The fixture tests write files under
 * mixed-case host names into a scratch folder, then reach them through DOS paths, either by
 * opening them or by a pattern search. Failures are compared as run-time error numbers, where 0
 * means that nothing was raised. The remaining tests call the name map, folder facts, local time
 * and error table directly, or build their own host. Tests that change process-wide state, such as
 * the time zone, put it back at the end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <tuple>

#include "runtime/dos/dos_name.h"
#include "runtime/files.h"
#include "runtime/host/folder_facts.h"
#include "runtime/host/host_answers.h"
#include "runtime/host/host_dos.h"
#include "runtime/host/local_time.h"
#include "runtime/host/name_map.h"
#include "spied_host.h"

namespace quorin {
namespace {

using testing::raised;
using HostView = testing::ServiceTest;

// Uses file number 1, so that number must be free on entry, and it is free again after a
// successful read. An error from the open leaves here before anything is read, which lets callers
// wrap this in a check for an error number. The line is copied into a string because the view
// belongs to a local text.
std::string readFirstLine(std::string_view path) {
  openFile("I", 1, path);
  Text line;
  readLine(1, line);
  closeFile(1);
  return std::string(line.view());
}

// Erasing while inserting mixes removals with growth, so a lookup that stops early at a removed
// slot, or an entry lost when the map grows, shows up as a missing name.
TEST(NameMap, FindsEveryNameLeftAfterRemovalsAndGrowth) {
  host::NameMap names;
  const auto form = [](int i) { return "G" + std::to_string(i) + ".GAM"; };
  for (int i = 0; i < 3000; ++i) {
    EXPECT_TRUE(names.tryEmplace(form(i), "g" + std::to_string(i)).second);
    // The erased index never exceeds i and never repeats: i = 0, 3, 6, 9 removes 0, 1, 3, 4. The
    // name is therefore present each time and the lookup has an entry to hand to erase.
    if (i % 3 == 0) names.erase(names.find(form(i / 2)));  // removed while it grows
  }
  // The highest index removed is 2997 / 2 = 1498, so 2999 is still held and the second insertion
  // must be turned down. The loop below then finds \"g2999\", not \"other\".
  EXPECT_FALSE(names.tryEmplace(form(2999), "other").second);  // the first host name stays
  std::set<int> removed;
  for (int i = 0; i < 3000; i += 3) removed.insert(i / 2);
  for (int i = 0; i < 3000; ++i) {
    const host::NameMap::Entry* found = names.find(form(i));
    ASSERT_EQ(found == nullptr, removed.contains(i)) << i;
    if (found != nullptr) {
      EXPECT_EQ(found->host, "g" + std::to_string(i));
    }
  }
  EXPECT_EQ(names.size(), 3000 - removed.size());
}

// Both sides are brought to the DOS form before they are compared, so case does not matter. A name
// of twelve characters without a dot gets one after the eighth and keeps three more: longgamename
// answers to LONGGAME.NAM.
TEST_F(HostView, NamesMatchThroughTheirDosForm) {
  scratch.write("games/ab011591.gam", "lower\r\n");
  scratch.write("games/longgamename", "long\r\n");
  scratch.write("games/.hidden", "hidden\r\n");
  EXPECT_EQ(readFirstLine("GAMES\\AB011591.GAM"), "lower");
  EXPECT_EQ(readFirstLine("games/Ab011591.Gam"), "lower");
  EXPECT_EQ(readFirstLine("GAMES\\LONGGAME.NAM"), "long");
  // The two refusals differ. A path part that starts with a dot is a bad name (64), whereas HIDDEN
  // is a good name that no file has (53), because .hidden has no DOS form and is not offered under
  // another one.
  EXPECT_EQ(raised([] { openFile("I", 1, "GAMES\\.HIDDEN"); }), 64);
  EXPECT_EQ(raised([] { openFile("I", 1, "GAMES\\HIDDEN"); }), 53);
}

// Three folders share the DOS form GAMES. Upper-case letters come before lower-case ones in byte
// order, so once the exact GAMES is gone, Games (second byte 0x61 after a capital G) is ahead of
// games.
TEST_F(HostView, AnExactNameWinsElseTheFirstInByteOrder) {
  scratch.write("Games/x.txt", "second\r\n");
  scratch.write("games/x.txt", "third\r\n");
  scratch.write("GAMES/x.txt", "exact\r\n");
  EXPECT_EQ(readFirstLine("GAMES\\X.TXT"), "exact");
  std::filesystem::remove_all(scratch / "GAMES");
  EXPECT_EQ(readFirstLine("GAMES\\X.TXT"), "second");
}

// A pattern lists each DOS form once, by the name that wins it, whether
// the folder's names were read into a map before or not.
TEST_F(HostView, APatternListsEachFormByTheNameThatWinsIt) {
  // Each file has its own size, so the size in a listing tells which host name was chosen. For
  // CD.GAM the expected size is 5, that of Cd.gam, since C sorts before c.
  const std::pair<std::string, std::size_t> files[] = {
      {"AB.GAM", 1},       {"ab.gam", 2},           {"Ab.gam", 3},   {"cd.gam", 4},
      {"Cd.gam", 5},       {"EF 1.GAM", 6},         {"ef 1.gam", 7}, {"longname.gamx", 8},
      {"SAVEGAME.GAM", 9}, {"savegame.gambit", 10}, {"x.txt", 11},
  };
  for (const auto& [name, size] : files) scratch.write("games/" + name, std::string(size, 'x'));
  // Searches afresh on each call, so the same check can be made before and after the folder's
  // names have been looked up. A search that fails gives an empty list, which cannot equal the
  // expected one.
  const auto listed = [this] {
    dos::SearchBuffer search;
    std::vector<std::pair<std::string, std::uint64_t>> out;
    if (dos.findFirst(normaliseDosPath("GAMES\\*.GAM", dos).fullPath, 0, search) ==
        dos::ErrorCode::ok) {
      for (const dos::DirectoryEntry& entry : search.matches)
        out.emplace_back(entry.name, entry.size);
    }
    return out;
  };
  const std::vector<std::pair<std::string, std::uint64_t>> expected{
      {"AB.GAM", 1}, {"CD.GAM", 5}, {"EF 1.GAM", 6}, {"SAVEGAME.GAM", 9}};
  EXPECT_EQ(listed(), expected);
  EXPECT_EQ(raised([] { openFile("I", 1, "GAMES\\NONE.TXT"); }), 53);  // reads the names in
  EXPECT_EQ(listed(), expected);
}

// Opening in lower case must leave a file under the upper-case DOS name on the host. The second
// half guards against stale lookups: a file added behind the runtime's back has to be found by the
// next open.
TEST_F(HostView, CreatedFilesAreNamedAsWrittenAndSeenAtOnce) {
  openFile("O", 1, "quorin.log");
  closeFile(1);
  EXPECT_TRUE(scratch.exists("QUORIN.LOG"));
  scratch.write("later.txt", "x\r\n");  // made by another program after a lookup
  EXPECT_EQ(readFirstLine("LATER.TXT"), "x");
}

// Root may write to a file whatever its permission bits say, so the host's own open cannot be
// relied on to refuse. Output and append must both give 75, while reading still works.
TEST_F(HostView, ReadOnlyIsRefusedForWritingEvenToRoot) {
  scratch.write("RO.TXT", "x");
  scratch.makeReadOnly("RO.TXT");
  EXPECT_EQ(raised([] { openFile("O", 1, "RO.TXT"); }), 75);
  EXPECT_EQ(raised([] { openFile("A", 1, "RO.TXT"); }), 75);
  EXPECT_EQ(raised([] { openFile("I", 1, "RO.TXT"); }), 0);
}

// What was learnt about a folder may not outlive it. After the removal the error is 76, for the
// path, and not 53, for the file; a new folder with different case must then be picked up under
// the same DOS name.
TEST_F(HostView, AFolderThatGoesAwayAfterItWasFoundIsAMissingPath) {
  scratch.write("sub/x.txt", "first\r\n");
  EXPECT_EQ(readFirstLine("SUB\\X.TXT"), "first");
  std::filesystem::remove_all(scratch / "sub");
  EXPECT_EQ(raised([] { openFile("I", 1, "SUB\\X.TXT"); }), 76);
  scratch.write("Sub/x.txt", "second\r\n");  // another folder of the same DOS name
  EXPECT_EQ(readFirstLine("SUB\\X.TXT"), "second");
}

// The name exists, so this is an access error (75) and not a missing file (53).
TEST_F(HostView, ADirectoryIsNoFile) {
  std::filesystem::create_directory(scratch / "SUB");
  EXPECT_EQ(raised([] { openFile("I", 1, "SUB"); }), 75);
}

// A folder large enough to be shared out among threads: every entry keeps
// its own facts, in byte order of the names, links followed.
TEST_F(HostView, ALargeFolderListsEachEntryWithItsOwnFacts) {
  constexpr int count = 5000;
  // Pads the number to five digits, so 42 becomes F00042.DAT and byte order equals numeric order.
  // That is what lets the loop below use the index as the expected position.
  const auto nameOf = [](int i) {
    const std::string digits = std::to_string(i);
    std::string name = "F";
    return name.append(5 - digits.size(), '0').append(digits).append(".DAT");
  };
  // Neighbouring files differ in size, so facts handed to the wrong entry are noticed. File 4321
  // is also the single read-only one.
  for (int i = 0; i < count; ++i) scratch.write("big/" + nameOf(i), std::string(i % 97, 'x'));
  scratch.makeReadOnly("big/" + nameOf(4321));
  // The link's target is relative to the folder it stands in. Its entry must show the size of file
  // 7, which is 7 bytes, and it sorts last because L follows F.
  std::filesystem::create_symlink(nameOf(7), scratch / "big" / "L.DAT");
  dos::SearchBuffer search;
  ASSERT_EQ(dos.findFirst(normaliseDosPath("BIG\\*.DAT", dos).fullPath, 0, search),
            dos::ErrorCode::ok);
  ASSERT_EQ(search.matches.size(), count + 1u);
  for (int i = 0; i < count; ++i) {
    const dos::DirectoryEntry& entry = search.matches[static_cast<std::size_t>(i)];
    ASSERT_EQ(entry.name, nameOf(i));
    EXPECT_EQ(entry.size, static_cast<std::uint64_t>(i % 97)) << entry.name;
    EXPECT_EQ((entry.attributes & dos::attribute::readOnly) != 0, i == 4321) << entry.name;
  }
  EXPECT_EQ(search.matches.back().name, "L.DAT");
  EXPECT_EQ(search.matches.back().size, 7u);
}

// Names of every first byte a plain name may begin with, of every length,
// some alike in their first eight: listed in byte order of the whole name.
TEST_F(HostView, AFolderOfManyNamesListsThemInByteOrder) {
  constexpr std::string_view bytes = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_-~!#$&@";
  // The fixed seed gives the same names on every run, so a failure can be repeated.
  std::mt19937 random(7);
  const auto byte = [&] { return bytes[random() % bytes.size()]; };
  std::set<std::string> names;
  // The set drops duplicates and keeps the names in byte order, which makes it the expected
  // listing as well. One turn can add two names, so the final count may be 701.
  while (names.size() < 700) {
    std::string base(1 + random() % 8, ' ');
    for (char& c : base) c = byte();
    names.insert(base + ".GAM");
    if (base.size() == 8) names.insert(base + ".G" + byte());  // the same first eight
  }
  for (const std::string& name : names) scratch.write("many/" + name, "");
  dos::SearchBuffer search;
  ASSERT_EQ(dos.findFirst(normaliseDosPath("MANY\\*.*", dos).fullPath, 0, search),
            dos::ErrorCode::ok);
  std::vector<std::string> listed;
  for (const dos::DirectoryEntry& entry : search.matches) listed.push_back(entry.name);
  EXPECT_EQ(listed, std::vector<std::string>(names.begin(), names.end()));
}

// Shared out in small shares, as a large folder is among its threads: every
// entry still gets its own facts, the stretches between the threads too.
TEST(FolderFacts, EveryEntryKeepsItsOwnFactsHoweverTheyAreShared) {
  testing::Scratch scratch;
  std::vector<std::string> names;
  for (int i = 0; i < 101; ++i) {
    names.push_back("f" + std::to_string(i));
    scratch.write(names.back(), std::string(static_cast<std::size_t>(i), 'x'));
  }
  // The last name has no file. Its entry must still be there, marked as not seen, so that results
  // stay in step with the names.
  names.push_back("missing");
  // A descriptor opened with O_PATH cannot be read from, but it serves as the base from which
  // names are resolved.
  const int folder = ::open(scratch.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // For 102 names, 1 is the smallest share, 40 leaves an uneven rest of 22, and 4096 is more than
  // the whole list.
  for (const std::size_t share : {1u, 8u, 40u, 4096u}) {
    const std::vector<host::EntryFacts> facts = host::factsOfNames(
        folder, names.size(), [&names](std::size_t i) -> const std::string& { return names[i]; },
        share);
    ASSERT_EQ(facts.size(), names.size());
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      EXPECT_TRUE(facts[i].seen) << share << " " << names[i];
      EXPECT_EQ(facts[i].size, static_cast<off_t>(i)) << share << " " << names[i];
    }
    EXPECT_FALSE(facts.back().seen) << share;
  }
  ::close(folder);
}

// Local time by days: the same as the host's own conversion, also on and
// around days whose offset changes (by an hour, by half an hour) and in
// zones whose offset is not whole hours.
TEST(HostLocalTime, IsTheHostsOwnConversionAcrossChangesOfOffset) {
  const char* const before = std::getenv("TZ");
  // Copied at once, because setting TZ below may invalidate the pointer that getenv returned.
  // Afterwards the pointer is only compared with null.
  const std::string saved = before != nullptr ? before : "";
  std::mt19937_64 random(11);
  for (const char* zone :
       {"UTC0", "Europe/Berlin", "Australia/Lord_Howe", "America/St_Johns", "Asia/Kathmandu"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    // Made anew for each zone, after tzset, so nothing it worked out for one zone can carry over
    // to the next.
    host::LocalTime local;
    std::vector<std::time_t> times;
    // A step of 6301 seconds visits each day 13 or 14 times and shifts by one second against the
    // quarter hours. The random times that follow jump back and forth between days.
    for (std::time_t t = 1'700'000'000; t < 1'800'000'000; t += 7 * 900 + 1) times.push_back(t);
    for (int i = 0; i < 20000; ++i)
      times.push_back(static_cast<std::time_t>(random() % 4'000'000'000));
    for (const std::time_t t : times) {
      std::tm expected{};
      ::localtime_r(&t, &expected);
      const std::tm& got = local.of(t);
      ASSERT_EQ(std::tie(got.tm_year, got.tm_mon, got.tm_mday, got.tm_hour, got.tm_min, got.tm_sec,
                         got.tm_gmtoff),
                std::tie(expected.tm_year, expected.tm_mon, expected.tm_mday, expected.tm_hour,
                         expected.tm_min, expected.tm_sec, expected.tm_gmtoff))
          << zone << " at " << t;
    }
  }
  if (before != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// Going through the DOS form would lead to WORK, the exact match, and read \"exact\". The relative
// open must use the folder the host was started in.
TEST(HostDirectory, ARelativePathMeansTheRealWorkingDirectory) {
  testing::Scratch scratch;
  scratch.write("WORK/X.TXT", "exact\r\n");
  scratch.write("Work/X.TXT", "working\r\n");
  testing::SpiedHost dos(scratch / "Work");  // its DOS form is shared with WORK
  const auto result = testing::runInProcess(dos, [] {
    openFile("I", 1, "X.TXT");
    Text line;
    readLine(1, line);
    // The outcome is judged from the run's status, so a wrong line is turned into a run-time error
    // to make it count.
    if (line.view() != "working") raiseRunError(RunError::internalError);
  });
  EXPECT_EQ(result.status, 0) << result.output;
}

// The DOS code alone does not tell a device failure: EACCES and EROFS both give accessDenied, but
// only the second carries one.
TEST(HostAnswers, Table) {
  using dos::ErrorCode;
  const struct {
    int error;
    ErrorCode code;
    bool device;
  } cases[] = {
      {ENOENT, ErrorCode::fileNotFound, false}, {ENOTDIR, ErrorCode::pathNotFound, false},
      {EACCES, ErrorCode::accessDenied, false}, {EISDIR, ErrorCode::accessDenied, false},
      {EMFILE, ErrorCode::noHandle, false},     {EROFS, ErrorCode::accessDenied, true},
      {EIO, ErrorCode::accessDenied, true},     {EXDEV, ErrorCode::invalidFunction, false},
  };
  for (const auto& c : cases) {
    const host::HostAnswer answer = host::answerFor(c.error);
    EXPECT_EQ(answer.code, c.code) << c.error;
    EXPECT_EQ(answer.deviceFailure.has_value(), c.device) << c.error;
  }
  EXPECT_TRUE(host::isShortWrite(ENOSPC));
  EXPECT_TRUE(host::isShortWrite(EDQUOT));
  EXPECT_TRUE(host::isShortWrite(EFBIG));
  EXPECT_FALSE(host::isShortWrite(EIO));
}

TEST(HostSignals, ADivideFaultReachesTheInstalledHandler) {
  testing::Scratch scratch;
  host::HostOptions options;
  options.workingDirectory = scratch.path().string();
  options.useTerminal = false;
  host::HostDos dos(options);
  dos.setFaultHandler(dos::Fault::divide, [] { raiseRunError(RunError::divisionByZero); });
  // A real division by zero (operands the compiler cannot see through)
  // traps, and the error is raised where the code was started.
  volatile int one = 1;
  volatile int zero = 0;
  volatile int quotient = 0;
  EXPECT_EQ(raised([&] { dos.runWithDivideFaults([&] { quotient = one / zero; }); }), 11);
  // The error leaves the code before the assignment is done, so the old value stands.
  EXPECT_EQ(quotient, 0);
  // Code run so afterwards runs as ever.
  dos.runWithDivideFaults([&] { quotient = one / one; });
  EXPECT_EQ(quotient, 1);
  dos.setFaultHandler(dos::Fault::divide, nullptr);
}

TEST(HostDirectory, WorkingDirectoryInDosForm) {
  testing::Scratch scratch;
  std::filesystem::create_directories(scratch / "long-folder-name.d");
  std::filesystem::create_directories(scratch / "Sub");
  const auto currentOf = [&](const std::string& sub) {
    host::HostOptions options;
    options.workingDirectory = (scratch / sub).string();
    options.useTerminal = false;
    host::HostDos dos(options);
    const std::optional<std::string_view> current = dos.currentDirectory(2);
    // The view may point into the host object, which is destroyed on return, so the text is copied
    // out.
    return current ? std::optional<std::string>(*current) : std::nullopt;
  };
  // Drive 2 is C:, and the result has no leading \"C:\\\", hence the three characters cut off. A
  // folder whose name has no DOS form makes the whole directory unavailable, not shortened.
  EXPECT_EQ(currentOf("Sub"), scratch.dosPath().substr(3) + "\\SUB");
  EXPECT_EQ(currentOf("long-folder-name.d"), std::nullopt);
}

}  // namespace
}  // namespace quorin
