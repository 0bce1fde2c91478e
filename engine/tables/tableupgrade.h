// Reading the files of tables in the old formats (version codes 0..5) for
// their upgrade to version 6, and the mapping of an old data header into the
// version-6 layout. Everything read from an old file is checked before use:
// a count, size, offset or link that does not fit raises 12036.
//
// Old data header (first 127 bytes of the data file; little-endian):
//
// | Offset | Width | Field                                                     |
// |--------|-------|-----------------------------------------------------------|
// | 0      | u32   | change counter                                            |
// | 4      | u32   | BLOB block size                                           |
// | 8      | u8    | version code 0..5                                         |
// | 9      | u32   | head of the free-record chain                             |
// | 13     | u32   | next physical record number (records in the file + 1)     |
// | 17     | u32   | last record ID (also the last auto-increment value)       |
// | 21     | u16   | record length                                             |
// | 23     | u16   | field count                                               |
// | 25     | u16   | BLOB field count                                          |
// | 27     | f64   | last update                                               |
// | 35     | 51    | description: length byte + 50 characters                  |
// | 86     | u8    | encrypted                                                 |
// | 87     | 16    | password: length byte + 15 characters                     |
// | 103    | u16   | language identifier                                       |
// | 105    | u16   | sort identifier                                           |
// | 107    | u16   | user major version                                        |
// | 109    | u16   | user minor version                                        |
// | 112    | u32   | last BLOB stamp (versions 4 and 5)                        |
//
// Old field descriptors follow at 127, 265 bytes each (versions 0..2) or 768
// (3..5): +0 u16 field number, +2 name (length byte + 30), +33 description
// (length byte + 50), +84 type, +85 subtype, +86 size (1 byte), +87 scale,
// BCD value scale (+87 | +89), record offset u16 (+88 | +90), required
// (+90 | +92), character case (+93, versions 4 and 5), minimum, maximum and
// default texts of length byte + 50 at (+92, +143, +194 | +94, +145, +196).
// Records follow the descriptors: record N at 127 + count x size +
// (N - 1) x record length; +0 status, +1 free link, +5 record ID, then each
// field at its old offset as a not-null byte and its value (BCD of versions
// 0..4: an 8-byte scaled number; BLOB: the first block, and for versions 4
// and 5 the 4-byte stamp).
//
// Old index file: a head of 2560 bytes (versions 0..2) or 4096 (3..5): +0 u32
// change counter, +13 u8 secondary index count, +14 the index descriptors,
// primary first, 76 bytes each (0..2) or 120 (3..5): +0 name (length byte +
// 30), key size (+31 u8 | +31 u16), descending (+32 | +33), case-insensitive
// (+33 | +34), unique (+34 | +35), compression (none | +36), key field count
// (+35 | +37), 16 u16 key field numbers (+36 | +54). Versions 3..5: +3978
// no-primary-index flag; version 5: +3891 u8 text index field count, +3908 16
// u16 field numbers, +3950 u32 first text-index parameter page (4096-byte
// pages at page x 4096, the next page number at +7 of each).
//
// Old BLOB file: a 512-byte header (+0 change counter, +9 u32 free chain
// head, +13 u32 next block) and blocks of the old block size, each with an
// 18-byte header laid out as in version 6 (+0 prior, +4 next, +8 u16 used
// bytes, +10 stamp, +14 total size of the value in its first block).
// Versions 0..4 link blocks by byte offset in the file (offset x is block
// (x - 512) / block size + 1), version 5 by block number.
//
// Encrypted old tables are scrambled (engine/base/scrambler.h), each extent
// from its own first byte: the characters of the header's description and
// password under the header pair; under the fields pair the descriptor block
// (for versions 0..3 only its first (count x size) mod 65536 bytes), each
// record, the index file's head, each parameter page, the BLOB header, and
// each block's header and data as two extents.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/localeslist.h"
#include "engine/storage/enginefile.h"
#include "engine/storage/rawchain.h"
#include "engine/tables/tabledefinition.h"
#include "engine/tables/tableservices.h"

