/*
 * Tests index files on disk: definitions, page allocation, flushing, the raw parameter chain,
 * verify and repair, and the remote mirror. Most tests build a file with Create, change it through
 * TIndexFile and TPage, and pass it through Reopen, which writes it and reads it back with a new
 * object. Others change the bytes between Close and Open and expect a certain error code. A page
 * from AllocPage or GetBuffer is pinned until ReleaseBuffer, and pages must be flushed before
 * their bytes are looked at on the disk.
 */
#include "engine/storage/indexfile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/datafile_fixture.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/rawchain.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {
namespace {

// name CHAR(10), num INTEGER, notes MEMO.
std::vector<TFieldDescriptor> TableFields() {
  // Field numbers start at 1, so a definition with {1} means name, {2} num and {3} the BLOB notes,
  // which no ordinary index accepts as a key.
  std::vector<TFieldDescriptor> fields(3);
  const char* names[] = {"name", "num", "notes"};
  uint8_t types[] = {fldSTRING, fldINTEGER, fldBLOB};
  for (size_t i = 0; i < 3; ++i) {
    fields[i].FieldNo = static_cast<uint16_t>(i + 1);
    fields[i].Name = names[i];
    fields[i].FieldType = types[i];
  }
  fields[0].SubType = fldstCHAR;
  fields[0].Size = 10;
  fields[2].SubType = fldstMEMO;
  // Comes last, once the types and sizes that the offsets depend on are set.
  AssignFieldOffsets(fields);
  return fields;
}

// KeySize stays unset: AddSecondaryIndex and SetPrimaryIndex work it out, but a test that stores
// the result with SetIndexDescriptor must set it first.
TIndexDescriptor Definition(const std::string& name, std::vector<uint16_t> numbers,
                            bool unique = false) {
  TIndexDescriptor d;
  d.Name = name;
  d.Unique = unique ? 1 : 0;
  d.FieldCount = static_cast<uint8_t>(numbers.size());
  for (size_t i = 0; i < numbers.size() && i < MaxIndexKeyFields; ++i)
    d.FieldNumbers[i] = numbers[i];
  return d;
}

class IndexFileTest : public TableFilesTest {
 protected:
  // The file comes back open with slots 0 and 31 defined and no pages. Nothing is flushed here, so
  // a test that reads the bytes must write header and descriptors itself.
  std::unique_ptr<TIndexFile> Create() {
    auto file = std::make_unique<TIndexFile>(Engine.Files(), nullptr, Context, 1024);
    file->SetFileName(Path("t.idx"));
    file->CreateFile();
    file->SetIndexDescriptor(0, DefaultPrimaryIndex());
    file->SetIndexDescriptor(TextIndexSlot, EmptyTextIndex());
    return file;
  }
  // Takes the file over, and the old object is gone afterwards, so TPage pointers and descriptor
  // references taken from it must not be used any more.
  std::unique_ptr<TIndexFile> Reopen(std::unique_ptr<TIndexFile> file) {
    file->FlushBuffers(false);
    file->WriteHeader(false);
    file->WriteIndexDescriptors(false);
    file->Close();
    // A new object starts with an empty cache, so what the test sees next was read from the disk.
    auto again = std::make_unique<TIndexFile>(Engine.Files(), nullptr, Context, 1024);
    again->SetFileName(Path("t.idx"));
    again->Open();
    return again;
  }
  std::vector<TFieldDescriptor> Fields = TableFields();
};

TEST_F(IndexFileTest, EmptyFileHoldsNoPages) {
  auto file = Create();
  file->WriteHeader(true);
  file->WriteIndexDescriptors(true);
  file->Close();
  auto bytes = ReadAll("t.idx");
  // 512 header bytes and 32 slots of 768 bytes make 25088, where page 1 would start.
  ASSERT_EQ(bytes.size(), 25088u);

  std::vector<uint8_t> golden(25088, 0);
  golden[0] = 1;  // one header write
  golden[8] = 6;
  const TDigest& digest = Engine.SignatureDigest();
  std::copy(digest.begin(), digest.end(), golden.begin() + 9);
  golden[29] = 1;   // next new page
  golden[290] = 1;  // the writer's changed flag, as it stood
  uint8_t* primary = golden.data() + 512;
  // RecordID gives 5 key bytes, and a unique index adds no record ID suffix.
  primary[61] = 5;   // key size
  primary[128] = 1;  // unique
  primary[130] = 1;  // one key field: RecordID
  // The first key field number sits at offset 259 of the descriptor; RecordID is stored there as
  // 0xFFFF.
  primary[259] = 0xFF;
  primary[260] = 0xFF;
  uint8_t* text = golden.data() + 512 + 31 * 768;
  // A name is stored as a length byte followed by its characters, here 8 and "Sys Text".
  text[0] = 8;
  std::memcpy(text + 1, "Sys Text", 8);
  text[61] = 68;
  text[129] = 3;  // compression
  text[515] = 1;  // no subtree counts
  // Comparing the whole image also shows that the bytes not set above are zero.
  EXPECT_EQ(bytes, golden);
}

TEST_F(IndexFileTest, EncryptedFileIsEncipheredWhole) {
  auto crypto = Engine.InitCrypto(MD5OfString("secret").data(), 16);
  // The context holds a plain pointer, so `crypto` must outlive the files. It has to be set before
  // Create, since the header already depends on it.
  Context.Crypto = crypto.get();
  auto file = Create();
  file->AddSecondaryIndex(Definition("ByName", {1}), Fields);
  TPage* page = nullptr;
  ASSERT_TRUE(file->AllocPage(nullptr, 1, page));
  page->SetPageKind(PAGE_ROOTLEAF);
  // 12 bytes for the CHAR(10) field and 4 for the record ID, the 16 bytes this index asks for. The
  // run of Z is what the test searches for in the file.
  uint8_t key[16] = {1, 'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 0, 0, 0x80, 0, 0, 0, 1};
  size_t pos = 0;
  page->InsertSlot(pos, key);
  page->SetSlotLink(pos, 1);
  file->SetRootPage(1, page->BlockNumber());
  file->ReleaseBuffer(page);
  file = Reopen(std::move(file));
  auto bytes = ReadAll("t.idx");
  ASSERT_EQ(bytes.size(), 25088u + 1024);
  // Byte 8 holds the file version 6 when the table is not encrypted.
  EXPECT_NE(bytes[8], 6);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("ByName"), std::string::npos);
  EXPECT_EQ(text.find("ZZZZZZZZ"), std::string::npos);

  // The same content comes back readable through the file object, so the bytes above were
  // enciphered and not lost.
  EXPECT_EQ(file->GetIndexDescriptor(1).Name, "ByName");
  EXPECT_EQ(file->GetRootPage(1), 1u);
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 1, 1, false, 0, b));
  auto* back = static_cast<TPage*>(b);
  EXPECT_EQ(std::vector<uint8_t>(back->GetSlotKey(1), back->GetSlotKey(1) + 16),
            std::vector<uint8_t>(key, key + 16));
  file->ReleaseBuffer(b);
}

