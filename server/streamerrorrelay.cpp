// A stream load's failed changes asked of the client (layout in the header).
#include "server/streamerrorrelay.h"

#include <algorithm>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/tables/cursor.h"
#include "server/connection.h"
#include "server/sessionobjects.h"

namespace tolvan {

namespace {

constexpr uint16_t kRecordErrorCallback = 8;
constexpr int64_t kRetryFlagVersion = 41900;
constexpr int64_t kErrorPlaceVersion = 40900;

// `record` cut or padded to `size` bytes.
std::vector<uint8_t> Sized(std::span<const uint8_t> record, size_t size) {
  // The buffer starts zeroed, so a short record is padded with zeros: with size 10 and a 6-byte
  // record, bytes 6 to 9 stay 0. Taking the smaller length also keeps a longer record from being
  // copied past the end.
  std::vector<uint8_t> bytes(size, 0);
  std::copy_n(record.begin(), std::min(size, record.size()), bytes.begin());
  return bytes;
}

}  // namespace

TStreamErrorRelay::TStreamErrorRelay(TSessionObjects& objects, int64_t clientVersion,
                                     TDataCursor& cursor)
    : Objects_(objects), ClientVersion_(clientVersion), Cursor_(cursor) {
  // The cursor holds a bare pointer to this object, so the destructor takes it back. The cursor is
  // kept by reference and has to outlive the relay.
  Cursor_.SetServerCallback(this);
}

TStreamErrorRelay::~TStreamErrorRelay() { Cursor_.SetServerCallback(nullptr); }

uint8_t TStreamErrorRelay::StreamRecordError(uint32_t recordNumber, uint16_t recordSize,
                                             uint8_t changeKind, bool retry,
                                             const ETOLVANEngineError& error,
                                             std::span<uint8_t> newRecord,
                                             std::span<const uint8_t> currentRecord) {
  TConnection* connection = Objects_.Connection;
  if (!connection) return StreamActionFail;
  // Failing is the preset answer; it stands unless the reply handler below reads a byte from the
  // client.
  uint8_t action = StreamActionFail;
  connection->Callback(
      kRecordErrorCallback,
      [&](TFrameWriter& w) {
        // Both images get exactly recordSize bytes, whatever length the spans have, so the client
        // can read them with one layout.
        const std::vector<uint8_t> changed = Sized(newRecord, recordSize);
        const std::vector<uint8_t> current = Sized(currentRecord, recordSize);
        w.WriteItem(changed.data(), changed.size());
        w.WriteItem(current.data(), current.size());
        w.WriteU32(recordNumber);
        w.WriteByte(changeKind);
        if (ClientVersion_ >= kRetryFlagVersion) w.WriteByte(retry ? 1 : 0);
        w.WriteU16(error.ErrorCode());
        const TErrorContext& c = error.Context();
        for (const std::string* text : {&c.User, &c.Database, &c.Table, &c.Field, &c.Index,
                                        &c.Message, &c.Procedure, &c.Event}) {
          w.WriteText(text->substr(0, 255));
        }
        // The two version limits are tested separately. A client of version 41000 gets line and
        // column but no retry byte, while one of 40800 gets neither.
        if (ClientVersion_ >= kErrorPlaceVersion) {
          w.WriteU32(static_cast<uint32_t>(c.Line));
          w.WriteU32(static_cast<uint32_t>(c.Column));
        }
      },
      [&](TReplyReader& items) { action = items.ReadByte(); });
  return action;
}

}  // namespace tolvan
