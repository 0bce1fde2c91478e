/*
 * Checks how a file registry opens, creates, renames, deletes and lists files, and how the
 * engine's file object behaves on top of it. Disk files lie in the fixture's scratch folder, while
 * in-memory ones exist only as names in the registry, so many tests run with no file on disk. The
 * registry answers with a handle or a negated error code, and an open result also carries the base
 * file, which must be passed back together with the handle to close it. The file object keeps both
 * itself and throws instead. A last group checks file name masks without a registry.
 */
#include "engine/storage/openfiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/diskfile.h"
#include "engine/storage/enginefile.h"
#include "engine/storage/openfiles_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

// MakeFile writes past the registry, so a test can start from a file that the registry has not
// opened or listed, spelled just as the test gives it.
struct OpenFilesTest : ScratchFilesTest {
  OpenFilesTest() : ScratchFilesTest("lumen_files") {}
  void MakeFile(const std::string& name, const std::string& content) const {
    // The stream is a temporary, destroyed at the end of this statement, so the content is flushed
    // and the file closed before the test goes on.
    std::ofstream(Path(name), std::ios::binary) << content;
  }
};

// Negated because the same field returns handles, which are zero or more; an exception carries the
// code unnegated.
constexpr int64_t kNoFile = -TOLVAN_OSENOENT;
// Answered both for a file held open in a conflicting way and for a target name that is already
// taken.
constexpr int64_t kInUse = -TOLVAN_OSEACCES;

TEST_F(OpenFilesTest, InMemoryNamesByMaskWithAndWithoutExtensions) {
  for (const char* name : {"mem.d/pay.dat", "mem.d/PAYROLL.dat", "mem.d/tax.idx", "mem.d/noext"}) {
    ASSERT_GE(files.CreateFile(name, true, false, false).Handle, 0) << name;
  }
  // The leftover entry shows that the call replaces the list's content instead of appending to it.
  std::vector<std::string> names{"stale"};
  files.GetFileNames(true, "mem.d/pay*.dat", names, true);
  // The order ignores case: '.' sorts before 'r', so pay.dat comes first, whereas plain byte order
  // would put the capital P first.
  EXPECT_EQ(names, (std::vector<std::string>{"pay.dat", "PAYROLL.dat"}));
  files.GetFileNames(true, "mem.d/*", names, false);
  // The folder's dot is no extension.
  EXPECT_EQ(names, (std::vector<std::string>{"noext", "pay", "PAYROLL", "tax"}));
}

TEST_F(OpenFilesTest, SharedOpensShareOneBaseFileExclusiveIsRefused) {
  MakeFile("a.dat", "hello");
  auto first = files.OpenFile(Path("a.dat"), false, false, false, false, false);
  ASSERT_GE(first.Handle, 0);
  // Other letter case and a trailing blank still lead to the same base file.
  auto second = files.OpenFile(Path("A.DAT "), false, false, false, false, false);
  ASSERT_GE(second.Handle, 0);
  EXPECT_EQ(first.File, second.File);
  EXPECT_NE(first.Handle, second.Handle);
  // The second flag asks for exclusive use, which the two shared handles rule out.
  EXPECT_EQ(files.OpenFile(Path("a.dat"), false, true, false, false, false).Handle, kInUse);
  EXPECT_EQ(files.CreateFile(Path("a.dat"), false, false, false).Handle, kInUse);
  EXPECT_EQ(files.RenameFile(Path("a.dat"), false, Path("b.dat")), kInUse);
  EXPECT_EQ(files.DeleteFile(Path("a.dat"), false), kInUse);

  // Giving back one handle must leave the other valid, so the base file may go only with its last
  // handle.
  EXPECT_EQ(files.CloseFile(first.File, false, static_cast<uint32_t>(first.Handle)), 0);
  EXPECT_TRUE(fs::exists(Path("a.dat")));
  EXPECT_EQ(files.CloseFile(second.File, false, static_cast<uint32_t>(second.Handle)), 0);

  // This succeeds only because both shared handles are closed by now; from here on even a shared
  // open is refused.
  auto exclusive = files.OpenFile(Path("a.dat"), false, true, false, false, false);
  ASSERT_GE(exclusive.Handle, 0);
  EXPECT_EQ(files.OpenFile(Path("a.dat"), false, false, false, false, false).Handle, kInUse);
  files.CloseFile(exclusive.File, false, static_cast<uint32_t>(exclusive.Handle));
}

