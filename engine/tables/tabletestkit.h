// For the tests and the helper program of the table layer: a small table
// definition and record writes and reads straight through a shared table's
// data file (the cursor layer comes later), and a field descriptor in one
// line. Included by tests, helper programs and benchmarks only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/fieldtypes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tabledefinition.h"

namespace tolvan {

inline TFieldDescriptor MakeField(uint16_t number, const std::string& name, uint8_t type,
                                  uint8_t subType = 0, uint16_t size = 0) {
  TFieldDescriptor field;
  field.FieldNo = number;
  field.Name = name;
  field.FieldType = type;
  field.SubType = subType;
  field.Size = size;
  return field;
}

// Two fields, "name" CHAR(10) and "num" INTEGER, with the default primary
// index; encrypted with `password` when one is given.
inline TTableDefinition SmallDefinition(const std::string& password = {}) {
  TTableDefinition definition;
  TFieldDescriptor name;
  name.FieldNo = 1;
  name.Name = "name";
  name.FieldType = fldSTRING;
  name.SubType = fldstCHAR;
  name.Size = 10;
  TFieldDescriptor num;
  num.FieldNo = 2;
  num.Name = "num";
  num.FieldType = fldINTEGER;
  definition.Fields = {name, num};
  definition.Encrypted = !password.empty();
  definition.Password = password;
  return definition;
}

// Appends a record whose "num" is `value` into the cache of an open table
// (a later flush or commit writes it). False when the files changed on disk
// meanwhile and the caller must start over.
inline bool AppendRecord(TDataTable& table, int32_t value) {
  TDataFile& data = table.DataFile();
  TRecord* record = nullptr;
  if (!data.AllocRecord(nullptr, record)) return false;
  const auto& fields = data.Fields();
  PutStringValue(fields[0], record->Data(), record->Size(), "row " + std::to_string(value));
  uint8_t bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(value));
  PutRawValue(fields[1], record->Data(), record->Size(), bytes);
  record->SetRecordID(data.NewRecordID());
  record->SetRecordHash(CalcRecordHash(record->Data(), record->Size(), fields));
  data.IncRecordCount();
  data.ReleaseBuffer(record);
  return true;
}

// Appends as a cursor does: the lock of the record to come is taken, the
// record appended into the cache and the lock let go again (inside a
// transaction, at its end). Answers the record's number.
inline uint32_t AppendUnderLock(TDataTable& table, int32_t value) {
  const uint32_t n = table.DataFile().GetNextFreeRecord();
  table.LockRecord(n);
  while (!AppendRecord(table, value)) {
  }
  table.UnlockRecord(n);
  return n;
}

// Puts physical record n on the free chain, under the table's write lock,
// and writes the change.
inline void FreeRecordAt(TDataTable& table, uint32_t n) {
  table.AcquireWriteLock();
  TRecord* record = nullptr;
  while (!table.GetRecordBuffer(nullptr, n, TBufferedFile::kNoDirection, false, record)) {
  }
  table.DataFile().FreeRecord(*record);
  record->SetDirty(true);
  table.ReleaseRecordBuffer(record);
  table.DataFile().DecRecordCount();
  table.FlushBuffers(false, false, false, false, false);
  table.ReleaseWriteLock();
}

// The "num" of physical record n, read through the cache as one cursor
// operation would: the read lock the cache takes on demand is let go at its
// end. -1 when the files changed on disk meanwhile.
inline int32_t ReadNum(TDataTable& table, uint32_t n) {
  TRecord* buffer = nullptr;
  int32_t value = -1;
  if (table.GetRecordBuffer(nullptr, n, TBufferedFile::kNoDirection, false, buffer)) {
    value = static_cast<int32_t>(
        GetLE32(FieldValue(table.DataFile().Fields()[1], buffer->Data(), buffer->Size())));
    table.ReleaseRecordBuffer(buffer);
  }
  table.ReleaseOnDemandReadLock();
  return value;
}

// Appends one record under the table's write lock and writes it.
inline void WriteRecord(TDataTable& table, int32_t value) {
  table.AcquireWriteLock();
  try {
    while (!AppendRecord(table, value)) {
    }
    table.FlushBuffers(false, false, false, false, false);
  } catch (...) {
    table.ReleaseWriteLock();
    throw;
  }
  table.ReleaseWriteLock();
}

}  // namespace tolvan
