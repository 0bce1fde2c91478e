// Reading the data header of a table that is not open, straight from its
// data file: the file operations of delete and rename read it to prove the
// table valid and to learn whether it is encrypted.
//
// The first 512 bytes of a version-6 data file are its header (layout in
// engine/storage/datafile.h). Older versions (0..5) start with a 127-byte
// header whose version code lies at the same place (+8); MapOldDataHeader
// turns it into the version-6 layout.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/storage/tablefile.h"
#include "engine/tables/tableservices.h"

namespace tolvan {

constexpr size_t OldDataHeaderSize = 127;
constexpr uint8_t CurrentTableVersion = 6;

// What the header of a closed table tells beyond its bytes.
struct TClosedHeaderInfo {
  bool Encrypted = false;
  // Version 6: the password check block of the header.
  TDigest PasswordCheck{};
  // Older versions: the password the old header names (descrambled).
  bool OldVersion = false;
  std::string OldPassword;
  // The version code of the file (the mapped header always says 6).
  uint8_t Version = CurrentTableVersion;
};

// Reads and checks the data header of `table` (without extension) in
// `database`'s folder, after finishing an interrupted file swap. A file
// shorter than its header, a version code above 6, a version-6 signature the
// engine does not accept or a length byte beyond its field raise 12036.
TClosedHeaderInfo ReadClosedDataHeader(TDataDirectoryBase& database, const std::string& table,
                                       const std::string& displayName,
                                       std::array<uint8_t, TableHeaderSize>& header);

// The version-6 header of an old (0..5) header's first 127 bytes, as the
// upgrade maps it (tableupgradeformat.cpp). A length byte beyond its field
// raises 12036.
TClosedHeaderInfo MapOldDataHeader(TDataDirectoryBase& database, const std::string& displayName,
                                   const uint8_t* oldHeader,
                                   std::array<uint8_t, TableHeaderSize>& header);

}  // namespace tolvan