TEST_F(IndexFileTest, DefinitionsAreCheckedAndKeySizesWorkedOut) {
  auto file = Create();
  // Allowed because slot 0 still holds the default index over RecordID.
  file->SetPrimaryIndex(Definition("ignored", {2}), Fields);
  EXPECT_EQ(file->GetIndexDescriptor(0).Name, "");
  // An INTEGER key is 5 bytes, and the primary index has no suffix. It is unique although the
  // definition did not ask for it.
  EXPECT_EQ(file->GetIndexDescriptor(0).KeySize, 5);
  EXPECT_EQ(file->GetIndexDescriptor(0).Unique, 1);
  // Slot 0 now starts with field 2, so it is no longer the default index and cannot be replaced
  // this way.
  EXPECT_EQ(ErrorCodeOf([&] { file->SetPrimaryIndex(Definition("", {1}), Fields); }),
            TOLVAN_PRIMARYKEYREDEFINE);

  EXPECT_EQ(file->AddSecondaryIndex(Definition("ByName", {1}), Fields), 1);
  EXPECT_EQ(file->GetIndexDescriptor(1).KeySize, 12 + 4);  // CHAR(10) key + NULL + record ID
  EXPECT_TRUE(file->IndexExists("BYNAME"));

  std::vector<uint16_t> tooMany(129, 2);
  // Each case fails at a different check. A name error reports the name as the caller wrote it,
  // blanks included; the BLOB case passes field 2 first and then names "notes", while the unknown
  // field is reported by its number.
  struct Case {
    const char* what;
    TIndexDescriptor def;
    uint16_t code;
    std::string index, field;
  } cases[] = {
      {"no name", Definition("  ", {1}), TOLVAN_INDEXNAMEREQUIRED, "", ""},
      {"digit first", Definition("1st", {1}), TOLVAN_INVALIDINDEXNAME, "1st", ""},
      {"name taken", Definition(" byname ", {2}), TOLVAN_INDEXEXISTS, " byname ", ""},
      {"BLOB key", Definition("memo", {2, 3}), TOLVAN_SEARCHCOLREQD, "memo", "notes"},
      {"unknown field", Definition("ghost", {9}), TOLVAN_INVALIDIDXDESC, "ghost", "9"},
      {"no fields", Definition("empty", {}), TOLVAN_INVALIDKEY, "empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      file->AddSecondaryIndex(c.def, Fields);
      ADD_FAILURE() << "accepted";
    } catch (const ETOLVANEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.Context().Index, c.index);
      EXPECT_EQ(e.Context().Field, c.field);
    }
  }
  TIndexDescriptor wide = Definition("wide", {});
  // One more than the 128 key fields allowed. The count is checked before the field numbers are
  // looked at, so they can stay unset.
  wide.FieldCount = 129;
  EXPECT_EQ(ErrorCodeOf([&] { file->AddSecondaryIndex(wide, Fields); }), TOLVAN_INDEXLIMIT);
  // None of the refused definitions took a slot.
  EXPECT_EQ(file->GetIndexCount(), 1);

  // Fills slots 2 to 30, so that the next index meets the limit of 30.
  for (int i = 2; i <= 30; ++i)
    file->AddSecondaryIndex(Definition("ix" + std::to_string(i), {2}), Fields);
  EXPECT_EQ(ErrorCodeOf([&] { file->AddSecondaryIndex(Definition("ix31", {2}), Fields); }),
            TOLVAN_INDEXLIMIT);

  // Renaming keeps pages and options.
  file->SetRootPage(1, 0);
  TIndexDescriptor renamed = Definition("ByNameToo", {1});
  renamed.DescendingFields[0] = 1;
  file->UpdateIndexDescriptor(1, renamed);
  EXPECT_EQ(file->GetIndexDescriptor(1).Name, "ByNameToo");
  // The definition passed in has no key size of its own, so 16 shows that the old one was kept.
  EXPECT_EQ(file->GetIndexDescriptor(1).KeySize, 16);
  EXPECT_EQ(file->GetIndexDescriptor(1).DescendingFields[0], 1);
}

