// Work tables of the operations that rewrite records into another table
// (copy, optimize, alter, upgrade, and repair's side table): opening one, and
// copying a BLOB value into it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tolvan {

class TDataCursor;
class TDataDirectoryBase;

// Opens the table `name` of `database` for filling: exclusive, record IDs
// and auto-increment values kept, no triggers, physical order;
// `fieldsByNumber` addresses its fields by their stored numbers.
std::unique_ptr<TDataCursor> OpenWorkTable(TDataDirectoryBase& database, const std::string& name,
                                           bool fieldsByNumber = false);

// Copies the value of field `from` of `sourceRecord` into field `to` of
// `targetRecord` in 64 KB pieces. `physical`: the field numbers are the
// table's own (as repair's record pass uses them), not the cursor's.
void CopyBlobValue(TDataCursor& source, int32_t from, std::span<uint8_t> sourceRecord,
                   TDataCursor& target, int32_t to, std::span<uint8_t> targetRecord,
                   bool physical = false);

}  // namespace tolvan
