// The remote mirror of a shared table: the headers and descriptors from a
// remote open reply, and the locks the client believes it holds.
#include "engine/base/errorcodes.h"
#include "engine/storage/replyreader.h"
#include "engine/tables/datatable.h"

namespace tolvan {

void TDataTable::ReadHeadersFromReply(TReplyReader& reply, int32_t serverVersion) {
  Mirrored_ = false;
  ReadOnly_ = reply.ReadByte() != 0;
  ReadOnlyFiles_ = reply.ReadByte() != 0;
  if (ReadOnlyFiles_) ReadOnly_ = true;
  TDigest passwordDigest{};
  Data_->LoadFromReply(reply, serverVersion, passwordDigest);
  const bool blobs = Data_->GetBlobFieldCount() > 0;
  MakeSizedFiles(Data_->GetIndexPageSize(), blobs ? Data_->GetBlobBlockSize() : 0);
  Index_->ReadHeaderFromReply(reply);
  if (Blob_) {
    Blob_->ReadHeaderFromReply(reply);
  } else {
    reply.Next();  // the header of a BLOB file the table does not have
  }
  Mirrored_ = true;
}

void TDataTable::NoteRemoteRecordLock(uint32_t record, bool locked) {
  if (record == 0) return;
  CoverLockSets(record);
  if (locked) {
    RecordLocks_.SetBit(record);
  } else {
    RecordLocks_.ClearBit(record);
  }
}

}  // namespace tolvan