TEST_F(IndexFileTest, DroppingSecondaryIndexMovesLaterSlots) {
  auto file = Create();
  for (int i = 1; i <= 3; ++i) {
    uint8_t slot = file->AddSecondaryIndex(Definition("ix" + std::to_string(i), {2}), Fields);
    // The page numbers are markers that show which slot a pointer came from; the file has no such
    // pages, so they must not be read.
    file->SetRootPage(slot, 10u * i);
    file->SetDataRootPage(slot, 100u * i);
  }
  file->DeleteIndexDescriptor(5, true);  // no such index: nothing moves
  EXPECT_EQ(file->GetIndexCount(), 3);
  // Slots 2 and 3 move down to 1 and 2, and their root and data root pointers must move with them:
  // root 20 goes to slot 1, data root 300 to slot 2.
  file->DeleteIndexDescriptor(1, true);
  EXPECT_EQ(file->GetIndexCount(), 2);
  EXPECT_EQ(file->GetIndexDescriptor(1).Name, "ix2");
  EXPECT_EQ(file->GetIndexDescriptor(2).Name, "ix3");
  EXPECT_EQ(file->GetRootPage(1), 20u);
  EXPECT_EQ(file->GetDataRootPage(2), 300u);
  // The slot left over at the end must not keep the pointer that was moved out of it.
  EXPECT_EQ(file->GetRootPage(3), 0u);
  auto reopened = Reopen(std::move(file));
  EXPECT_EQ(reopened->GetIndexDescriptor(2).Name, "ix3");
  EXPECT_EQ(reopened->GetRootPage(2), 30u);
}

TEST_F(IndexFileTest, PagesRoundTripAndBadPagesRaise) {
  auto file = Create();
  TIndexDescriptor d = Definition("ix", {2});
  d.Compression = 3;
  uint8_t slot = file->AddSecondaryIndex(d, Fields);
  TPage* page = nullptr;
  ASSERT_TRUE(file->AllocPage(nullptr, slot, page));
  page->SetPageKind(PAGE_ROOTLEAF);
  // 5 bytes for the INTEGER field and the 4-byte record ID suffix, as the index is not unique.
  uint8_t key[9] = {1, 0x80, 0, 0, 5, 0, 0, 0, 7};
  size_t pos = 0;
  page->InsertSlot(pos, key);
  page->SetSlotLink(pos, 3);
  // Called after the insertion with the slot number InsertSlot handed back, so that the page's
  // compression takes the new key into account.
  page->UpdateCompression(pos, true);
  file->ReleaseBuffer(page);
  file->FlushBuffers(false);
  // Without this the page would be answered from the cache and never unpacked from its disk image.
  file->FreeAllBuffers();
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, slot, 1, false, 0, b));
  auto* back = static_cast<TPage*>(b);
  EXPECT_EQ(back->GetKeyCount(), 1);
  EXPECT_EQ(back->GetSlotLink(1), 3u);
  EXPECT_EQ(std::vector<uint8_t>(back->GetSlotKey(1), back->GetSlotKey(1) + 9),
            std::vector<uint8_t>(key, key + 9));
  file->ReleaseBuffer(b);
  file->WriteHeader(true);
  file->WriteIndexDescriptors(true);
  file->Close();

  auto image = ReadAll("t.idx");
  // The key count is the 16-bit value after the kind byte, at offset 1 of the page.
  PutLE16(&image[25088 + 1], 500);  // key count beyond the page
  WriteAll("t.idx", image);
  TIndexFile reopened(Engine.Files(), nullptr, Context, 1024);
  reopened.SetFileName(Path("t.idx"));
  reopened.Open();
  // Opening does not look at pages, so the damage shows first when the page is fetched.
  EXPECT_EQ(ErrorCodeOf([&] { reopened.GetBuffer(nullptr, slot, 1, false, 0, b); }),
            TOLVAN_INDEXCORRUPT);
}

// Every change of a page takes a version no page was given before, in
// whichever thread it happens: each thread's page here changes more often
// than a thread's block of versions holds.
TEST_F(IndexFileTest, PageVersionsAreNeverGivenTwiceAcrossThreads) {
  // Three threads with 2500 changes each must give 7500 different versions.
  constexpr int Threads = 3, Changes = 2500;
  std::vector<std::unique_ptr<TIndexFile>> files;
  // One file for each thread: Touch also counts in its page's file, and that counter is a plain
  // integer that threads must not share.
  for (int t = 0; t < Threads; ++t) {
    auto file = std::make_unique<TIndexFile>(Engine.Files(), nullptr, Context, 1024);
    file->SetFileName(Path("v" + std::to_string(t) + ".idx"));
    file->CreateFile();
    files.push_back(std::move(file));
  }
  // Given its full size before the threads start, so each thread appends to its own list and the
  // outer vector never moves.
  std::vector<std::vector<uint64_t>> seen(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      TPage page(*files[static_cast<size_t>(t)]);
      for (int i = 0; i < Changes; ++i) {
        page.Touch();
        seen[static_cast<size_t>(t)].push_back(page.Version());
      }
    });
  }
  // The lists may be read only after the threads that fill them have ended.
  for (std::thread& thread : threads) thread.join();
  std::set<uint64_t> versions;
  for (const auto& list : seen) versions.insert(list.begin(), list.end());
  EXPECT_EQ(versions.size(), size_t{Threads} * Changes);
  // 0 is the version of a page that was never changed, so no change may take it.
  EXPECT_EQ(versions.count(0), 0u);
}

