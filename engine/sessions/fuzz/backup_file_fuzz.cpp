// libFuzzer target: backup files read and restored. The first byte chooses
// how the rest makes the file and what is restored: either byte edits
// (offset u24, value u8) applied to a valid backup of a small database's two
// tables, stored or compressed, or the rest following a valid signature.
// The file's information is read, it is restored into a fresh copy of the
// database, and the restored tables are read through. A failure is logged
// and answered; a crash, a sanitizer report or an exception is a finding.
// Built and run by scripts/fuzz, never by the tests.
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

struct TWorld {
  TFuzzDatabase Db{"backupfuzz"};
  std::vector<uint8_t> Saved[2];
  TWorld() {
    TDataDirectory& database = Db.OpenFresh();
    for (int k = 0; k < 2; ++k) {
      const std::filesystem::path file = Db.Root / "seed.bkp";
      if (!database.Backup(file.string(), "seed", k == 0 ? 0 : 6, {"t", "u"}, false, false)) {
        std::fprintf(stderr, "the seed backup failed\n");
        std::abort();
      }
      Saved[k] = ReadBytes(file);
    }
    Db.Close(database);
  }
};

void ReadTable(TDataDirectory& database, const std::string& name) {
  TDataCursor cursor(database);
  cursor.SetTableName(name);
  cursor.ReadOnly = true;
  try {
    cursor.Open();
  } catch (const ETOLVANEngineError&) {
    return;
  }
  ReadAll(cursor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TWorld world;
  if (size < 1 || size > 65536) return 0;
  const uint8_t flags = data[0];
  std::vector<uint8_t> image;
  if (flags & 1) {
    image.assign(world.Saved[0].begin(), world.Saved[0].begin() + 16);
    image.insert(image.end(), data + 1, data + size);
  } else {
    image = world.Saved[flags >> 1 & 1];
    for (size_t at = 1; at + 4 <= size; at += 4) {
      const size_t offset = (data[at] | data[at + 1] << 8 | data[at + 2] << 16) % image.size();
      image[offset] = data[at + 3];
    }
    if (flags & 4) image.resize(image.size() - data[size - 1] % image.size());
  }
  const std::filesystem::path file = world.Db.Root / "in.bkp";
  WriteBytes(file, image.data(), image.size());
  TDataDirectory& database = world.Db.OpenFresh();
  std::string description;
  double when = 0;
  std::vector<std::string> tables;
  database.GetBackupInfo(file.string(), description, when, tables);
  std::vector<std::string> wanted = {"t", "u"};
  if (flags & 8) wanted = {"t"};
  if (flags & 16) wanted = tables;
  database.Restore(file.string(), wanted, false, false);
  ReadTable(database, "t");
  ReadTable(database, "u");
  world.Db.Close(database);
  return 0;
}
