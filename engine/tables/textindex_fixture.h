// Test fixture of the full-text index and key-count tests: a table "notes"
// with a text index over a string and a memo field and a non-unique index
// over a number, small index pages (so that ranges cross leaves), record
// writes by field values, and the full-text index's keys read back.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/datafilebytes.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/btreenav.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"
#include "engine/tables/fulltext.h"

namespace tolvan {

// Fields by position: 1 id INTEGER, 2 title VARCHAR(60), 3 body MEMO,
// 4 num INTEGER. Text index over title and body; index 1 "bynum" over num.
constexpr int32_t kId = 1, kTitle = 2, kBody = 3, kNumber = 4;

inline TTableDefinition NotesDefinition() {
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "id", fldINTEGER),
                       MakeField(2, "title", fldSTRING, fldstVARCHAR, 60),
                       MakeField(3, "body", fldBLOB, fldstMEMO), MakeField(4, "num", fldINTEGER)};
  definition.IndexPageSize = 1024;
  definition.BlobBlockSize = 64;
  definition.IndexCount = 1;
  definition.Indexes[1].Name = "bynum";
  definition.Indexes[1].FieldNumbers[0] = kNumber;
  definition.Indexes[TextIndexSlot].FieldNumbers[0] = kTitle;
  definition.Indexes[TextIndexSlot].FieldNumbers[1] = kBody;
  definition.Description = "Notes of the day";
  return definition;
}

// One key of the full-text index, decoded.
struct TTextKeyEntry {
  uint16_t Field = 0;
  std::string Word;
  uint32_t RecordID = 0;
  uint32_t Record = 0;
};

// Every key of the full-text index in index order.
inline std::vector<TTextKeyEntry> ReadTextKeys(TDataCursor& cursor) {
  TIndexFile& index = *cursor.Table()->IndexFile();
  const TKeyLayout layout(index.GetIndexDescriptor(TextIndexSlot), TextIndexSlot,
                          cursor.Table()->DataFile().Fields(), cursor.GetLocaleID());
  TBTree tree(index, TextIndexSlot, layout, cursor.Table(), &cursor);
  TBTreeNavigator navigator(tree);
  std::vector<TTextKeyEntry> keys;
  cursor.BeginRead();
  navigator.GotoFirstKey();
  TBTreePlace place = navigator.Place();
  for (bool more = !place.Empty() && navigator.GetCurrentKey(); more;
       more = navigator.StepNext(place)) {
    const uint8_t* key = place.Leaf.GetSlotKey(place.Slot);
    TTextKeyEntry entry;
    entry.Field = static_cast<uint16_t>(key[1] << 8 | key[2]);
    const auto* word = reinterpret_cast<const char*>(key + TextKeyWordStart);
    entry.Word.assign(word, strnlen(word, TextKeyWordWidth));
    entry.RecordID =
        (uint32_t{key[64]} << 24 | uint32_t{key[65]} << 16 | uint32_t{key[66]} << 8 | key[67]) ^
        0x80000000u;
    entry.Record = place.Leaf.GetSlotLink(place.Slot);
    keys.push_back(entry);
  }
  cursor.ReleaseReadLock();
  return keys;
}

class TextIndexTest : public CursorTest {
 protected:
  std::unique_ptr<TDataCursor> NotesCursor() {
    Create(*Db, "notes", NotesDefinition());
    return OpenCursor(*Db, "notes");
  }

  // Values of a record to write; absent ones stay NULL.
  struct TValues {
    int32_t Id = 0;
    std::optional<std::string> Title, Body;
    std::optional<int32_t> Num;
  };
  static void SetInt(TDataCursor& cursor, std::span<uint8_t> record, int32_t field,
                     std::optional<int32_t> value) {
    uint8_t bytes[4];
    if (value) PutLE32(bytes, static_cast<uint32_t>(*value));
    cursor.SetFieldData(field, record, value ? bytes : nullptr, sizeof bytes);
  }
  static void SetBody(TDataCursor& cursor, std::span<uint8_t> record, const std::string& text) {
    cursor.OpenBlob(kBody, record, false, BlobReadWrite, true);
    cursor.TruncateBlob(kBody, record, false, 0);
    cursor.PutBlob(kBody, record, false, 0, static_cast<int64_t>(text.size()),
                   reinterpret_cast<const uint8_t*>(text.data()));
  }
  static void Append(TDataCursor& cursor, const TValues& values) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.InitRecord(record);
    SetInt(cursor, record, kId, values.Id);
    SetInt(cursor, record, kNumber, values.Num);
    if (values.Title) cursor.SetFieldText(kTitle, record, *values.Title);
    if (values.Body) SetBody(cursor, record, *values.Body);
    cursor.AppendRecord(record);
  }
  static int32_t IdOf(TDataCursor& cursor, std::span<const uint8_t> record) {
    uint8_t bytes[4] = {};
    cursor.GetFieldData(kId, record, bytes);
    return static_cast<int32_t>(GetLE32(bytes));
  }
  // Reads the record with `id` for an edit into `record`.
  static void EditRecord(TDataCursor& cursor, int32_t id, std::vector<uint8_t>& record) {
    record.assign(cursor.GetRecordBufferLength(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) {
      if (IdOf(cursor, record) == id) {
        ASSERT_EQ(cursor.GetCurrentRecord(record, true), 0);
        return;
      }
    }
    FAIL() << "no record " << id;
  }

  static std::vector<TTextKeyEntry> TextKeys(TDataCursor& cursor) { return ReadTextKeys(cursor); }
  // The keys as "field:WORD" texts, sorted (field 2 title, 3 body).
  static std::vector<std::string> Words(TDataCursor& cursor) {
    std::vector<std::string> words;
    for (const TTextKeyEntry& key : TextKeys(cursor)) {
      words.push_back((key.Field == kTitle ? "title:" : "body:") + key.Word);
    }
    std::sort(words.begin(), words.end());
    return words;
  }
};

}  // namespace tolvan
