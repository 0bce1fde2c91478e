// The backup file of a database: chosen tables' files, each appended as a
// section in the compressed-copy format (engine/storage/filecopy.h), behind
// a header that names the tables. Reads check every byte before trusting it.
//
// Backup file layout (integers little-endian; a short string is one length
// byte followed by that many characters):
//
//   size      content
//   16        MD5 digest of the engine signature of the engine that wrote it
//   8         int64 version, 42600
//   8         date-time the backup started (a TDateTime double, local time)
//   1 + n     short string: description
//   4         int32 T, the table count (never negative)
//   T(1 + n)  short strings: each table's name without folder and data
//             extension, in the order requested
//   ...       T table sections, in the same order
//
// Table section:
//
//   size      content
//   1 + n     short string: the data file's bare name ("emp.dat")
//   4         uint32 BLOB field count (0: the table has no BLOB file)
//   8         int64 data size, the data file's bytes (never negative)
//   ...       the data file as one compressed-copy section (level 0: the
//             bytes as they are), expanding to exactly the data size
//   1 + n, 8, ...  the index file: bare name, size, contents, as above
//   1 + n, 8, ...  the BLOB file, only when the BLOB field count is above 0
//
// Every stored file name must be a bare name (no folder, not empty) whose
// name without extension is the section's table and whose extension is that
// of its kind; anything else is refused (12036).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/digest.h"
#include "engine/storage/enginefile.h"

namespace tolvan {

constexpr int64_t kBackupVersion = 42600;

struct TBackupHeader {
  TDigest Signature{};
  int64_t Version = kBackupVersion;
  double DateTime = 0;
  std::string Description;
  std::vector<std::string> Tables;
};

// Reads and writes of one open backup file. Every failed or short read is
// refused with 12036 naming the file and `database`.
class TBackupFileIO {
 public:
  TBackupFileIO(TEngineFile& file, std::string database)
      : File_(file), Database_(std::move(database)) {}

  void WriteHeader(const TBackupHeader& header);
  void WriteShortString(const std::string& text);  // cut to 255 characters
  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);

  // The signature digest alone, then the rest of the header; the table names
  // are appended to `header.Tables` one by one as they are read, so that the
  // count never sizes an allocation and a failure leaves the names read.
  TDigest ReadSignature();
  void ReadHeaderAfterSignature(TBackupHeader& header);
  std::string ReadShortString();
  int32_t ReadInt32();
  // A count or size that must not be negative.
  int64_t ReadSize();

  // Raises 12036 for this file.
  [[noreturn]] void Refuse() const;

 private:
  void Read(void* buffer, int32_t count);
  void Write(const void* buffer, int32_t count);

  TEngineFile& File_;
  std::string Database_;
};

// Whether `stored` is a bare file name whose name without extension is
// `table` (ignoring case) and whose extension is `extension` (ignoring case).
bool IsStoredTableFileName(const std::string& stored, const std::string& table,
                           const std::string& extension);

}  // namespace tolvan
