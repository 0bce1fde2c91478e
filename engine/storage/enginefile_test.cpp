#include "engine/storage/enginefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/testsupport.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/openfiles.h"

namespace tolvan {
namespace {

// An active engine and a scratch folder; every test runs for a disk file and
// an in-memory file alike.
struct EngineFileTest : ::testing::TestWithParam<bool> {
  ScratchDir scratch{"lumen_enginefile"};
  std::unique_ptr<TDataEngine> engine = std::make_unique<TDataEngine>();
  bool InMemory() const { return GetParam(); }

  void SetUp() override { engine->Activate("tolvan.lck"); }
  void TearDown() override { engine.reset(); }
  std::string Name(const std::string& name) const {
    return InMemory() ? "mem/" + name : scratch.File(name);
  }
  std::unique_ptr<TEngineFile> Created(const std::string& name) {
    auto file = std::make_unique<TEngineFile>(engine->Files());
    file->InMemory = InMemory();
    file->SetFileName(Name(name));
    file->CreateFile();
    return file;
  }
};

TEST_P(EngineFileTest, FileLeftOpenAcrossDeactivationFailsCleanly) {
  auto file = Created("pay.dat");
  file->WriteBuffer("payroll", 7);
  ASSERT_TRUE(file->SetRegionLock(true, 100, 10));
  engine->Deactivate();

  EXPECT_TRUE(file->Detached());
  char buffer[8] = {};
  EXPECT_EQ(file->Seek(0, 0), 0);
  EXPECT_EQ(file->GetFileSize(), 0);
  EXPECT_EQ(ErrorCodeOf([&] { file->ReadBuffer(buffer, 7); }), TOLVAN_OSEBADF);
  EXPECT_EQ(ErrorCodeOf([&] { file->ReadBuffer(buffer, 7, true); }), TOLVAN_OSEBADF);
  EXPECT_EQ(ErrorCodeOf([&] { file->ReadBufferAt(0, buffer, 7, true); }), TOLVAN_OSEBADF);
  iovec parts[] = {{buffer, 7}};
  EXPECT_EQ(ErrorCodeOf([&] { file->ReadPartsAt(0, parts, 1); }), TOLVAN_OSEBADF);
  // Also a read at another offset, or of nothing at all.
  EXPECT_EQ(ErrorCodeOf([&] { file->ReadBufferAt(3, buffer, 4); }), TOLVAN_OSEBADF);
  EXPECT_EQ(ErrorCodeOf([&] { file->ReadBufferAt(0, buffer, 0); }), TOLVAN_OSEBADF);
  EXPECT_EQ(ErrorCodeOf([&] { file->ReadPartsAt(0, parts, 0); }), TOLVAN_OSEBADF);
  EXPECT_EQ(ErrorCodeOf([&] { file->WriteBuffer("x", 1); }), TOLVAN_OSEBADF);
  EXPECT_EQ(ErrorCodeOf([&] { file->WriteBuffer(nullptr, 0); }), TOLVAN_OSEBADF);  // truncation
  EXPECT_EQ(ErrorCodeOf([&] { file->Flush(); }), TOLVAN_OSEBADF);
  EXPECT_EQ(ErrorCodeOf([&] { file->SetRegionLock(true, 200, 1); }), TOLVAN_OSEBADF);
  EXPECT_TRUE(file->SetRegionLock(false, 100, 10));
  { TFileAccess access(*file); }
  file->Close();
  file->Close();
  EXPECT_FALSE(file->IsOpen());

  // The descriptor and its locks went with the deactivation: another user
  // of the disk file may hold it exclusively and lock the same range.
  engine->Activate("tolvan.lck");
  if (InMemory()) {
    EXPECT_FALSE(engine->Files().FileExists(Name("pay.dat"), true));
  } else {
    TOpenFileRegistry other;
    TEngineFile again(other);
    again.SetFileName(Name("pay.dat"));
    again.Exclusive = true;
    again.Open();
    EXPECT_TRUE(again.SetRegionLock(true, 100, 10));
    EXPECT_EQ(again.GetFileSize(), 7);
  }
}

TEST_P(EngineFileTest, SizeLeavesThePositionAlone) {
  auto file = Created("size.dat");
  file->WriteBuffer("payroll", 7);
  file->Seek(0, 3);
  EXPECT_EQ(file->GetFileSize(), 7);
  char buffer[4] = {};
  EXPECT_EQ(file->ReadBuffer(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "roll");
}

// A positioned read leaves the handle's position where it was, whatever it
// answers: a disk file's block reads take no lock when nothing is changing,
// and without it they could not move a position shared by every handle.
TEST_P(EngineFileTest, ReadAtAnOffsetLeavesThePositionAlone) {
  auto file = Created("at.dat");
  file->WriteBuffer("payroll", 7);
  file->Seek(0, 1);
  char buffer[8] = {};
  EXPECT_EQ(file->ReadBufferAt(3, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "ro");
  EXPECT_EQ(file->Seek(1, 0), 1);
  EXPECT_EQ(ErrorCodeOf([&] { file->ReadBufferAt(4, buffer, 8); }), TOLVAN_READERR);
  EXPECT_EQ(file->ReadBufferAt(4, buffer, 8, true), 3);
  EXPECT_EQ(std::string(buffer, 3), "oll");
  EXPECT_EQ(file->Seek(1, 0), 1);
  // A read of nothing answers 0.
  EXPECT_EQ(file->ReadBufferAt(2, buffer, 0), 0);
  EXPECT_EQ(file->Seek(1, 0), 1);
  // A negative offset reads nothing.
  EXPECT_EQ(ErrorCodeOf([&] { file->ReadBufferAt(-1, buffer, 1, true); }), TOLVAN_READERR);
  EXPECT_EQ(file->Seek(1, 0), 1);
  // A read at the position goes on from it.
  EXPECT_EQ(file->ReadBuffer(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "ayr");
  file->Close();
  EXPECT_EQ(ErrorCodeOf([&] { file->ReadBufferAt(0, buffer, 1, true); }), TOLVAN_READERR);
}

TEST_P(EngineFileTest, ScatteredReadFillsThePartsInTurnAndComesShortAtTheEnd) {
  auto file = Created("parts.dat");
  file->WriteBuffer("payroll-clerk", 13);
  char a[3] = {}, b[1] = {}, c[6] = {};
  iovec parts[] = {{a, 3}, {b, 0}, {c, 6}};
  EXPECT_EQ(file->ReadPartsAt(2, parts, 3), 9);
  EXPECT_EQ(std::string(a, 3), "yro");
  EXPECT_EQ(std::string(c, 6), "ll-cle");
  EXPECT_EQ(file->Seek(1, 0), 13);  // left where the write ended it

  // Past the end the read comes short, part by part, and says how far.
  char d[4] = {}, e[4] = {};
  iovec tail[] = {{d, 4}, {e, 4}};
  EXPECT_EQ(file->ReadPartsAt(7, tail, 2), 6);
  EXPECT_EQ(std::string(d, 4), "-cle");
  EXPECT_EQ(std::string(e, 2), "rk");
  iovec beyond[] = {{d, 4}};
  EXPECT_EQ(file->ReadPartsAt(20, beyond, 1), 0);
  EXPECT_EQ(file->Seek(1, 0), 13);

  {
    TFileFaultScope fault(TFileOp::Read, 1);
    iovec again[] = {{a, 3}, {c, 6}};
    EXPECT_EQ(ErrorCodeOf([&] { file->ReadPartsAt(0, again, 2); }), TOLVAN_READERR);
    EXPECT_EQ(TFileFaults::Count(TFileOp::Read), 1);  // one read for all parts
  }
  std::vector<char> huge(16);
  iovec tooLong[] = {{huge.data(), size_t{INT32_MAX}}, {huge.data(), 16}};
  EXPECT_EQ(ErrorCodeOf([&] { file->ReadPartsAt(0, tooLong, 2); }), TOLVAN_READERR);
  file->Close();
  EXPECT_EQ(ErrorCodeOf([&] { file->ReadPartsAt(0, parts, 1); }), TOLVAN_READERR);
}

TEST_P(EngineFileTest, NewFileAfterReactivationIsNeverTakenForTheOld) {
  auto stale = Created("emp.dat");
  engine->Deactivate();
  engine->Activate("tolvan.lck");
  auto fresh = Created("emp.dat");
  fresh->WriteBuffer("new", 3);

  char buffer[3] = {};
  EXPECT_EQ(ErrorCodeOf([&] { stale->ReadBuffer(buffer, 3, true); }), TOLVAN_OSEBADF);
  stale->Close();  // must not give back the fresh file's handle
  stale.reset();
  auto opened = engine->Files().OpenFile(Name("emp.dat"), InMemory(), false, false, false, false);
  EXPECT_EQ(opened.Handle, -TOLVAN_OSEACCES);  // still held exclusively by `fresh`
  fresh->Seek(0, 0);
  EXPECT_EQ(fresh->ReadBuffer(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "new");
}

TEST_P(EngineFileTest, FilesMayOutliveTheEngine) {
  auto file = Created("late.dat");
  engine.reset();  // destroys the registry; the file must not reach it again
  EXPECT_EQ(ErrorCodeOf([&] { file->WriteBuffer("x", 1); }), TOLVAN_OSEBADF);
  file.reset();
}

TEST_P(EngineFileTest, CreatingUnderAnotherNameGivesBackTheHeldHandle) {
  auto file = Created("first.dat");
  file->SetFileName(Name("second.dat"));
  file->CreateFile();
  EXPECT_EQ(engine->Files().DeleteFile(Name("first.dat"), InMemory()), 0);
  EXPECT_EQ(engine->Files().DeleteFile(Name("second.dat"), InMemory()), -TOLVAN_OSEACCES);
}

TEST_P(EngineFileTest, TemporaryFileIsDeletedAtDeactivation) {
  auto file = std::make_unique<TEngineFile>(engine->Files());
  file->InMemory = InMemory();
  file->Temporary = true;
  file->SetFileName(Name("tmp.dat"));
  file->CreateFile();
  engine->Deactivate();
  engine->Activate("tolvan.lck");
  EXPECT_FALSE(engine->Files().FileExists(Name("tmp.dat"), InMemory()));
}

// Each kind of injected failure hits exactly the n-th operation of its kind,
// raises what a real failure raises, and leaves the next operation working.
TEST_P(EngineFileTest, InjectedFailuresHitTheNthOperationOfTheirKind) {
  auto file = Created("pay.dat");
  char buffer[4] = {};
  {
    TFileFaultScope fault(TFileOp::Write, 2);
    file->WriteBuffer("ab", 2);
    EXPECT_EQ(ErrorCodeOf([&] { file->WriteBuffer("cd", 2); }), TOLVAN_WRITEERR);
    file->WriteBuffer("ef", 2);
    EXPECT_EQ(TFileFaults::Count(TFileOp::Write), 3);
  }
  EXPECT_EQ(file->GetFileSize(), 4);
  {
    TFileFaultScope fault(TFileOp::Read, 1);
    file->Seek(0, 0);
    EXPECT_EQ(ErrorCodeOf([&] { file->ReadBuffer(buffer, 4); }), TOLVAN_READERR);
    file->ReadBuffer(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "abef");
  }
  {
    TFileFaultScope fault(TFileOp::Flush, 1, true);
    EXPECT_EQ(ErrorCodeOf([&] { file->Flush(); }), TOLVAN_WRITEERR);
    EXPECT_EQ(ErrorCodeOf([&] { file->Flush(); }), TOLVAN_WRITEERR);  // sticky
  }
  file->Flush();
  file->Close();
  {
    TFileFaultScope fault(TFileOp::Rename, 1);
    EXPECT_NE(ErrorCodeOf([&] { file->Rename(Name("pay2.dat")); }), 0);
    EXPECT_EQ(file->FileName(), Name("pay.dat"));
  }
  file->Rename(Name("pay2.dat"));
  EXPECT_TRUE(engine->Files().FileExists(Name("pay2.dat"), InMemory()));
}

// Writes that carry a file on from its end, kept in memory (HoldTail), read
// back, size and cut as the same writes made on the disk, and reach the disk
// at the close: each step is taken on a holding file and a plain one alike.
// A file in memory holds nothing.
TEST_P(EngineFileTest, HeldWritesReadAsTheFileAndReachTheDiskWhenTheyMust) {
  auto open = [&](const std::string& name) {
    auto file = std::make_unique<TEngineFile>(engine->Files());
    file->InMemory = InMemory();
    file->Exclusive = true;
    file->SetFileName(Name(name));
    file->CreateFile();
    return file;
  };
  auto held = open("held.dat");
  auto plain = open("plain.dat");
  const bool disk = !InMemory();
  auto onDisk = [&] {
    return disk ? static_cast<int64_t>(std::filesystem::file_size(Name("held.dat"))) : 0;
  };
  auto write = [&](int64_t at, const std::string& bytes) {
    for (TEngineFile* file : {held.get(), plain.get()}) {
      file->Seek(0, at);
      file->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
  };
  auto cut = [&](int64_t at) { write(at, ""); };
  // Every read of the two files answers alike, wherever it falls.
  auto same = [&](const std::string& step) {
    SCOPED_TRACE(step);
    const int64_t size = plain->GetFileSize();
    ASSERT_EQ(held->GetFileSize(), size);
    for (int64_t at = 0; at <= size + 4; at += 3) {
      for (int32_t count : {1, 7, 20}) {
        std::string a(static_cast<size_t>(count), '?'), b = a;
        const int32_t n = held->ReadBufferAt(at, a.data(), count, true);
        ASSERT_EQ(n, plain->ReadBufferAt(at, b.data(), count, true)) << at << " " << count;
        EXPECT_EQ(a, b) << at << " " << count;
      }
    }
    // Scattered and positioned reads, which leave the position after them.
    std::string a1(5, '?'), a2(9, '?'), b1 = a1, b2 = a2;
    iovec ha[] = {{a1.data(), 5}, {a2.data(), 9}}, pa[] = {{b1.data(), 5}, {b2.data(), 9}};
    const int64_t from = std::max<int64_t>(size - 12, 0);
    EXPECT_EQ(held->ReadPartsAt(from, ha, 2), plain->ReadPartsAt(from, pa, 2));
    EXPECT_EQ(a1 + a2, b1 + b2);
    held->Seek(0, from);
    plain->Seek(0, from);
    EXPECT_EQ(held->ReadBuffer(a2.data(), 9, true), plain->ReadBuffer(b2.data(), 9, true));
    EXPECT_EQ(a2, b2);
    EXPECT_EQ(held->Seek(1, 0), plain->Seek(1, 0));
  };
  write(0, "header--");
  held->HoldTail(40);
  write(8, "rows-one");
  write(16, "rows-two");
  EXPECT_EQ(held->HeldBytes(), disk ? 16u : 0u);
  EXPECT_EQ(onDisk(), disk ? 8 : 0);
  same("two writes held");
  // A write before the held bytes goes to the disk and leaves them held.
  write(2, "HE");
  EXPECT_EQ(held->HeldBytes(), disk ? 16u : 0u);
  same("a write before them");
  // A write past the limit takes the held bytes to the disk first.
  write(24, std::string(30, 'x'));
  EXPECT_EQ(held->HeldBytes(), 0u);
  EXPECT_EQ(onDisk(), disk ? 54 : 0);
  same("a write past the limit");
  // The file's new end holds again; a cut inside the held bytes writes
  // them first, one at or before their start drops them.
  write(54, "tail-abc");
  write(62, "tail-def");
  EXPECT_EQ(held->HeldBytes(), disk ? 16u : 0u);
  cut(60);
  EXPECT_EQ(held->HeldBytes(), 0u);
  same("a cut inside them");
  write(60, "again-12");
  EXPECT_EQ(held->HeldBytes(), disk ? 8u : 0u);
  cut(60);
  EXPECT_EQ(held->HeldBytes(), 0u);
  EXPECT_EQ(onDisk(), disk ? 60 : 0);
  same("a cut at their start");
  // A fault set for the writes meets a held write as the disk's.
  {
    TFileFaultScope fault(TFileOp::Write, 1);
    held->Seek(0, 60);
    EXPECT_EQ(ErrorCodeOf([&] { held->WriteBuffer("lost", 4); }), TOLVAN_WRITEERR);
  }
  EXPECT_EQ(held->HeldBytes(), 0u);
  // Held at the close, the bytes are written.
  write(60, "closing-");
  EXPECT_EQ(held->HeldBytes(), disk ? 8u : 0u);
  same("held before the close");
  held->Close();
  plain->Close();
  held->Open();
  plain->Open();
  same("after the close");
  // Held when the file object goes without a close, the bytes are written
  // all the same.
  write(68, "dropped-");
  EXPECT_EQ(held->HeldBytes(), disk ? 8u : 0u);
  held.reset();
  held = std::make_unique<TEngineFile>(engine->Files());
  held->InMemory = InMemory();
  held->SetFileName(Name("held.dat"));
  held->Open();
  same("after the object went");
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, EngineFileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

}  // namespace
}  // namespace tolvan
