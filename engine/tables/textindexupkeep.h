// What a record write asks of the table's full-text index: the full-text
// code installs an implementation on the cursor; without one, writes leave
// the full-text index alone.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tolvan {

class TDataCursor;

// One key change of the full-text index (index slot 31): an empty Old is an
// insert, an empty New a delete; Record is the key's link.
struct TTextKeyChange {
  std::vector<uint8_t> Old, New;
  uint32_t Record = 0;
};

class ITextIndexUpkeep {
 public:
  virtual ~ITextIndexUpkeep() = default;
  // Each answers whether it changed index pages. A failure must leave the
  // full-text index as it was.
  virtual bool AddRecord(TDataCursor& cursor, uint32_t record, std::span<const uint8_t> data) = 0;
  virtual bool UpdateRecord(TDataCursor& cursor, uint32_t record, std::span<const uint8_t> oldData,
                            std::span<const uint8_t> newData) = 0;
  virtual bool RemoveRecord(TDataCursor& cursor, uint32_t record,
                            std::span<const uint8_t> data) = 0;
  // The key changes of the last call that completed on `cursor`, handed over
  // once, so that a write failing at a later step can take them back too.
  virtual std::vector<TTextKeyChange> TakeChanges(TDataCursor& cursor) {
    (void)cursor;
    return {};
  }
};

}  // namespace tolvan
