// Remote branches of BLOB access. Opening a value asks the server, which
// opens it in its cursor and answers with the whole value; the client then
// keeps the value in a buffer of its own, as a local cursor does, and reads,
// writes and truncates it there. The server's handle of the value goes with
// every record the client sends, and the changed contents travel inside the
// append or modify request of their record.
#include <algorithm>
#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/remotecursor.h"

namespace tolvan {

std::vector<uint8_t> TDataCursor::ServerBlobRecord(std::span<const uint8_t> record) const {
  std::vector<uint8_t> sent(record.begin(), record.begin() + RecordLength_);
  for (const TCursorField& field : Fields_) {
    const TFieldDescriptor& desc = field.Desc;
    if (desc.FieldType != fldBLOB || desc.Computed) continue;
    const int32_t value = BlobSlotValue(desc, sent);
    if (!IsOpenBlobValue(value)) continue;
    const TBlobBuffer& buffer = ResolveBlobHandle(value);
    auto* bytes = const_cast<uint8_t*>(FieldValue(desc, sent.data(), sent.size()));
    PutLE32(bytes, static_cast<uint32_t>(-static_cast<int32_t>(buffer.ServerHandle)));
  }
  return sent;
}

void TDataCursor::WriteChangedBlobs(TCursorRequest& request, std::span<const uint8_t> record) {
  std::vector<const TBlobBuffer*> changed;
  for (const TCursorField& field : Fields_) {
    const TFieldDescriptor& desc = field.Desc;
    if (desc.FieldType != fldBLOB || desc.Computed) continue;
    const int32_t value = BlobSlotValue(desc, record);
    if (!IsOpenBlobValue(value)) continue;
    const TBlobBuffer& buffer = ResolveBlobHandle(value);
    if (buffer.Modified && buffer.Mode != BlobInternal &&
        std::find(changed.begin(), changed.end(), &buffer) == changed.end()) {
      changed.push_back(&buffer);
    }
  }
  TFrameWriter& items = request.Items();
  items.WriteU32(static_cast<uint32_t>(changed.size()));
  for (const TBlobBuffer* buffer : changed) {
    items.WriteU32(buffer->ServerHandle);
    items.WriteByte(buffer->Release ? 1 : 0);
    items.WriteU32(static_cast<uint32_t>(buffer->Data.size()));
    if (!buffer->Data.empty()) items.WriteItem(buffer->Data.data(), buffer->Data.size());
  }
}

int32_t TDataCursor::RemoteOpenBlob(int32_t field, std::span<uint8_t> record, bool byTable,
                                    uint8_t mode, bool release) {
  const TFieldDescriptor& desc = BlobFieldDesc(field, byTable);
  const auto free = std::find_if(BlobHandles_.begin(), BlobHandles_.end(),
                                 [](const TBlobHandleSlot& s) { return s.Buffer == nullptr; });
  if (free == BlobHandles_.end()) Raise(TOLVAN_OPENBLOBLIMIT);
  const int32_t first = BlobSlotValue(desc, record);
  std::vector<uint8_t> slot(9);
  std::vector<uint8_t> data;
  {
    TCursorRequest request(*this, REQUEST_OPENBLOB);
    const std::vector<uint8_t> sent = ServerBlobRecord(record);
    request.Items().WriteU16(static_cast<uint16_t>(field));
    request.Items().WriteItem(sent.data(), sent.size());
    // The server reads and writes values alike; the client keeps its own
    // idea of the mode.
    request.Items().WriteByte(mode == BlobReadWrite ? BlobReadWrite : BlobRead);
    request.Items().WriteByte(byTable ? 1 : 0);
    TReplyReader& reply = request.Run(false);
    auto answered = reply.Next();
    if (answered.size() != RecordLength_) RaiseError(TOLVAN_UNCOMPRESS);
    std::memcpy(slot.data(), answered.data() + desc.Offset, slot.size());
    const uint32_t size = reply.ReadU32();
    if (size > static_cast<uint64_t>(MaxBlobValueSize)) RaiseError(TOLVAN_UNCOMPRESS);
    if (size > 0) {
      auto bytes = reply.Next();
      if (bytes.size() != size) RaiseError(TOLVAN_UNCOMPRESS);
      data.assign(bytes.begin(), bytes.end());
    }
  }
  const auto server = static_cast<int32_t>(GetLE32(slot.data() + 1));
  if (server >= 0 || server == INT32_MIN) RaiseError(TOLVAN_UNCOMPRESS);
  auto buffer = std::make_unique<TBlobBuffer>(*this);
  buffer->Field = desc;
  buffer->FirstBlock = first > 0 ? static_cast<uint32_t>(first) : 0;
  buffer->RecordNumber = GetBufferRecordNumber(record);
  buffer->Mode = mode;
  buffer->Release = release;
  buffer->Stamp = GetLE32(slot.data() + 5);
  buffer->ServerHandle = static_cast<uint32_t>(-server);
  buffer->Data = std::move(data);
  buffer->AddOpen();
  buffer->HandleIndex = static_cast<uint8_t>(free - BlobHandles_.begin());
  free->Buffer = buffer.get();
  const int32_t handle = EncodeBlobHandle(*buffer);
  const auto size = static_cast<int32_t>(buffer->Size());
  OpenBlobs_.push_back(std::move(buffer));
  PutBlobSlot(desc, record, handle, size != 0);
  return size;
}

void TDataCursor::RemoteFreeBlob(int32_t field, std::span<uint8_t> record, bool byTable,
                                 TBlobBuffer& buffer) {
  const TFieldDescriptor& desc = BlobFieldDesc(field, byTable);
  const uint32_t first = buffer.FirstBlock;
  // The local buffer goes whatever the server answers: a server that lost
  // the value has nothing left to free.
  std::vector<uint8_t> sent = ServerBlobRecord(record);
  FreeBlobBuffer(buffer);
  PutBlobSlot(desc, record, static_cast<int32_t>(first), first != 0);
  TCursorRequest request(*this, REQUEST_FREEBLOB);
  request.Items().WriteU16(static_cast<uint16_t>(field));
  request.Items().WriteItem(sent.data(), sent.size());
  request.Items().WriteByte(byTable ? 1 : 0);
  request.Run(false);
}

void TDataCursor::RemoteFreeAllBlobs(bool all) {
  TCursorRequest request(*this, REQUEST_FREEALLBLOBS);
  request.Items().WriteByte(all ? 1 : 0);
  request.Run(false);
}

}  // namespace tolvan
