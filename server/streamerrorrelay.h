// The server's side of a stream load whose failed changes the client
// decides: each failure goes to the client as a record-error callback, and
// its answer is the load's action.
#pragma once

#include <cstdint>
#include <span>

#include "engine/tables/streamimage.h"

namespace tolvan {

class TDataCursor;
class TSessionObjects;

// Installed on `cursor` for its lifetime. The callback's items: the record
// as the stream carries it, the table's record (both of the record size),
// the record number (u32), the kind of change (u8), the retry flag (u8, to
// clients of version 41900 on), the error code (u16), the eight texts of an
// error reply and, to clients of version 40900 on, line and column (u32
// each). The answer is one byte; no answer fails the load.
class TStreamErrorRelay final : public IStreamErrorHandler {
 public:
  TStreamErrorRelay(TSessionObjects& objects, int64_t clientVersion, TDataCursor& cursor);
  ~TStreamErrorRelay() override;
  TStreamErrorRelay(const TStreamErrorRelay&) = delete;
  TStreamErrorRelay& operator=(const TStreamErrorRelay&) = delete;

  uint8_t StreamRecordError(uint32_t recordNumber, uint16_t recordSize, uint8_t changeKind,
                            bool retry, const ETOLVANEngineError& error,
                            std::span<uint8_t> newRecord,
                            std::span<const uint8_t> currentRecord) override;

 private:
  TSessionObjects& Objects_;
  int64_t ClientVersion_;
  TDataCursor& Cursor_;
};

}  // namespace tolvan