namespace tolvan {

constexpr size_t OldHeaderSize = 127;
constexpr uint8_t LastOldTableVersion = 5;

// The old data header, descrambled.
struct TOldDataHeader {
  uint32_t ChangeCounter = 0;
  uint32_t BlobBlockSize = 0;
  uint8_t Version = 0;
  uint32_t FreeHead = 0;
  uint32_t NextRecord = 0;
  uint32_t LastRecordID = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  double LastUpdate = 0;
  std::string Description;
  bool Encrypted = false;
  std::string Password;
  uint32_t LocaleID = 0;
  uint16_t UserMajor = 0;
  uint16_t UserMinor = 0;
  uint32_t LastBlobStamp = 0;

  uint32_t RecordCount() const { return NextRecord > 0 ? NextRecord - 1 : 0; }
  size_t DescriptorSize() const { return Version <= 2 ? 265 : 768; }
};

// Decodes the first 127 bytes of an old data file. Does not check them.
TOldDataHeader DecodeOldDataHeader(const uint8_t* bytes);
// The version-6 header the old one maps to; the BLOB block size is copied as
// it is, the record count is 0 and the index page size 4096.
void MapOldDataHeader(const TOldDataHeader& old, const TDigest& signature,
                      std::array<uint8_t, TableHeaderSize>& header);

// An old field: its new descriptor and where its value lies in old records.
struct TOldField {
  TFieldDescriptor Desc;  // as converted; offsets are the new table's
  uint16_t OldOffset = 0;
  uint8_t OldBcdScale = 0;
  uint16_t OldWidth = 0;  // not-null byte + value in the old record
};

// The minimum, maximum or default text of a field of versions 0..4 in the
// engine's own form: dates, times and numbers written in `formats` become
// the engine's texts, "DATE", "TIME" and "NOW" its current-value names.
std::string ConvertOldValueText(const std::string& text, uint8_t fieldType,
                                const TLocaleFormatSettings& formats);

// The three files of an old table, opened read-only and read with checks.
// Failures raise 12036 with the database and table named.
class TOldTableReader {
 public:
  TOldTableReader(TDataDirectoryBase& database, const std::string& table,
                  const std::string& displayName);
  ~TOldTableReader();

  // Reads the old data header; answers the version code (6 and above are not
  // read further). Raises 12036 for a file too short to hold its version.
  uint8_t ReadVersion();
  // Reads and checks the header and field descriptors; `log` receives the
  // lines of renamed fields.
  void ReadDefinition(const std::function<void(const std::string&)>& log);
  // Reads and checks the index descriptors into `definition`.
  void ReadIndexes(TTableDefinition& definition);

  const TOldDataHeader& Header() const { return Header_; }
  const std::vector<TOldField>& Fields() const { return Fields_; }
  // The new table's definition (no indexes yet); `password` as the session
  // holds it.
  TTableDefinition MakeDefinition(const std::string& password) const;
  bool HasBlobFile();
  // The text-index parameters of a version-5 table that stores its own
  // (read by ReadIndexes); none: the engine's defaults for the locale.
  const std::optional<TTextIndexParams>& TextParams() const { return TextParams_; }

  // Old record 1..count, descrambled. Answers false for a deleted record.
  bool ReadRecord(uint32_t number, std::vector<uint8_t>& record);
  // The bytes of the BLOB value whose first-block reference is `reference`.
  std::vector<uint8_t> ReadBlobValue(uint32_t reference);
  // The number of blocks of the old BLOB file.
  uint32_t BlobBlockCount();

  [[noreturn]] void Fail() const;

 private:
  void ReadExact(TEngineFile& file, int64_t offset, uint8_t* target, size_t count) const;
  TEngineFile& OpenFile(std::unique_ptr<TEngineFile>& file, const std::string& extension);
  void ReadBlobHeader();
  void ReadTextIndexParams(const uint8_t* head, TEngineFile& index);

  TDataDirectoryBase& Database_;
  std::string Table_;
  std::string DisplayName_;
  std::unique_ptr<TEngineFile> Data_, Index_, Blob_;
  TOldDataHeader Header_;
  std::vector<TOldField> Fields_;
  int64_t RecordsStart_ = 0;
  bool BlobHeaderRead_ = false;
  uint32_t BlobBlocks_ = 0;
  std::optional<TTextIndexParams> TextParams_;
};

}  // namespace tolvan
