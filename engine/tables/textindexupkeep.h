// What a record write asks of the table's full-text index: the full-text
// code installs an implementation on the cursor; without one, writes leave
// the full-text index alone.
#pragma once

#include <cstdint>
#include <span>

namespace tolvan {

class TDataCursor;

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
};

}  // namespace tolvan
