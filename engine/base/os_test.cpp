/*
 * Checks the operating-system layer partly against fixed values (error codes, tick arithmetic,
 * locale ids, DOS dates) and partly against the running system. The clock, the machine name and
 * TMPDIR are shared by the whole process, so the tests that replace them put them back before they
 * end; otherwise later tests would see the fakes. File tests work in a scratch folder that the
 * fixture fills before each test. The event test uses a second thread to signal a waiting one.
 */
#include "engine/base/os.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "engine/base/engineerror.h"
#include "engine/base/testsupport.h"

namespace tolvan {
namespace {

TEST(OSLayer, ErrnoMapsToEngineCodes) {
  const struct {
    int Errno;
    uint16_t Code;
  } cases[] = {
      {ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012}, {EACCES, 11013},
      {EPERM, 11013},  {EEXIST, 11013},  {EBADF, 11014},  {ENOMEM, 11016}, {ENODEV, 11023},
      {EXDEV, 11025},  {EIO, 11047},     {ENOSPC, 11047}, {0, 11047},
  };
  // EIO, ENOSPC and 0 have no case of their own and take the default. Since 0 gives 11047 too, the
  // mapped code cannot tell success from an unknown error.
  for (const auto& c : cases) EXPECT_EQ(OSErrorToEngineError(c.Errno), c.Code) << c.Errno;
}

TEST(OSLayer, TicksElapsedAbsorbsOneWrap) {
  // 16 ticks up to the wrap and 16 after it: 0x10 - 0xFFFFFFF0 is 0x20 modulo 2^32.
  EXPECT_EQ(TicksElapsed(0xFFFFFFF0u, 0x10u), 0x20u);
  EXPECT_EQ(TicksElapsed(100, 250), 150u);
}

TEST(OSLayer, MachineNameAtMost15CharactersAndReplaceable) {
  EXPECT_LE(GetMachineName().size(), 15u);
  SetMachineNameSource([] { return std::string("PAYROLL-WORKSTATION-7"); });
  // The replacement has 21 characters, so this shows that the cut to 15 applies to a replaced name
  // too.
  EXPECT_EQ(GetMachineName(), "PAYROLL-WORKSTA");
  SetMachineNameSource(nullptr);
  EXPECT_LE(GetMachineName().size(), 15u);
}

TEST(OSLayer, UtcNowIsNearTheSystemClockAndReplaceable) {
  const double now = UtcNow();
  EXPECT_GT(now, 45000.0);  // after 2023
  SetUtcNowSource([] { return 45292.5; });
  EXPECT_EQ(UtcNow(), 45292.5);
  SetUtcNowSource(nullptr);
  // Equality is allowed because both readings may fall within the same millisecond.
  EXPECT_GE(UtcNow(), now);
}

// Local time is the UTC clock moved by the zone's offset at that moment, so
// a replaced clock moves it too; times no zone table covers stay UTC.
TEST(OSLayer, LocalNowFollowsTheUtcClock) {
  // Noon on 1 January 2024: (45292.5 - 25569) * 86400 gives 1704110400 seconds, well inside what
  // time_t holds.
  SetUtcNowSource([] { return 45292.5; });
  const double local = LocalNow();
  EXPECT_LE(std::fabs(local - 45292.5), 14.0 / 24);  // no zone is further away
  // Far beyond the 1e15 second bound, so LocalNow returns before casting to time_t and the value
  // comes back exactly.
  SetUtcNowSource([] { return 1e300; });
  EXPECT_EQ(LocalNow(), 1e300);
  SetUtcNowSource(nullptr);
}

TEST(OSLayer, TempFolderFollowsTMPDIR) {
  const char* old = std::getenv("TMPDIR");
  // Copied at once, because the setenv calls below may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/var/tmp/lumen", 1);
  EXPECT_EQ(GetOSTempFolder(), "/var/tmp/lumen/");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(GetOSTempFolder(), "/tmp/");
  // Too long to hold: not cut into the name of some other folder.
  setenv("TMPDIR", ("/var/tmp/" + std::string(250, 'x')).c_str(), 1);
  // 9 + 250 characters and the added '/' make 260, above the limit of 255.
  EXPECT_EQ(GetOSTempFolder(), "/tmp/");
  // An unset variable is unset again rather than left as an empty one.
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(OSLayer, GuidsAreBracedAndDistinct) {
  const std::string a = NewGuidText(), b = NewGuidText();
  // The fixed 4 and the [89AB] come from the masks on bytes 6 and 8: the first forces the high
  // half to 4, the second the top two bits to 10.
  const std::regex form(
      "\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
}

TEST(OSLayer, LocaleIdentifiers) {
  const uint32_t lang = MakeLanguageID(0x09, 0x02);  // English (UK)
  // 0x02 << 10 is 0x0800, joined with 0x09.
  EXPECT_EQ(lang, 0x0809u);
  EXPECT_EQ(PrimaryLanguageOf(lang), 0x09);
  EXPECT_EQ(SubLanguageOf(lang), 0x02);
  EXPECT_EQ(MakeLocaleID(0x0809, 1), 0x10809u);
}

// A fresh folder per test, holding names that differ in case, extension and a leading dot.
class OSFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder whose name matches "*.dat", so that the tests notice if folders pass for files.
    std::filesystem::create_directories(Dir / "sub.dat");
    for (const char* name : {"a.dat", "B.DAT", "c.idx", ".hidden.dat"})
      std::ofstream(Dir / name) << "x";
  }
  ScratchDir Scratch{"lumen_os"};
  // Must stay declared after Scratch: members are initialised in declaration order and this one
  // reads Scratch.
  const std::filesystem::path Dir = Scratch.Path();
};

TEST_F(OSFiles, StatusOfFilesFoldersAndMissingNames) {
  EXPECT_TRUE(FileExistsOS(Dir / "a.dat"));
  EXPECT_FALSE(FileExistsOS(Dir / "sub.dat"));
  EXPECT_FALSE(FileExistsOS(Dir / "none.dat"));
  EXPECT_EQ(FileReadOnlyState(Dir / "a.dat"), 0);
  // Cleared so that the ENOENT which SaveOSError reads below can only come from this call.
  errno = 0;
  EXPECT_EQ(FileReadOnlyState(Dir / "none.dat"), 255);
  EXPECT_EQ(SaveOSError(), TOLVAN_OSENOENT);
  // Drops the saved error, which this thread's next RaiseError would otherwise report.
  SetSavedOSError(0, 0);
}

TEST_F(OSFiles, DosDateTimeOfLastWriteKeepsToTheDosRange) {
  // Dos is the packed value expected. In the first row 2030 - 1980 gives year 50 and 30 seconds
  // are stored halved as 15; in the last, year 2200 becomes 127 (2107) and second 59 becomes 29.
  struct Case {
    int Year, Month, Day, Hour, Minute, Second;
    uint32_t Dos;
  } cases[] = {
      {2030, 3, 4, 10, 20, 30,
       (50u << 25) | (3u << 21) | (4u << 16) | (10u << 11) | (20u << 5) | 15u},
      {1975, 6, 15, 12, 0, 0, (1u << 21) | (1u << 16)},  // 1 January 1980, 00:00:00
      {2200, 6, 15, 12, 0, 0,
       (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u},
  };
  const std::string name = (Dir / "a.dat").string();
  for (const Case& c : cases) {
    tm local{};
    local.tm_year = c.Year - 1900;
    local.tm_mon = c.Month - 1;
    local.tm_mday = c.Day;
    local.tm_hour = c.Hour;
    local.tm_min = c.Minute;
    local.tm_sec = c.Second;
    // Lets mktime decide whether summer time applies, so that localtime_r gives back the same
    // hour.
    local.tm_isdst = -1;
    const time_t when = mktime(&local);
    const utimbuf times{when, when};
    ASSERT_EQ(utime(name.c_str(), &times), 0);
    // Compared unsigned: from 2044 on (year 64) the top bit is set and the signed result is
    // negative.
    EXPECT_EQ(static_cast<uint32_t>(FileDosDateTime(name)), c.Dos) << c.Year;
  }
}

TEST_F(OSFiles, ListByMaskIgnoresCaseAndFolders) {
  std::vector<std::string> names{"stale"};
  ListFilesByMask(names, (Dir / "*.dat").string(), true);
  // The sort goes by bytes, so upper-case "B" precedes "a". The folder sub.dat and the hidden file
  // are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"B.DAT", "a.dat"}));
  ListFilesByMask(names, (Dir / "*.DAT").string(), false);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a"}));
  ListFilesByMask(names, (Dir / "missing" / "*").string(), true);
  EXPECT_TRUE(names.empty());
}

TEST(OSEvent, ManualResetStaysSignaledUntilReset) {
  TOSEvent event;
  EXPECT_EQ(event.Wait(1), TOSEvent::wrTimeout);
  std::thread signaler([&] { event.Signal(); });
  // The signal may come before or after this wait begins; the wait tests the flag under the lock,
  // so neither order loses it.
  EXPECT_EQ(event.Wait(TOSEvent::INFINITE_WAIT), TOSEvent::wrSignaled);
  signaler.join();
  // A successful wait does not consume the signal.
  EXPECT_EQ(event.Wait(0), TOSEvent::wrSignaled);
  event.Reset();
  EXPECT_EQ(event.Wait(0), TOSEvent::wrTimeout);
}

}  // namespace
}  // namespace tolvan
