// libFuzzer target: the three files of a table (data, index, BLOB). The
// first byte chooses how the rest makes them and the repair's options:
// either byte edits (file u8, offset u24, value u8) applied to the files of
// a small valid table, or the files given whole (data and index sizes as
// u16, the BLOB file the rest). The table is opened and read through,
// verified, repaired and verified again. A repair that succeeds must leave a
// table that verifies clean; a refused repair must leave every record that
// was readable before it readable. An engine error is an answer; a crash, a
// sanitizer report, any other exception or a failed check is a finding.
// Built and run by scripts/fuzz, never by the tests.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/tables/fuzz/fuzzdatabase.h"

namespace {

using namespace tolvan;
using namespace tolvan::fuzz;

constexpr const char* kExtensions[] = {".dat", ".idx", ".blb"};

struct TWorld {
  TFuzzDatabase Db{"tablefilesfuzz"};
  std::vector<uint8_t> Files[3];
  TWorld() {
    for (int k = 0; k < 3; ++k)
      Files[k] = ReadBytes(Db.Template() / (std::string("t") + kExtensions[k]));
  }
};

// The table's records as the cursor reads them, sorted; none when it cannot
// be opened.
std::vector<std::vector<uint8_t>> ReadableRecords(TDataDirectory& database) {
  TDataCursor cursor(database);
  cursor.SetTableName("t");
  cursor.ReadOnly = true;
  try {
    cursor.Open();
  } catch (const ETOLVANEngineError&) {
    return {};
  }
  std::vector<std::vector<uint8_t>> rows = ReadAll(cursor);
  std::sort(rows.begin(), rows.end());
  return rows;
}

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TWorld world;
  if (size < 1 || size > 65536) return 0;
  const uint8_t flags = data[0];
  std::vector<uint8_t> files[3];
  if (flags & 1) {
    if (size < 5) return 0;
    const size_t dataSize = std::min<size_t>(data[1] | data[2] << 8, size - 5);
    const size_t indexSize = std::min<size_t>(data[3] | data[4] << 8, size - 5 - dataSize);
    const uint8_t* at = data + 5;
    files[0].assign(at, at + dataSize);
    files[1].assign(at + dataSize, at + dataSize + indexSize);
    files[2].assign(at + dataSize + indexSize, data + size);
  } else {
    for (int k = 0; k < 3; ++k) files[k] = world.Files[k];
    for (size_t at = 1; at + 5 <= size; at += 5) {
      std::vector<uint8_t>& file = files[data[at] % 3];
      if (file.empty()) continue;
      const size_t offset = (data[at + 1] | data[at + 2] << 8 | data[at + 3] << 16) % file.size();
      file[offset] = data[at + 4];
    }
  }
  world.Db.CopyTemplate();
  for (int k = 0; k < 3; ++k) {
    WriteBytes(world.Db.Folder() / (std::string("t") + kExtensions[k]), files[k].data(),
               files[k].size());
  }
  TDataDirectory& database = world.Db.Open();
  const std::vector<std::vector<uint8_t>> before = ReadableRecords(database);
  try {
    Repair(database, "t", true);
  } catch (const ETOLVANEngineError&) {
  }
  bool repaired = false;
  try {
    Repair(database, "t", false, flags & 2, flags & 4, flags & 8);
    repaired = true;
  } catch (const ETOLVANEngineError&) {
    // Refused.
  }
  if (repaired) {
    // Verified as the repair was asked: BLOB stamps it was told to accept
    // stay as they are.
    bool clean = false;
    try {
      clean = Repair(database, "t", true, flags & 2);
    } catch (const ETOLVANEngineError& error) {
      std::fprintf(stderr, "verify after repair: %s\n", error.what());
    }
    if (!clean) Finding("a repaired table fails verify");
  } else {
    const std::vector<std::vector<uint8_t>> after = ReadableRecords(database);
    if (!std::includes(after.begin(), after.end(), before.begin(), before.end())) {
      Finding("a refused repair lost records that were readable");
    }
  }
  world.Db.Close(database);
  return 0;
}
