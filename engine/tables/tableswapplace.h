// What the table swap and the folder swap share: the folder the files lie in
// (with the error context every file step names), the encoding of names in
// their notes, and the writing and reading of a note, which is either whole
// or absent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tables/tableservices.h"

namespace tolvan {

// The database's folder and memory flag, with the error context of the
// table (or, for the folder swap, of no table).
struct TSwapPlace {
  TDataDirectoryBase& Database;
  std::string Table;

  TOpenFileRegistry& Files() const;
  bool InMemory() const { return Database.IsInMemory(); }
  std::string Path(const std::string& relative) const { return Database.Folder + relative; }
  bool Exists(const std::string& relative) const;

  [[noreturn]] void Fail(uint16_t code) const;
  void Check(int32_t rc) const {
    if (rc != 0) Fail(static_cast<uint16_t>(-rc));
  }
  void Delete(const std::string& relative) const;
  void Rename(const std::string& from, const std::string& to) const;
  // Makes the renames and deletes so far last across a lost machine (as far
  // as the system lets it: a refused folder sync changes nothing on disk).
  void SyncFolder() const;
};

constexpr size_t MaxSwapNameLength = 255;

// A u16 length (little-endian) and the bytes of the name.
void PutSwapName(std::vector<uint8_t>& out, const std::string& name);
// Reads one name at `at` of `bytes[0, end)`; false when it does not fit or
// is longer than MaxSwapNameLength.
bool GetSwapName(const std::vector<uint8_t>& bytes, size_t end, size_t& at, std::string& name);
// A bare name: no separator, no parent step, not empty unless allowed.
bool IsBareName(const std::string& name, bool allowEmpty);

// Appends the MD5 digest of `body` to it.
void SealNote(std::vector<uint8_t>& body);
// The length of the body before a matching digest; 0 when the digest fails.
size_t UnsealNote(const std::vector<uint8_t>& bytes);

// Writes the note whole under `temp`, flushes it and renames it to `note`,
// then syncs the folder: the note's name is the commit point.
void WriteSwapNote(const TSwapPlace& place, const std::string& temp, const std::string& note,
                   const std::vector<uint8_t>& bytes);
// The note's bytes; 12036 when it is larger than `maxSize` or cannot be read
// whole.
std::vector<uint8_t> ReadSwapNote(const TSwapPlace& place, const std::string& note, size_t maxSize);

}  // namespace tolvan