// A cached page that a setter changes is dirty, so the change reaches the
// disk with the next flush; a setter that changes nothing leaves it clean.
TEST_F(IndexFileTest, PageSettersMarkThePageDirty) {
  auto file = Create();
  TPage* page = nullptr;
  ASSERT_TRUE(file->AllocPage(nullptr, 0, page));
  // Subtree counts are kept in branch pages only, so the count setters below would change nothing
  // in a leaf.
  page->SetPageKind(PAGE_ROOTBRANCH);
  const uint8_t first[5] = {1, 0x80, 0, 0, 1};
  size_t pos = 0;
  page->InsertSlot(pos, first);
  page->SetSlotLink(1, 2);
  page->SetSlotCount(1, 10);
  file->ReleaseBuffer(page);
  file = Reopen(std::move(file));

  const uint8_t other[5] = {1, 0x80, 0, 0, 9};
  struct TSetterCase {
    const char* Name;
    std::function<bool(TPage&)> Change;
    std::function<bool(const TPage&)> Holds;
  };
  // The cases run in this order on one page and build on each other: the count goes from 10 to 20,
  // 21 and back to 20. SetKeyCount and SetPageKind come last because they change the shape of the
  // page.
  const TSetterCase cases[] = {
      {"SetNextPage", [](TPage& p) { return p.SetNextPage(77); },
       [](const TPage& p) { return p.GetNextPage() == 77; }},
      {"SetPriorPage", [](TPage& p) { return p.SetPriorPage(5); },
       [](const TPage& p) { return p.GetPriorPage() == 5; }},
      {"SetSlotLink", [](TPage& p) { return p.SetSlotLink(1, 9); },
       [](const TPage& p) { return p.GetSlotLink(1) == 9; }},
      {"SetSlotCount", [](TPage& p) { return p.SetSlotCount(1, 20); },
       [](const TPage& p) { return p.GetSlotCount(1) == 20; }},
      {"IncSlotCount", [](TPage& p) { return p.IncSlotCount(1); },
       [](const TPage& p) { return p.GetSlotCount(1) == 21; }},
      {"DecSlotCount", [](TPage& p) { return p.DecSlotCount(1); },
       [](const TPage& p) { return p.GetSlotCount(1) == 20; }},
      {"SetSlotKey",
       [&](TPage& p) {
         // SetSlotKey answers nothing, so the case supplies the result itself.
         p.SetSlotKey(1, other);
         return true;
       },
       [&](const TPage& p) { return std::memcmp(p.GetSlotKey(1), other, 5) == 0; }},
      {"SetKeyCount", [](TPage& p) { return p.SetKeyCount(2); },
       [](const TPage& p) { return p.GetKeyCount() == 2 && p.GetSlotLink(2) == 0; }},
      {"SetPageKind", [](TPage& p) { return p.SetPageKind(PAGE_BRANCH); },
       [](const TPage& p) { return p.GetPageKind() == PAGE_BRANCH; }},
  };
  for (const TSetterCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBuffer* b = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, b));
    auto* clean = static_cast<TPage*>(b);
    // The page was just read from the disk by a new file object. Were it dirty already, the check
    // after the change would prove nothing.
    ASSERT_FALSE(clean->Dirty());
    EXPECT_TRUE(c.Change(*clean));
    EXPECT_TRUE(clean->Dirty());
    file->ReleaseBuffer(b);
    // Only a page marked dirty is written by the flush, so an unmarked change would be missing
    // when the page is read again.
    file = Reopen(std::move(file));
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, b));
    EXPECT_TRUE(c.Holds(*static_cast<TPage*>(b)));
    file->ReleaseBuffer(b);
  }

  // The value a field already holds changes nothing and leaves the page clean.
  TBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, b));
  auto* same = static_cast<TPage*>(b);
  // 77 and 9 are the values the cases above left on the disk.
  EXPECT_FALSE(same->SetNextPage(77));
  EXPECT_FALSE(same->SetSlotLink(1, 9));
  EXPECT_FALSE(same->Dirty());
  file->ReleaseBuffer(b);
}

// Counts are kept only in branch pages of an index with counts.
TEST_F(IndexFileTest, SlotCountsAreIgnoredWhereNoCountsAreKept) {
  auto file = Create();
  TPage* page = nullptr;
  ASSERT_TRUE(file->AllocPage(nullptr, 0, page));
  // There is no slot 1 yet; the call must answer false and not touch memory past the slots.
  EXPECT_FALSE(page->IncSlotCount(1));  // empty page
  page->SetPageKind(PAGE_ROOTLEAF);
  const uint8_t key[5] = {1, 0x80, 0, 0, 1};
  size_t pos = 0;
  page->InsertSlot(pos, key);
  EXPECT_FALSE(page->IncSlotCount(1));
  EXPECT_FALSE(page->DecSlotCount(1));
  // A leaf key stands for itself, so its count reads as 1 although none is stored.
  EXPECT_EQ(page->GetSlotCount(1), 1u);
  file->ReleaseBuffer(page);

  TIndexDescriptor d = Definition("ix", {2});
  d.NoCounts = 1;
  uint8_t slot = file->AddSecondaryIndex(d, Fields);
  ASSERT_TRUE(file->AllocPage(nullptr, slot, page));
  // The kind would allow counts, so it is the NoCounts option alone that turns them off here.
  page->SetPageKind(PAGE_ROOTBRANCH);
  uint8_t wide[9] = {1, 0x80, 0, 0, 1, 0, 0, 0, 1};
  pos = 0;
  page->InsertSlot(pos, wide);
  EXPECT_FALSE(page->IncSlotCount(1));
  // With no counts kept, a branch slot reads as 0, unlike the 1 of a leaf slot.
  EXPECT_EQ(page->GetSlotCount(1), 0u);
  file->ReleaseBuffer(page);
}

