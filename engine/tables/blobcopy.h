// Copying one BLOB value from a record of one cursor into a record of
// another, as copy, alter and repair do when they move records.
#pragma once

#include <cstdint>
#include <span>

namespace tolvan {

class TDataCursor;

// Copies the value of field `from` of `sourceRecord` into field `to` of
// `targetRecord` in 64 KB pieces. `physical`: the field numbers are the
// table's own (as repair's record pass uses them), not the cursor's.
void CopyBlobValue(TDataCursor& source, int32_t from, std::span<uint8_t> sourceRecord,
                   TDataCursor& target, int32_t to, std::span<uint8_t> targetRecord,
                   bool physical = false);

}  // namespace tolvan