TEST_F(OpenFilesTest, MissingFilesAnswerNoFile) {
  EXPECT_EQ(files.OpenFile(Path("none.dat"), false, false, false, false, false).Handle, kNoFile);
  EXPECT_EQ(files.OpenFile("mem/none.dat", true, false, false, false, false).Handle, kNoFile);
  EXPECT_EQ(files.DeleteFile("mem/none.dat", true), kNoFile);
  // A null base file is answered with an error code, not dereferenced.
  EXPECT_EQ(files.CloseFile(nullptr, false, 1), kNoFile);
}

TEST_F(OpenFilesTest, InMemoryFileKeepsItsContentBetweenOpens) {
  TEngineFile file(files);
  file.InMemory = true;
  file.SetFileName("mem/t.dat");
  file.CreateFile();
  file.WriteBuffer("abc", 3);
  file.Close();
  EXPECT_TRUE(files.FileExists("MEM/T.DAT", true));
  // Disk and memory are separate name spaces: the same name is found in one and not in the other.
  EXPECT_FALSE(files.FileExists("mem/t.dat", false));
  // A new open starts reading at the first byte, although the earlier write had moved to position
  // 3.
  file.Open();
  char got[3] = {};
  file.ReadBuffer(got, 3);
  EXPECT_EQ(std::string(got, 3), "abc");
  file.Close();
  // Closing does not remove an ordinary in-memory file; it stays listed until it is deleted or the
  // registry is cleared.
  file.Delete();
  EXPECT_FALSE(files.FileExists("mem/t.dat", true));
}

// The registry's list is searched by halving: every name, whatever its
// order among the others, must be found again under any case of its letters
// (accented ones too) and with blanks around it.
TEST_F(OpenFilesTest, EveryListedNameIsFoundUnderAnyCase) {
  // The names are added in no sorted order. The underscore matters because its code lies between
  // the capital and the small letters, so its place depends on which way case is folded; inserting
  // and searching must fold alike.
  const char* names[] = {"mem/zz.dat", "mem/_a.dat", "mem/\xe9t\xe9.dat", "mem/1.dat",
                         "mem/a.dat",  "mem/Z_.dat", "mem/\xff.dat"};
  // Matches the list above index by index. The accented pair differs by 0x20 (0xE9 and 0xC9), but
  // 0xFF and 0x9F differ by 0x60, so folding by a fixed distance would miss the last name.
  const char* spelled[] = {" MEM/ZZ.DAT", "mem/_A.dat ", "MEM/\xc9T\xc9.DAT", "mem/1.dat",
                           "MEM/A.DAT",   "mem/z_.DAT",  "mem/\x9f.dat"};
  std::vector<TOpenFileRegistry::TOpenResult> created;
  for (const char* name : names) {
    created.push_back(files.CreateFile(name, true, false, false));
    ASSERT_GE(created.back().Handle, 0) << name;
    files.CloseFile(created.back().File, true, static_cast<uint32_t>(created.back().Handle));
  }
  for (size_t i = 0; i < created.size(); ++i) {
    auto again = files.OpenFile(spelled[i], true, false, false, false, false);
    ASSERT_GE(again.Handle, 0) << spelled[i];
    // The same pointer shows that the listed file itself was found, still alive after its only
    // handle was closed.
    EXPECT_EQ(again.File, created[i].File) << spelled[i];
  }
}