// Pages 1..count of slot 0 as root leaves with one key each, written out.
// Each page's link tells which write it holds.
class IndexFlushTest : public IndexFileTest {
 protected:
  void SetUp() override {
    IndexFileTest::SetUp();
    File = Create();
    // In an empty file the pages are appended in order, so round n gets page number n.
    for (uint32_t n = 1; n <= kPages; ++n) {
      TPage* page = nullptr;
      ASSERT_TRUE(File->AllocPage(nullptr, 0, page));
      page->SetPageKind(PAGE_ROOTLEAF);
      const uint8_t key[5] = {1, 0x80, 0, 0, static_cast<uint8_t>(n)};
      size_t pos = 0;
      page->InsertSlot(pos, key);
      page->SetSlotLink(1, n);
      File->ReleaseBuffer(page);
    }
    // The tests start from clean pages, so the dirty ones are those they change themselves.
    File->FlushBuffers(false);
  }
  // The pin is given back before the reference is returned, so the page may be used only while it
  // stays cached, that is, until FreeAllBuffers.
  TPage& Page(uint32_t n) {
    TBuffer* b = nullptr;
    EXPECT_TRUE(File->GetBuffer(nullptr, 0, n, false, 0, b));
    File->ReleaseBuffer(b);
    return *static_cast<TPage*>(b);
  }
  // Drops the cache and answers each page's link as read from the disk.
  std::vector<uint32_t> LinksOnDisk() {
    // Changes that were not flushed do not show up in the result, so callers flush first.
    File->FreeAllBuffers();
    std::vector<uint32_t> links;
    for (uint32_t n = 1; n <= kPages; ++n) links.push_back(Page(n).GetSlotLink(1));
    return links;
  }

  static constexpr uint32_t kPages = 8;
  std::unique_ptr<TIndexFile> File;
};

// A page that cannot be packed stops the flush of its run part-way: every
// page of the run stays dirty, and once the page is sound again the next
// flush writes them all.
TEST_F(IndexFlushTest, PackFailureKeepsTheWholeRunDirty) {
  // Each of the eight positions in the run fails once, so the pages before and after the failing
  // one are covered.
  for (uint32_t k = 1; k <= kPages; ++k) {
    SCOPED_TRACE("failing page " + std::to_string(k));
    std::vector<uint32_t> expected;
    for (uint32_t n = 1; n <= kPages; ++n) {
      // The link names round and page, such as 302 for page 2 in round 3, so a write left over
      // from an earlier round is noticed.
      Page(n).SetSlotLink(1, 100 * k + n);
      expected.push_back(100 * k + n);
    }
    Page(k).SetKeyCount(1000);  // more slots than the page holds
    EXPECT_EQ(ErrorCodeOf([&] { File->FlushBuffers(false); }), TOLVAN_INDEXCORRUPT);
    // Pages before the failing one were packed already but never written, so they must not count
    // as clean. CachedBuffer looks at the page where it lies in the cache.
    for (uint32_t n = 1; n <= kPages; ++n) EXPECT_TRUE(File->CachedBuffer(n)->Dirty()) << n;
    // The slot itself was not touched, so the old count makes the page sound again.
    Page(k).SetKeyCount(1);
    EXPECT_TRUE(File->FlushBuffers(false));
    // Reading the links also empties the cache, so the next round starts with clean pages.
    EXPECT_EQ(LinksOnDisk(), expected);
  }
}

// A failed write of one run keeps that run dirty; the runs written before it
// are on disk, and the next flush writes the rest.
TEST_F(IndexFlushTest, FailedRunWriteLosesNothing) {
  // Pages 3 and 6 stay clean and split the dirty ones into 1-2, 4-5 and 7-8, each written with one
  // call.
  const uint32_t dirty[] = {1, 2, 4, 5, 7, 8};  // three runs
  for (int64_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE("failing write " + std::to_string(k));
    // Pages 3 and 6 are not changed, so their expected links are those already on the disk.
    std::vector<uint32_t> expected = LinksOnDisk();
    for (uint32_t n : dirty) {
      Page(n).SetSlotLink(1, static_cast<uint32_t>(100 * k + n));
      expected[n - 1] = static_cast<uint32_t>(100 * k + n);
    }
    {
      // The fault hits write number k and ends with this block, so the second flush below can
      // succeed.
      TFileFaultScope fault(TFileOp::Write, k);
      EXPECT_EQ(ErrorCodeOf([&] { File->FlushBuffers(false); }), TOLVAN_WRITEERR);
    }
    // With k = 2 this is dirty[2], page 4: pages 1 and 2 are written and clean, pages 4 to 8 of
    // the list are still dirty.
    const uint32_t firstFailed = dirty[2 * (k - 1)];
    for (uint32_t n : dirty) EXPECT_EQ(File->CachedBuffer(n)->Dirty(), n >= firstFailed) << n;
    EXPECT_TRUE(File->FlushBuffers(false));
    EXPECT_EQ(LinksOnDisk(), expected);
  }
}

TEST_F(IndexFileTest, FreedPagesAreTakenLastInFirstOut) {
  auto file = Create();
  std::vector<TPage*> pages(3);
  for (auto& p : pages) ASSERT_TRUE(file->AllocPage(nullptr, 0, p));
  // Frees page 1 and then page 3 while both are still pinned, as FreePage requires; the pins are
  // given back afterwards.
  for (size_t i : {0u, 2u}) file->FreePage(*pages[i]);
  for (auto* p : pages) file->ReleaseBuffer(p);
  EXPECT_EQ(file->GetFreePage(), 3u);
  TPage* again = nullptr;
  ASSERT_TRUE(file->AllocPage(nullptr, 0, again));
  EXPECT_EQ(again->BlockNumber(), 3u);
  file->ReleaseBuffer(again);
  // Page 3 held the number of page 1 as its link, which became the new head when page 3 was taken.
  EXPECT_EQ(file->GetFreePage(), 1u);
  // The page came from the chain, so none was appended.
  EXPECT_EQ(file->GetBlockCount(), 3u);
}

