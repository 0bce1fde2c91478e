// Test fixture of the find, locate and range tests: a table "rows" with two
// integers and a string (each may be NULL) and secondary indexes of every
// kind the searches meet, rows written through a cursor, and the key order
// of each index as a plain comparison of values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor_fixture.h"

namespace tolvan {

// Fields by position: 1 "a" INTEGER, 2 "s" VARCHAR(6), 3 "b" INTEGER.
constexpr int32_t kA = 1, kS = 2, kB = 3;
// Slots of the secondary indexes.
constexpr uint8_t kByAB = 1, kByS = 2, kBySCi = 3, kByADesc = 4, kBySBA = 5;

struct TRowValues {
  std::optional<int32_t> A;
  std::optional<std::string> S;
  std::optional<int32_t> B;
  uint32_t RecordID = 0;  // given by the table
};

// One key field of an index: the field, descending.
struct TModelKeyField {
  int32_t Field;
  bool Descending;
};

struct TModelIndex {
  const char* Name;
  std::vector<TModelKeyField> Fields;
  bool Unique;
  bool CaseInsensitive;
};

// Slot 0 is the primary index over RecordID.
inline const std::vector<TModelIndex>& ModelIndexes() {
  static const std::vector<TModelIndex> indexes = {
      {"", {}, true, false},
      {"ByAB", {{kA, false}, {kB, false}}, true, false},
      {"ByS", {{kS, false}}, false, false},
      {"BySCi", {{kS, true}, {kA, false}}, false, true},
      {"ByADesc", {{kA, true}}, false, false},
      {"BySBA", {{kS, false}, {kB, false}, {kA, false}}, false, false},
  };
  return indexes;
}

inline TTableDefinition RowsDefinition(uint32_t localeId = 0) {
  TTableDefinition definition;
  definition.LocaleID = localeId;
  definition.Fields = {MakeField(1, "a", fldINTEGER), MakeField(2, "s", fldSTRING, fldstVARCHAR, 6),
                       MakeField(3, "b", fldINTEGER)};
  const auto& model = ModelIndexes();
  for (uint8_t slot = 1; slot < model.size(); ++slot) {
    TIndexDescriptor& index = definition.Indexes[slot];
    index.Name = model[slot].Name;
    index.Unique = model[slot].Unique;
    index.CaseInsensitive = model[slot].CaseInsensitive;
    for (size_t i = 0; i < model[slot].Fields.size(); ++i) {
      index.FieldNumbers[i] = static_cast<uint16_t>(model[slot].Fields[i].Field);
      index.DescendingFields[i] = model[slot].Fields[i].Descending;
    }
  }
  definition.IndexCount = static_cast<uint8_t>(model.size() - 1);
  return definition;
}

// Order of characters in keys, letters upper-cased first in a
// case-insensitive index: byte order under "ANSI Standard", else the
// dictionary order (each letter lower case first, then upper case).
inline int CharWeight(char c, bool caseInsensitive, bool dictionary) {
  if (caseInsensitive && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (!dictionary) return static_cast<unsigned char>(c);
  if (c >= 'a' && c <= 'z') return (c - 'a') * 2;
  if (c >= 'A' && c <= 'Z') return (c - 'A') * 2 + 1;
  return 1000 + static_cast<unsigned char>(c);
}

// -1, 0, 1 in ascending key order, NULL first; strings over at most `chars`
// characters when `chars` is not 0.
inline int CompareValue(const TRowValues& x, const TRowValues& y, int32_t field,
                        bool caseInsensitive, size_t chars = 0, bool dictionary = false) {
  if (field == kS) {
    if (!x.S || !y.S) return x.S ? 1 : (y.S ? -1 : 0);
    std::string p = *x.S, q = *y.S;
    if (chars) {
      p = p.substr(0, chars);
      q = q.substr(0, chars);
    }
    for (size_t i = 0; i < p.size() && i < q.size(); ++i) {
      int d = CharWeight(p[i], caseInsensitive, dictionary) -
              CharWeight(q[i], caseInsensitive, dictionary);
      if (d) return d < 0 ? -1 : 1;
    }
    return p.size() == q.size() ? 0 : (p.size() < q.size() ? -1 : 1);
  }
  const std::optional<int32_t>& p = field == kA ? x.A : x.B;
  const std::optional<int32_t>& q = field == kA ? y.A : y.B;
  if (!p || !q) return p ? 1 : (q ? -1 : 0);
  return *p < *q ? -1 : (*p > *q ? 1 : 0);
}

// Compares rows over the first `fields` key fields of `index` and `chars`
// characters of the next one (0: none), in the index's order.
inline int ComparePrefix(const TModelIndex& index, const TRowValues& x, const TRowValues& y,
                         size_t fields, size_t chars, bool dictionary = false) {
  if (index.Fields.empty()) {
    return x.RecordID < y.RecordID ? -1 : (x.RecordID > y.RecordID ? 1 : 0);
  }
  for (size_t i = 0; i < index.Fields.size() && i <= fields; ++i) {
    const bool partial = i == fields;
    if (partial && chars == 0) break;
    const TModelKeyField& key = index.Fields[i];
    int c = CompareValue(x, y, key.Field, index.CaseInsensitive, partial ? chars : 0, dictionary);
    if (key.Descending) c = -c;
    if (c) return c;
    if (partial) break;
  }
  return 0;
}

// Full order of an index: its fields, then the record ID of a non-unique one.
inline bool IndexLess(const TModelIndex& index, const TRowValues& x, const TRowValues& y,
                      bool dictionary = false) {
  int c = ComparePrefix(index, x, y, index.Fields.size(), 0, dictionary);
  if (c || index.Unique) return c < 0;
  return x.RecordID < y.RecordID;
}

class CursorFindTest : public CursorTest {
 protected:
  std::unique_ptr<TDataCursor> RowsCursor(uint32_t localeId = 0) {
    Create(*Db, "rows", RowsDefinition(localeId));
    return OpenCursor(*Db, "rows");
  }

  // A record buffer holding the values.
  static std::vector<uint8_t> Values(TDataCursor& cursor, const TRowValues& row) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength(), 0);
    cursor.InitRecord(record);
    auto putInt = [&](int32_t field, const std::optional<int32_t>& value) {
      uint8_t bytes[4];
      if (value) PutLE32(bytes, static_cast<uint32_t>(*value));
      cursor.SetFieldData(field, record, value ? bytes : nullptr, sizeof bytes);
    };
    putInt(kA, row.A);
    putInt(kB, row.B);
    if (row.S) {
      cursor.SetFieldText(kS, record, *row.S);
    } else {
      cursor.SetFieldData(kS, record, nullptr, 0);
    }
    cursor.SetBufferRecordID(record, row.RecordID);
    return record;
  }

  // Appends the row; answers its RecordID.
  static uint32_t Append(TDataCursor& cursor, const TRowValues& row) {
    std::vector<uint8_t> record = Values(cursor, row);
    cursor.AppendRecord(record);
    return cursor.GetBufferRecordID(cursor.GetCurrentRecordData());
  }

  // The RecordID of the cursor's current record; 0 when there is none.
  static uint32_t CurrentID(TDataCursor& cursor) {
    if (cursor.IsBOF() && cursor.IsEOF()) return 0;
    return cursor.GetBufferRecordID(cursor.GetCurrentRecordData());
  }

  // The RecordIDs of the current set from its beginning.
  static std::vector<uint32_t> Walk(TDataCursor& cursor) {
    std::vector<uint32_t> ids;
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) ids.push_back(cursor.GetBufferRecordID(record));
    return ids;
  }
};

}  // namespace tolvan