TEST_F(OpenFilesTest, TemporaryFileDisappearsAtItsLastClose) {
  for (bool inMemory : {false, true}) {
    std::string name = inMemory ? "mem/tmp.dat" : Path("tmp.dat");
    // The third argument marks the file as temporary, so the single close below is also its last
    // and removes it.
    auto a = files.CreateFile(name, inMemory, true, false);
    ASSERT_GE(a.Handle, 0);
    files.CloseFile(a.File, inMemory, static_cast<uint32_t>(a.Handle));
    EXPECT_FALSE(files.FileExists(name, inMemory)) << inMemory;
  }
}

// A disk name exists when stat finds a non-folder under it as written or
// in another case: the lstat that finds the name answers for any entry but
// a symbolic link, which is followed.
TEST_F(OpenFilesTest, DiskNameExistsAsStatSeesItWhateverTheEntry) {
  MakeFile("file.dat", "x");
  fs::create_directory(Path("folder.dat"));
  // Links are judged by their target: one to a file exists, one to a folder does not, and neither
  // does one whose target was never made.
  fs::create_symlink(Path("file.dat"), Path("tofile.dat"));
  fs::create_symlink(Path("folder.dat"), Path("tofolder.dat"));
  fs::create_symlink(Path("gone.dat"), Path("dangling.dat"));
  const struct {
    const char* Name;
    bool Exists;
  } cases[] = {
      {"file.dat", true},      {"FILE.DAT", true},      {"folder.dat", false},
      {"tofile.dat", true},    {"ToFile.Dat", true},    {"tofolder.dat", false},
      {"dangling.dat", false}, {"DANGLING.DAT", false}, {"missing.dat", false},
  };
  for (const auto& c : cases) EXPECT_EQ(files.FileExists(Path(c.Name), false), c.Exists) << c.Name;
}

TEST_F(OpenFilesTest, NamesIgnoreCaseAndNewFilesAreLowerCase) {
  TEngineFile file(files);
  file.SetFileName(Path("NEW.DAT"));
  file.CreateFile();
  file.Close();
  EXPECT_TRUE(fs::exists(Path("new.dat")));
  // Holds only on a file system that tells case apart; elsewhere the lower-case file would answer
  // to this name too.
  EXPECT_FALSE(fs::exists(Path("NEW.DAT")));

  MakeFile("Mixed.Dat", "x");
  file.SetFileName(Path("MIXED.DAT"));
  file.Open();
  // One byte proves that the existing Mixed.Dat was opened and not a new, empty lower-case file.
  EXPECT_EQ(file.GetFileSize(), 1);
  file.Close();
  EXPECT_EQ(files.DeleteFile(Path("mixed.dat"), false), 0);
  EXPECT_FALSE(fs::exists(Path("Mixed.Dat")));
}

TEST_F(OpenFilesTest, AFileAskedForReadOnlyOpensReadOnlyWhateverItsName) {
  MakeFile("pay.dat", "x");
  for (const char* name : {"pay.dat", "PAY.DAT"}) {
    TEngineFile file(files);
    file.SetFileName(Path(name));
    // Must be set before Open, which picks the access mode. The second spelling differs from the
    // name on disk, so the request has to survive the search for the real name as well.
    file.ReadOnly = true;
    file.Open();
    EXPECT_TRUE(file.ReadOnly) << name;
    EXPECT_THROW(file.WriteBuffer("month", 5), ETOLVANEngineError) << name;
    file.Close();
  }
  // Still the single byte written at the start, so neither refused write reached the disk.
  EXPECT_EQ(fs::file_size(Path("pay.dat")), 1u);
}

TEST_F(OpenFilesTest, RenameNeverReplaces) {
  MakeFile("a.dat", "a");
  MakeFile("b.dat", "b");
  // The target is taken under another case, and that counts as taken; the source must stay where
  // it was.
  EXPECT_EQ(files.RenameFile(Path("a.dat"), false, Path("B.DAT")), kInUse);
  EXPECT_TRUE(fs::exists(Path("a.dat")));
  EXPECT_EQ(files.RenameFile(Path("a.dat"), false, Path("c.dat")), 0);
  EXPECT_TRUE(fs::exists(Path("c.dat")));
  EXPECT_EQ(files.RenameFile(Path("none.dat"), false, Path("d.dat")), kNoFile);
}

