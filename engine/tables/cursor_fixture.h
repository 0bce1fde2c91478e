// Test fixture of the cursor tests: the tables fixture with a table of many
// field kinds (strings with their options, a WIDECHAR, BLOB fields) and
// cursors opened on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {

// Fields by position: 1 name VARCHAR(10), 2 code CHAR(10), 3 big upper-case
// VARCHAR(10), 4 small lower-case VARCHAR(10), 5 wide WIDECHAR(5), 6 flag
// BOOLEAN, 7 num INTEGER, 8 memo MEMO, 9 pic BLOB compressed at level 9.
inline TTableDefinition KindsDefinition(uint32_t blobBlockSize = 64) {
  TTableDefinition definition;
  TFieldDescriptor big = MakeField(3, "big", fldSTRING, fldstVARCHAR, 10);
  big.CharCase = 2;
  TFieldDescriptor small = MakeField(4, "small", fldSTRING, fldstVARCHAR, 10);
  small.CharCase = 1;
  TFieldDescriptor pic = MakeField(9, "pic", fldBLOB);
  pic.CompressionLevel = 9;
  definition.Fields = {MakeField(1, "name", fldSTRING, fldstVARCHAR, 10),
                       MakeField(2, "code", fldSTRING, fldstCHAR, 10),
                       big,
                       small,
                       MakeField(5, "wide", fldSTRING, fldstWIDECHAR, 5),
                       MakeField(6, "flag", fldBOOLEAN),
                       MakeField(7, "num", fldINTEGER),
                       MakeField(8, "memo", fldBLOB, fldstMEMO),
                       pic};
  definition.BlobBlockSize = blobBlockSize;
  return definition;
}

constexpr int32_t kName = 1, kCode = 2, kBig = 3, kSmall = 4, kWide = 5, kFlag = 6, kNum = 7,
                  kMemo = 8, kPic = 9;

// Appends a record whose "num" is `value` (table of SmallDefinition) with its
// key in the cursor's active index, under the table's write lock, and writes
// both.
inline void WriteIndexedRecord(TDataCursor& cursor, int32_t value) {
  TDataTable& table = *cursor.Table();
  table.AcquireWriteLock();
  try {
    while (!AppendRecord(table, value)) {
    }
    const uint32_t n = table.GetPhysicalRecordCount();
    TRecord* record = nullptr;
    while (!table.GetRecordBuffer(&cursor, n, TBufferedFile::kNoDirection, false, record)) {
    }
    std::vector<uint8_t> key(cursor.GetKeySize());
    cursor.GetKeyLayout()->BuildKey(record->Data(), cursor.GetRecordBufferLength(), key.data());
    table.ReleaseRecordBuffer(record);
    cursor.Tree()->InsertKey(key.data(), n);
    table.NoteIndexChange();
    table.FlushBuffers(false, false, false, false, false);
  } catch (...) {
    table.ReleaseWriteLock();
    throw;
  }
  table.ReleaseWriteLock();
}

// A database of a remote session, as far as cursors need one; the remote
// client does not exist yet, so it never gets as far as a table.
class TRemoteDatabase : public TDataDirectoryBase {
 public:
  TRemoteDatabase(TTableSessionBase& session) : TDataDirectoryBase(session, nullptr) {
    Name = "remote";
  }
  std::string GetDisplayLocation() const override { return Name; }
  TDataTable& OpenTable(const std::string&, const std::string&, bool, bool, bool, bool, bool,
                        bool) override {
    Session.RaiseRemoteUnavailable();
  }
  void CloseTable(TDataTable&, bool, bool, bool, bool) override {}
  TDataTable& CreateTable(const std::string&, const std::string&, bool, const TTableDefinition&,
                          bool) override {
    Session.RaiseRemoteUnavailable();
  }
  bool TableExists(const std::string&, bool) override { Session.RaiseRemoteUnavailable(); }
  void CommitActiveTransaction() override {}
  void DoLog(const std::string&) override {}
};

class CursorTest : public TablesTest {
 protected:
  CursorTest() { Db = &OpenDatabase(*Session); }

  // A cursor on `name` of `database`, not yet opened.
  std::unique_ptr<TDataCursor> NewCursor(TDataDirectory& database, const std::string& name) {
    auto cursor = std::make_unique<TDataCursor>(database);
    cursor->SetTableName(name);
    return cursor;
  }
  std::unique_ptr<TDataCursor> OpenCursor(TDataDirectory& database, const std::string& name,
                                          bool exclusive = false) {
    auto cursor = NewCursor(database, name);
    cursor->Exclusive = exclusive;
    cursor->Open();
    return cursor;
  }
  // The table "kinds" created and a cursor opened on it.
  std::unique_ptr<TDataCursor> KindsCursor(bool exclusive = false) {
    Create(*Db, "kinds", KindsDefinition());
    return OpenCursor(*Db, "kinds", exclusive);
  }

  TDataDirectory* Db = nullptr;
};

}  // namespace tolvan
