// libFuzzer target: stream images loaded into a table. The first byte
// chooses the mode (0..2) and how the rest makes the image: either the rest
// follows a valid signature and format version, or it is a list of byte edits
// (offset u16, value u8) applied to a valid image of the table's own records
// saved in that mode. The image is loaded into a fresh copy of the table, the
// table read through, and a plain load that succeeded must leave a table that
// verifies clean. An engine error is an answer; a crash, a sanitizer report,
// any other exception or a failed check is a finding. Built and run by
// scripts/fuzz, never by the tests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/tables/fuzz/fuzzdatabase.h"
#include "engine/tables/streamimage.h"

namespace {

using namespace tolvan;
using namespace tolvan::fuzz;

struct TWorld {
  TFuzzDatabase Db{"streamfuzz"};
  std::vector<uint8_t> Saved[3];
  TWorld() {
    TDataDirectory& database = Db.OpenFresh();
    {
      TDataCursor cursor(database);
      cursor.SetTableName("t");
      cursor.Open();
      for (uint8_t mode = 0; mode < 3; ++mode) Saved[mode] = cursor.SaveToStream(mode, false);
    }
    Db.Close(database);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TWorld world;
  if (size < 1 || size > 8192) return 0;
  const uint8_t flags = data[0];
  const uint8_t mode = flags % 3;
  std::vector<uint8_t> image;
  if (flags & 0x80) {
    image = world.Saved[mode];
    for (size_t at = 1; at + 3 <= size && !image.empty(); at += 3) {
      const size_t offset = (data[at] | data[at + 1] << 8) % image.size();
      image[offset] = data[at + 2];
    }
    if (flags & 0x40 && !image.empty())
      image.resize(image.size() - (data[size - 1] % image.size()));
  } else {
    image.assign(world.Saved[mode].begin(), world.Saved[mode].begin() + 24);
    image.insert(image.end(), data + 1, data + size);
  }
  TDataDirectory& database = world.Db.OpenFresh();
  bool loaded = false;
  {
    TDataCursor cursor(database);
    cursor.SetTableName("t");
    cursor.Exclusive = (flags & 0x20) != 0;
    cursor.Open();
    try {
      cursor.LoadFromStream(image, mode, false, false);
      loaded = true;
    } catch (const ETOLVANEngineError&) {
      // A refused image is an answer.
    }
    ReadAll(cursor);
  }
  if (loaded && mode == StreamPlain && !Repair(database, "t", true)) {
    std::fprintf(stderr, "a plain stream image loaded into a table that fails verify\n");
    std::abort();
  }
  world.Db.Close(database);
  return 0;
}