// The pages of two files, made one after the other, take their objects
// and key slots from their own file's pools and keep their keys apart;
// freeing one file's pages gives back that file's slots alone.
TEST_F(IndexFileTest, PagesOfTwoFilesTakeTheirOwnFilesPools) {
  auto first = Create();
  auto second = std::make_unique<TIndexFile>(Engine.Files(), nullptr, Context, 1024);
  second->SetFileName(Path("u.idx"));
  second->CreateFile();
  second->SetIndexDescriptor(0, DefaultPrimaryIndex());
  constexpr size_t kPages = 20, kKeys = 40;
  TIndexFile* files[] = {first.get(), second.get()};
  // File, page and key number are part of the key, so a slot that ended up in the wrong page or
  // file shows in the comparison.
  auto keyOf = [](size_t file, size_t page, size_t n) {
    return std::array<uint8_t, 5>{1, 0x80, static_cast<uint8_t>(file), static_cast<uint8_t>(page),
                                  static_cast<uint8_t>(n)};
  };
  // Pages of both files are made in turn, so memory shared between them would lie mixed and
  // freeing one file would disturb the other.
  for (size_t p = 0; p < kPages; ++p) {
    for (size_t f = 0; f < 2; ++f) {
      TPage* page = nullptr;
      ASSERT_TRUE(files[f]->AllocPage(nullptr, 0, page));
      page->SetPageKind(PAGE_LEAF);
      for (size_t n = 0; n < kKeys; ++n) {
        size_t pos = n;
        page->InsertSlot(pos, keyOf(f, p, n).data());
      }
      files[f]->ReleaseBuffer(page);
    }
  }
  for (TIndexFile* file : files) {
    // Each page takes one slot from the object pool and one from the array pool.
    EXPECT_EQ(file->ObjectPool().SlotsOut(), kPages);
    EXPECT_EQ(file->ArrayPool().SlotsOut(), kPages);
  }
  first->FreeAllBuffers();
  EXPECT_EQ(first->ObjectPool().SlotsOut(), 0u);
  EXPECT_EQ(first->ArrayPool().SlotsOut(), 0u);
  EXPECT_EQ(second->ObjectPool().SlotsOut(), kPages);
  EXPECT_EQ(second->ArrayPool().SlotsOut(), kPages);
  // Checks the second file's keys after the first file's memory was given back, when a wrongly
  // shared slot would be damaged.
  for (size_t p = 0; p < kPages; ++p) {
    const auto* page =
        static_cast<const TPage*>(second->CachedBuffer(static_cast<uint32_t>(p + 1)));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetKeyCount(), kKeys);
    for (size_t n = 0; n < kKeys; ++n) {
      const auto key = keyOf(1, p, n);
      ASSERT_EQ(std::memcmp(page->GetSlotKey(n + 1), key.data(), key.size()), 0) << p << " " << n;
    }
  }
}

TEST_F(IndexFileTest, PageCopiesCarryTheirSlots) {
  auto file = Create();
  TPage *a = nullptr, *b = nullptr;
  ASSERT_TRUE(file->AllocPage(nullptr, 0, a));
  ASSERT_TRUE(file->AllocPage(nullptr, 0, b));
  a->SetPageKind(PAGE_ROOTLEAF);
  uint8_t key[5] = {1, 0x80, 0, 0, 1};
  size_t pos = 0;
  a->InsertSlot(pos, key);
  a->SetSlotLink(pos, 9);
  // The two pages differ in kind and slots, so this shows that SameAs looks at the page's contents
  // before its agreement is relied on below.
  EXPECT_FALSE(b->SameAs(*a));
  b->Assign(*a);
  EXPECT_TRUE(b->SameAs(*a));
  // The link is held by the page's slots, so a copy of the buffer's byte area alone would not
  // bring it along.
  EXPECT_EQ(b->GetSlotLink(1), 9u);
  file->ReleaseBuffer(a);
  file->ReleaseBuffer(b);
}

TEST_F(IndexFileTest, RawPageChainRoundTrips) {
  auto file = Create();
  TTextIndexParams params;
  // 1011 usable bytes a page: words of 200 characters force moves to new pages.
  for (int i = 0; i < 12; ++i)
    params.StopWords.push_back(std::string(200, static_cast<char>('a' + i)));
  // An empty word is stored as a length of 0 and must come back as a word, not end the list.
  params.StopWords.push_back("");
  params.StopWords.push_back("the");
  IncludeChar(params.SpaceChars, ' ');
  IncludeChar(params.SpaceChars, ',');
  IncludeChar(params.IncludeChars, '\xE9');
  ASSERT_TRUE(WriteRawParamChain(*file, nullptr, params));
  uint32_t pagesUsed = file->GetBlockCount();
  // The twelve long words take 204 bytes each with their length, 2448 in all, more than two pages
  // of 1011 bytes hold.
  EXPECT_GE(pagesUsed, 3u);

  file = Reopen(std::move(file));
  TTextIndexParams back;
  bool present = false;
  ASSERT_TRUE(ReadRawParamChain(*file, nullptr, back, present));
  EXPECT_TRUE(present);
  EXPECT_EQ(back, params);

  // Items never straddle pages: the fifth word's length still fits page 1 at
  // 820, its 200 characters do not and start page 2.
  auto bytes = ReadAll("t.idx");
  // Points past the 13-byte page header, so the kind is at -13 and the next-page number at -6.
  const uint8_t* page1 = bytes.data() + 25088 + 13;
  const uint8_t* page2 = page1 + 1024;
  EXPECT_EQ(page1[-13], PAGE_RAW);
  EXPECT_EQ(GetLE32(page1 - 6), 2u);
  // The chain starts with the number of words: twelve long ones, the empty one and "the".
  EXPECT_EQ(GetLE32(page1), 14u);
  // 4 bytes of count and four words of 204 bytes end at 820. The fifth word would run from 824 to
  // 1024, past the 1011 usable bytes.
  EXPECT_EQ(GetLE32(page1 + 820), 200u);
  EXPECT_EQ(page2[-13], PAGE_RAW);
  EXPECT_EQ(page2[0], 'e');
  // The fifth word fills bytes 0 to 199 of page 2, so the length of the sixth follows at 200 and
  // its text at 204.
  EXPECT_EQ(GetLE32(page2 + 200), 200u);
  EXPECT_EQ(page2[204], 'f');

  // A shorter set reuses the chain; the old pages stay linked.
  TTextIndexParams shorter;
  shorter.StopWords = {"and"};
  ASSERT_TRUE(WriteRawParamChain(*file, nullptr, shorter));
  EXPECT_EQ(file->GetBlockCount(), pagesUsed);
  file = Reopen(std::move(file));
  ASSERT_TRUE(ReadRawParamChain(*file, nullptr, back, present));
  // The words of the longer set still lie in the later pages, but the stored word count keeps them
  // from being read.
  EXPECT_EQ(back, shorter);

  // A chain page that is not raw is corrupt.
  file->Close();
  bytes = ReadAll("t.idx");
  // Byte 0 of page 1, the first page of the chain, is its kind.
  bytes[25088] = PAGE_LEAF;
  WriteAll("t.idx", bytes);
  file->Open();
  EXPECT_EQ(ErrorCodeOf([&] { ReadRawParamChain(*file, nullptr, back, present); }),
            TOLVAN_INDEXCORRUPT);
}

