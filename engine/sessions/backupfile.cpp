/*
 * Moves a backup file's header, short strings and integers between memory and disk in a fixed
 * little-endian form. Values carry no tags, so reads must follow the order of the writes: the
 * signature first, then the rest of the header. Reads of every kind pass through one private
 * method that turns a short count into the 12036 refusal, which callers therefore need not test
 * for. A separate function checks stored file names against the expected table and extension.
 */
#include "engine/sessions/backupfile.h"

#include <algorithm>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

void TBackupFileIO::Refuse() const {
  TErrorContext context;
  context.Database = Database_;
  context.Table = File_.FileName();
  RaiseError(TOLVAN_BADSIGNATURE, std::move(context));
}

void TBackupFileIO::Read(void* buffer, int32_t count) {
  if (count == 0) return;
  // A file that ends early is no backup: refused as such, not as a read
  // failure of the disk.
  if (File_.ReadBuffer(buffer, count, true) != count) Refuse();
}

void TBackupFileIO::Write(const void* buffer, int32_t count) {
  if (count > 0) File_.WriteBuffer(buffer, count);
}

void TBackupFileIO::WriteShortString(const std::string& text) {
  // The length is capped before it is narrowed: 300 characters store 255, where a bare cast would
  // wrap to 44 and misstate the text that follows.
  const uint8_t length = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
  Write(&length, 1);
  Write(text.data(), length);
}

void TBackupFileIO::WriteInt32(int32_t value) {
  uint8_t bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(value));
  Write(bytes, 4);
}

void TBackupFileIO::WriteInt64(int64_t value) {
  uint8_t bytes[8];
  PutLE64(bytes, static_cast<uint64_t>(value));
  Write(bytes, 8);
}

void TBackupFileIO::WriteHeader(const TBackupHeader& header) {
  Write(header.Signature.data(), static_cast<int32_t>(header.Signature.size()));
  WriteInt64(header.Version);
  uint8_t bytes[8];
  PutLEDouble(bytes, header.DateTime);
  Write(bytes, 8);
  WriteShortString(header.Description);
  WriteInt32(static_cast<int32_t>(header.Tables.size()));
  for (const std::string& name : header.Tables) WriteShortString(name);
}

TDigest TBackupFileIO::ReadSignature() {
  TDigest digest{};
  Read(digest.data(), static_cast<int32_t>(digest.size()));
  return digest;
}

void TBackupFileIO::ReadHeaderAfterSignature(TBackupHeader& header) {
  uint8_t bytes[8];
  Read(bytes, 8);
  header.Version = static_cast<int64_t>(GetLE64(bytes));
  Read(bytes, 8);
  header.DateTime = GetLEDouble(bytes);
  header.Description = ReadShortString();
  const int32_t count = ReadInt32();
  // Bytes FF FF FF FF read as -1; without this check the loop would run zero times and pass for an
  // empty table list.
  if (count < 0) Refuse();
  // Each name takes at least its length byte, so a count larger than the file can hold ends in a
  // refusal at the file's end.
  for (int32_t n = 0; n < count; ++n) header.Tables.push_back(ReadShortString());
}

std::string TBackupFileIO::ReadShortString() {
  uint8_t length = 0;
  Read(&length, 1);
  std::string text(length, '\0');
  Read(text.data(), length);
  return text;
}

int32_t TBackupFileIO::ReadInt32() {
  uint8_t bytes[4];
  Read(bytes, 4);
  return static_cast<int32_t>(GetLE32(bytes));
}

int64_t TBackupFileIO::ReadSize() {
  uint8_t bytes[8];
  Read(bytes, 8);
  const int64_t size = static_cast<int64_t>(GetLE64(bytes));
  if (size < 0) Refuse();
  return size;
}

bool IsStoredTableFileName(const std::string& stored, const std::string& table,
                           const std::string& extension) {
  // Equal total length makes the split below exact: "emp.dat" is 7 = 3 + 4 with extension ".dat",
  // so nothing can stand between or after the two parts.
  if (table.empty() || stored.size() != table.size() + extension.size()) return false;
  // No folder of either form and no byte that ends a path early.
  if (stored.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  return AnsiSameText(std::string_view(stored).substr(0, table.size()), table) &&
         AnsiSameText(std::string_view(stored).substr(table.size()), extension);
}

}  // namespace tolvan
