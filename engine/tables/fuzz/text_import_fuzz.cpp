// libFuzzer target: text import into a table. The first byte chooses the
// delimiter, the second the decimal separator, the date and time formats,
// whether the first line names the fields and whether the field list leaves
// a column out; the rest is the text file. It is imported into a fresh copy
// of a table with every kind of field and two indexes, the table is read
// through, and the table must verify clean, whether the import took its records, some of them or none. An engine error
// is an answer; a crash, a sanitizer report, any other exception or a failed
// check is a finding. Built and run by scripts/fuzz, never by the tests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/tables/fuzz/fuzzdatabase.h"

namespace {

using namespace tolvan;
using namespace tolvan::fuzz;

constexpr char kDelimiters[] = {',', ';', '\t', '|', '.', ' ', '"', '\0'};
constexpr const char* kDateFormats[] = {"", "dd/mm/yyyy", "yyyy-mm-dd", "m/d/yy"};
constexpr const char* kTimeFormats[] = {"", "hh:mm:ss", "hh:mm:ss.zzz ampm", "h:m"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzDatabase db("importfuzz");
  if (size < 2 || size > 8192) return 0;
  const uint8_t choice = data[0], flags = data[1];
  const char delimiter = choice < 8 ? kDelimiters[choice] : static_cast<char>(choice);
  const char decimal = flags & 1 ? ',' : '.';
  const bool readNames = flags & 2;
  const std::string file = (db.Root / "in.txt").string();
  WriteBytes(file, data + 2, size - 2);
  TDataDirectory& database = db.OpenFresh();

  {
    TDataCursor cursor(database);
    cursor.SetTableName("t");
    cursor.Open();
    std::vector<TFieldDescriptor> fields;
    if (!readNames) {
      for (int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
        fields.push_back(cursor.GetFieldDescByIndex(i));
      }
      // An empty slot skips its column.
      if (flags & 4) fields[(flags >> 3) % fields.size()].FieldNo = 0;
    }
    try {
      cursor.ImportTable(file, delimiter, fields, kDateFormats[flags >> 4 & 3],
                         kTimeFormats[flags >> 6 & 3], decimal, readNames, false);
    } catch (const ETOLVANEngineError&) {
      // A refused file is an answer.
    }
    ReadAll(cursor);
  }
  if (!Repair(database, "t", true)) {
    std::fprintf(stderr, "a text import left a table that fails verify\n");
    std::abort();
  }
  db.Close(database);
  return 0;
}