TEST_F(OpenFilesTest, CreateEmptiesAnExistingFileHeldByNobody) {
  MakeFile("e.dat", "content");
  TEngineFile file(files);
  file.SetFileName(Path("e.dat"));
  file.CreateFile();
  // The seven bytes written before are gone.
  EXPECT_EQ(file.GetFileSize(), 0);
}

TEST_F(OpenFilesTest, TwoHandlesOfOneProcessConflictOnARange) {
  MakeFile("r.dat", "r");
  // Both objects use one registry and so share a base file, whose list of locked ranges refuses an
  // overlap whoever asks.
  TEngineFile one(files), two(files);
  one.SetFileName(Path("r.dat"));
  two.SetFileName(Path("r.dat"));
  one.Open();
  two.Open();
  // The position is 2^32 - 2, beyond a signed 32-bit number, so offsets must stay 64 bits wide all
  // the way down.
  EXPECT_TRUE(one.SetRegionLock(true, 4294967294, 1));
  EXPECT_FALSE(two.SetRegionLock(true, 4294967294, 1));
  EXPECT_TRUE(one.SetRegionLock(false, 4294967294, 1));
  EXPECT_TRUE(two.SetRegionLock(true, 4294967294, 1));
  // The share-mode byte is never a range of its own.
  EXPECT_FALSE(one.SetRegionLock(true, TPhysicalFile::kShareByte - 9, 10));
  // Nine bytes from kShareByte - 9 end at kShareByte - 1, just short of the reserved byte; the ten
  // asked for before would have included it.
  EXPECT_TRUE(one.SetRegionLock(true, TPhysicalFile::kShareByte - 9, 9));
}

TEST_F(OpenFilesTest, OpeningAgainGivesBackTheHeldHandle) {
  MakeFile("o.dat", "x");
  TEngineFile file(files);
  file.SetFileName(Path("o.dat"));
  file.Open();
  file.Open();
  // One close must be enough after two opens. Had the second open taken another handle, the
  // deletion below would be refused as in use.
  file.Close();
  EXPECT_EQ(files.DeleteFile(Path("o.dat"), false), 0);
}

// Every handle of a disk file shares one descriptor position: asking for the
// size must not move it.
TEST_F(OpenFilesTest, AskingTheSizeKeepsThePosition) {
  for (bool inMemory : {false, true}) {
    auto r = files.CreateFile(inMemory ? "mem/s.dat" : Path("s.dat"), inMemory, false, false);
    ASSERT_GE(r.Handle, 0);
    const uint32_t h = static_cast<uint32_t>(r.Handle);
    ASSERT_EQ(r.File->Write(h, "abcdef", 6), 6);
    // Position 2 is the third byte, 'c'. If GetSize left the position at the end, the read below
    // would return 0 bytes.
    r.File->Seek(h, 0, 2);
    EXPECT_EQ(r.File->GetSize(), 6) << inMemory;
    char c = 0;
    EXPECT_EQ(r.File->Read(h, &c, 1), 1) << inMemory;
    EXPECT_EQ(c, 'c') << inMemory;
    files.CloseFile(r.File, inMemory, h);
  }
}

TEST_F(OpenFilesTest, EngineFileRaisesOnMissingOrShortReads) {
  TEngineFile file(files);
  file.SetFileName(Path("absent.dat"));
  try {
    file.Open();
    // Reached only if Open did not throw.
    FAIL();
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_OSENOENT);
    EXPECT_EQ(e.Context().Table, Path("absent.dat"));
  }
  MakeFile("short.dat", "abc");
  file.SetFileName(Path("short.dat"));
  file.Open();
  char buf[8];
  // With the last argument true a short read is accepted and its byte count returned; without it,
  // the same read from the start throws.
  EXPECT_EQ(file.ReadBuffer(buf, 8, true), 3);
  file.Seek(0, 0);
  EXPECT_THROW(file.ReadBuffer(buf, 8), ETOLVANEngineError);
}