TEST_F(IndexFileTest, RawChainRefusesLoopsAndShortChains) {
  auto file = Create();
  TTextIndexParams params;
  // Each word takes 254 bytes with its length, so three fit whole into page 1 and the chain needs
  // three pages.
  for (int i = 0; i < 8; ++i) params.StopWords.push_back(std::string(250, 'x'));
  ASSERT_TRUE(WriteRawParamChain(*file, nullptr, params));
  file = Reopen(std::move(file));
  file->Close();
  auto bytes = ReadAll("t.idx");
  ASSERT_GT(bytes.size(), 25088u + 3 * 1024 - 1);
  // Page 1 normally points to page 2. Pointing it to itself makes a loop, 0 ends the chain after
  // three of the eight words, and the last case keeps the link but stores a count of -1.
  struct Case {
    const char* what;
    uint32_t next;
    int32_t count;
  } cases[] = {{"loop", 1, 8}, {"ends early", 0, 8}, {"negative count", 2, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the sound image, so the damage does not add up.
    auto image = bytes;
    // Offset 7 of the page is its next-page number, and offset 13, the first byte after the page
    // header, is the word count.
    PutLE32(&image[25088 + 7], c.next);
    PutLE32(&image[25088 + 13], static_cast<uint32_t>(c.count));
    WriteAll("t.idx", image);
    file->Open();
    TTextIndexParams back;
    bool present = false;
    EXPECT_EQ(ErrorCodeOf([&] { ReadRawParamChain(*file, nullptr, back, present); }),
              TOLVAN_INDEXCORRUPT);
    // The same object is opened again in the next round, after the file's bytes have been
    // replaced.
    file->Close();
  }
}

TEST_F(IndexFileTest, VerifyAndRepairWriteTheirLines) {
  auto file = Create();
  // SetIndexDescriptor stores definitions unchecked, which lets the test build faults that
  // AddSecondaryIndex would refuse. This primary index is not marked unique and carries the 9-byte
  // key size of a non-unique INTEGER index.
  TIndexDescriptor primary = Definition("pk", {2});
  primary.KeySize = 9;
  file->SetIndexDescriptor(0, primary);
  TIndexDescriptor first = Definition("9ix", {1}, true);
  first.KeySize = 12;
  file->SetIndexDescriptor(1, first);
  // Field 7 is no field of the table, and 10 is not the size that the remaining INTEGER field
  // gives.
  TIndexDescriptor second = Definition("dup", {2, 7}, true);
  second.KeySize = 10;
  file->SetIndexDescriptor(2, second);
  // Differs from "dup" only by case and a trailing blank, so it counts as the same name. Its one
  // key field is the BLOB.
  TIndexDescriptor third = Definition("DUP ", {3}, true);
  third.KeySize = 9;
  file->SetIndexDescriptor(3, third);
  file->SetIndexCount(3);
  // The file has no pages, so any root other than 0 points outside it.
  file->SetRootPage(3, 99);
  file->SetIndexDescriptor(TextIndexSlot, TIndexDescriptor{});

  EXPECT_EQ(ErrorCodeOf([&] { file->Verify(Fields); }), TOLVAN_INDEXCORRUPT);
  // With checkOnly set nothing is mended, so the repair below meets the same faults again.
  EXPECT_FALSE(file->Repair(Fields, true));
  EXPECT_EQ(Log, (std::vector<std::string>{
                     "Invalid primary index definition",
                     "Invalid index name for index 9ix",
                     "Duplicate index name for index dup",
                     "Invalid field number 7 in index dup",
                     "Invalid key size of 10 for index dup",
                     "Duplicate index name for index DUP ",
                     "Invalid field number 3 in index DUP ",
                     "Invalid key size of 0 for index DUP ",
                     "Invalid root page pointer for index DUP ",
                     "Invalid index definition for index ",
                 }));
  Log.clear();
  // The answer is false even when everything could be mended, because it tells whether problems
  // were found. Renaming "dup" to "_dup" also ends the clash with "DUP ", so the second duplicate
  // line of the check is missing here.
  EXPECT_FALSE(file->Repair(Fields, false));
  EXPECT_EQ(Log,
            (std::vector<std::string>{
                "Invalid primary index definition, error fixed",
                "Invalid key size of 9 for index , error fixed",
                "Invalid index name for index 9ix, error fixed",
                "Duplicate index name for index dup, error fixed",
                "Invalid field number 7 in index _dup, error fixed and field removed from index",
                "Invalid key size of 10 for index _dup, error fixed",
                "Invalid key field count of 2 for index _dup, error fixed",
                "Invalid field number 3 in index DUP , error fixed and field removed from index",
                "Invalid key size of 0 for index DUP , error fixed and index removed",
                "Invalid key field count of 1 for index DUP , error fixed",
                "Invalid root page pointer for index DUP , error fixed",
                "Invalid index definition for index , error fixed",
            }));
  // The third index lost its only key field and was removed, which also leaves slot 3 without a
  // root.
  EXPECT_EQ(file->GetIndexCount(), 2);
  EXPECT_EQ(file->GetIndexDescriptor(1).Name, "_9ix");
  // Only INTEGER field 2 is left, and a unique index has no suffix.
  EXPECT_EQ(file->GetIndexDescriptor(2).KeySize, 5);
  EXPECT_EQ(file->GetIndexDescriptor(TextIndexSlot).Name, "Sys Text");
  EXPECT_EQ(file->GetRootPage(3), 0u);

  // Mended and written, the file passes.
  file = Reopen(std::move(file));
  Log.clear();
  EXPECT_EQ(ErrorCodeOf([&] { file->Verify(Fields); }), 0);
  // The second check works on the file as written and read back, so it covers the storing of the
  // repairs as well.
  EXPECT_TRUE(file->Repair(Fields, true));
  EXPECT_TRUE(Log.empty());
}

// The text index takes string and memo fields only: a repair removes what
// verify refuses, so the mended file passes verify.
TEST_F(IndexFileTest, RepairRemovesTextIndexFieldsOfOtherTypes) {
  auto file = Create();
  TIndexDescriptor text = EmptyTextIndex();
  text.FieldCount = 3;
  text.FieldNumbers[0] = 1;  // name: string
  text.FieldNumbers[1] = 2;  // num: integer
  text.FieldNumbers[2] = 3;  // notes: memo
  file->SetIndexDescriptor(TextIndexSlot, text);
  EXPECT_EQ(ErrorCodeOf([&] { file->Verify(Fields); }), TOLVAN_INDEXCORRUPT);
  EXPECT_FALSE(file->Repair(Fields, true));
  // Only the INTEGER field is reported. The line about the field count comes with the actual
  // removal, when the stored count of 3 no longer fits.
  EXPECT_EQ(Log, (std::vector<std::string>{"Invalid field number 2 in index Sys Text"}));
  Log.clear();
  EXPECT_FALSE(file->Repair(Fields, false));
  EXPECT_EQ(Log, (std::vector<std::string>{
                     "Invalid field number 2 in index Sys Text, error fixed and field removed "
                     "from index",
                     "Invalid key field count of 3 for index Sys Text, error fixed",
                 }));
  const TIndexDescriptor& mended = file->GetIndexDescriptor(TextIndexSlot);
  EXPECT_EQ(mended.FieldNumbers[0], 1);
  // The memo field moves from the third place to the second, so no gap is left among the key
  // fields.
  EXPECT_EQ(mended.FieldNumbers[1], 3);
  EXPECT_EQ(mended.FieldCount, 2);
  EXPECT_EQ(ErrorCodeOf([&] { file->Verify(Fields); }), 0);
}

// Blank and repeated secondary index names are renamed until no two slots
// share one, so that the mended file passes verify.
TEST_F(IndexFileTest, RepairedIndexNamesAreAllDifferent) {
  auto file = Create();
  // The repair puts an underscore before a bad name, so the renamed blank ones can collide with
  // "_" and "__", which are taken already.
  for (const char* name : {"", "", "", "_", "__"}) {
    TIndexDescriptor index = Definition(name, {1}, true);
    // 12 is the right size for a unique CHAR(10) key, so the names are the only fault and no index
    // is removed for another reason.
    index.KeySize = 12;
    file->SetIndexDescriptor(file->GetIndexCount() + 1, index);
    file->SetIndexCount(file->GetIndexCount() + 1);
  }
  EXPECT_FALSE(file->Repair(Fields, false));
  std::set<std::string> names;
  for (uint8_t slot = 1; slot <= file->GetIndexCount(); ++slot) {
    names.insert(file->GetIndexDescriptor(slot).Name);
  }
  // Five different names also show that each of the five indexes is still there.
  EXPECT_EQ(names.size(), 5u) << testing::PrintToString(names);
  EXPECT_EQ(ErrorCodeOf([&] { file->Verify(Fields); }), 0) << testing::PrintToString(Log);
}

TEST_F(IndexFileTest, RemoteMirrorReadsHeaderAndSlots) {
  auto file = Create();
  file->AddSecondaryIndex(Definition("ix", {1}), Fields);
  std::vector<uint8_t> reply;
  auto add = [&](const uint8_t* p, size_t n) { AddReplyParam(reply, p, n); };
  std::vector<uint8_t> slot(768);
  add(file->GetHeader().data(), 512);
  // The order must be the one ReadHeaderFromReply reads: slots 0 to count, here 0 and 1, and then
  // the text index slot.
  for (uint8_t s : {uint8_t{0}, uint8_t{1}, TextIndexSlot}) {
    EncodeIndexDescriptor(file->GetIndexDescriptor(s), slot.data());
    add(slot.data(), slot.size());
  }
  // The mirror gets no file name and is never opened; what it knows comes from the reply.
  TIndexFile mirror(Engine.Files(), nullptr, Context, 1024);
  TReplyReader reader(reply.data(), reply.size());
  mirror.ReadHeaderFromReply(reader);
  EXPECT_EQ(mirror.GetIndexCount(), 1);
  EXPECT_EQ(mirror.GetIndexDescriptor(1), file->GetIndexDescriptor(1));
  EXPECT_EQ(mirror.GetIndexDescriptor(TextIndexSlot).Name, "Sys Text");
  // Leaves out the last 768 bytes, so the image of the text index slot is incomplete while the
  // header and the earlier slots can still be read.
  TReplyReader shortReader(reply.data(), reply.size() - 768);
  EXPECT_EQ(ErrorCodeOf([&] { mirror.ReadHeaderFromReply(shortReader); }), TOLVAN_UNCOMPRESS);
}

}  // namespace
}  // namespace tolvan