TEST_F(OpenFilesTest, TempNamesAreFree) {
  std::string a = files.MakeTempFileName(dir.string(), ".dat", false);
  // Puts a file under the first name, so that the next call has to avoid it. MakeFile adds the
  // folder itself, hence only the last part of the path is passed.
  MakeFile(fs::path(a).filename().string(), "");
  std::string b = files.MakeTempFileName(dir.string(), ".dat", false);
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(b).parent_path(), dir);
}

TEST_F(OpenFilesTest, ClosingAfterTheRegistryWasClearedIsHarmless) {
  TEngineFile file(files);
  file.InMemory = true;
  file.SetFileName("mem/gone.dat");
  file.CreateFile();
  files.Clear();  // engine deactivation frees every base file
  // The file object still refers to a base file that is gone, so Close has to cope with a handle
  // the registry no longer knows.
  file.Close();
  EXPECT_FALSE(files.FileExists("mem/gone.dat", true));
}

TEST(FileNameMask, StarAndQuestionMarkMatchWithoutRegardToCase) {
  // In "abcbc" the star must first try the early "bc", find text left over, and then take it in to
  // match the final one. "pay.dat*" shows that a star may also stand for nothing, which a question
  // mark may not.
  const struct {
    const char *Name, *Mask;
    bool Matches;
  } cases[] = {
      {"mem/EMP.dat", "mem/*.DAT", true},
      {"a1.idx", "a?.idx", true},
      {"a.idx", "*.dat", false},
      {"", "*", true},
      {"", "?", false},
      {"abc", "a**c", true},
      {"abcbc", "a*bc", true},
      {"abcb", "a*bc", false},
      {"pay.dat", "pay.dat*", true},
      {"pay.da", "pay.dat", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameMatches(c.Name, c.Mask), c.Matches) << c.Mask;
  // A mask of many stars that almost fits a long name: answered at once,
  // without trying every way to share the name among the stars.
  EXPECT_FALSE(FileNameMatches(std::string(200, 'a'), "*a*a*a*a*a*a*a*a*a*a*a*a*b"));
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// A create that must not replace a file refuses an existing one on disk
// (in any case of its name) and in memory, and leaves it as it was.
TEST_F(OpenFilesTest, CreateWithoutReplaceRefusesAnExistingFile) {
  MakeFile("t.dat", "kept");
  for (const std::string& name : {Path("t.dat"), Path("T.DAT")}) {
    // The fifth argument forbids replacing; without it, a create empties an existing file that
    // nobody holds.
    auto r = files.CreateFile(name, false, false, false, true);
    EXPECT_EQ(r.Handle, kInUse) << name;
    // The returned code is the same as for a file in use, so the saved system error is what tells
    // an existing name from a held one.
    EXPECT_EQ(GetSavedOSError().Native, EEXIST);
  }
  EXPECT_EQ(ReadFileBytes(Path("t.dat")).size(), 4u);

  auto made = files.CreateFile("mem/t.dat", true, false, false, true);
  ASSERT_GE(made.Handle, 0);
  files.CloseFile(made.File, true, static_cast<uint32_t>(made.Handle));
  // The handle from the first create is already closed, so the refusal comes from the name being
  // listed and not from an open handle.
  EXPECT_EQ(files.CreateFile("mem/t.dat", true, false, false, true).Handle, kInUse);

  // The flag refuses only taken names: a free one is created as usual.
  auto fresh = files.CreateFile(Path("new.dat"), false, false, false, true);
  ASSERT_GE(fresh.Handle, 0);
  files.CloseFile(fresh.File, false, static_cast<uint32_t>(fresh.Handle));
}

}  // namespace
}  // namespace tolvan
