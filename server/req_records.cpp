// Record requests: append, modify and delete through a cursor (with the
// contents of the cursor's open BLOBs that the client changed), cancel,
// flushes, and table, record and semaphore locks.
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/blobchain.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/blobbuffer.h"
#include "server/datarequest.h"

namespace tolvan {

namespace {

// Items of one BLOB's contents: handle, release flag, size, bytes.
struct TBlobContents {
  int32_t Value = 0;  // the cursor's negative reference
  bool Release = false;
  // A view of the request's bytes, not a copy; it must not outlive the request's items.
  std::span<const uint8_t> Bytes;
};

// Reads every BLOB's items first (each handle must be an open BLOB of this
// cursor, each size the length of its bytes), so that a forged entry
// changes nothing.
std::vector<TBlobContents> ReadBlobContents(TDataRequest& r, TDataCursor& cursor) {
  // The number of open BLOBs is the upper bound, so the vector below is never sized from an
  // arbitrary count.
  const uint32_t count = r.ReadCount(0, static_cast<uint32_t>(cursor.OpenBlobCount()));
  std::vector<TBlobContents> blobs(count);
  for (auto& blob : blobs) {
    const uint32_t handle = r.ReadHandle();
    blob.Release = r.ReadFlag();
    const uint32_t size = r.Items.ReadU32();
    // Handles travel as positive numbers and are negated here: 7 names the reference -7. Zero has
    // no negative form and values above INT32_MAX do not fit the cast, so both are refused before
    // it.
    if (handle == 0 || handle > static_cast<uint32_t>(INT32_MAX) ||
        !cursor.IsOpenBlobValue(-static_cast<int32_t>(handle)))
      RaiseError(TOLVAN_REMOTEINVREQUEST);
    blob.Value = -static_cast<int32_t>(handle);
    // An empty BLOB sends no bytes item. Reading one anyway would swallow the next BLOB's handle
    // and shift everything after it.
    if (size > 0) blob.Bytes = r.Items.Next();
    if (blob.Bytes.size() != size || size > static_cast<uint64_t>(MaxBlobValueSize))
      RaiseError(TOLVAN_UNCOMPRESS);
  }
  return blobs;
}

// Puts the contents into the cursor's BLOB buffers and points the record's fields at them. Expects
// entries already checked by ReadBlobContents. If a handle is listed twice, the later contents
// replace the earlier.
void ApplyBlobContents(TDataCursor& cursor, const std::vector<TBlobContents>& blobs,
                       std::vector<uint8_t>& record) {
  for (const auto& blob : blobs) {
    TBlobBuffer& buffer = cursor.ResolveBlobHandle(blob.Value);
    buffer.Release = blob.Release;
    // Emptied first, so that the buffer is filled anew and not extended from its old contents.
    buffer.SetSize(0);
    buffer.SetSize(static_cast<int64_t>(blob.Bytes.size()));
    // The copy is skipped for empty contents, since memcpy must not be given null pointers even
    // for zero bytes.
    if (!blob.Bytes.empty()) std::memcpy(buffer.Data.data(), blob.Bytes.data(), blob.Bytes.size());
    // Set for empty contents too, since emptying a BLOB is also a change.
    buffer.Modified = true;
    uint8_t slot[4];
    std::memcpy(slot, &blob.Value, 4);
    // A BLOB without bytes makes the field null; otherwise the slot holds the negative reference,
    // which names the open buffer.
    cursor.SetTableFieldData(buffer.Field.FieldNo, record, blob.Bytes.empty() ? nullptr : slot, 4);
  }
}

// A negative BLOB slot of a record names an open BLOB of this cursor; one
// that names none is a forged reference and the request is invalid.
void CheckBlobSlots(const TDataCursor& cursor, const std::vector<uint8_t>& record) {
  for (int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
    const TFieldDescriptor& desc = cursor.GetFieldDescByIndex(i);
    // Only stored BLOB fields hold such a slot; for other types the same four bytes would be plain
    // data.
    if (!desc.IsBlob() || desc.Computed) continue;
    const uint8_t* value = FieldValue(desc, record.data(), record.size());
    const auto slot = static_cast<int32_t>(GetLE32(value));
    if (slot < 0 && !cursor.IsOpenBlobValue(slot)) RaiseError(TOLVAN_REMOTEINVREQUEST);
  }
}

// Runs the engine's part of a request and turns its invalid BLOB handle error into the invalid
// request error. Other errors are rethrown unchanged.
template <typename Operation>
void WithRecordBlobs(Operation operation) {
  try {
    operation();
  } catch (const ETOLVANEngineError& e) {
    if (e.ErrorCode() == TOLVAN_INVALIDBLOBHANDLE) RaiseError(TOLVAN_REMOTEINVREQUEST);
    throw;
  }
}

// The items are read in the order in which they were sent, and everything is read and checked
// before a buffer or the table is touched. The reply begins only after the engine has succeeded.
void AppendRecord(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor(drInsert);
  r.SyncPosition(cursor);
  std::vector<uint8_t> record = r.ReadRecord(cursor);
  const bool reposition = r.ReadFlag();
  const auto blobs = ReadBlobContents(r, cursor);
  CheckBlobSlots(cursor, record);
  WithRecordBlobs([&] {
    ApplyBlobContents(cursor, blobs, record);
    cursor.AppendRecord(record, reposition);
  });
  r.Begin();
  r.WriteCursorState(cursor);
}

void ModifyRecord(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor(drUpdate);
  r.SyncPosition(cursor);
  std::vector<uint8_t> record = r.ReadRecord(cursor);
  // Modify sends one flag more than append, and the unlock flag comes first; swapping the two
  // reads would compile and silently exchange their meanings.
  const bool unlock = r.ReadFlag();
  const bool reposition = r.ReadFlag();
  const auto blobs = ReadBlobContents(r, cursor);
  CheckBlobSlots(cursor, record);
  WithRecordBlobs([&] {
    ApplyBlobContents(cursor, blobs, record);
    cursor.ModifyRecord(record, unlock, false, reposition);
  });
  r.Begin();
  r.WriteCursorState(cursor);
}

// Takes no BLOB contents, as there is nothing to store, but the error for an invalid BLOB handle
// is still converted.
void DeleteRecord(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor(drDelete);
  r.SyncPosition(cursor);
  std::vector<uint8_t> record = r.ReadRecord(cursor);
  const bool reposition = r.ReadFlag();
  WithRecordBlobs([&] { cursor.DeleteRecord(record, reposition); });
  r.Begin();
  r.WriteCursorState(cursor);
}

// Reads no position and returns no cursor state, unlike the requests that change a record.
void CancelRecord(TDataRequest& r) {
  r.ReadOpenCursor().CancelRecord();
  r.Begin();
}

void FlushBuffers(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  // The flags travel as first, second, fifth, fourth, third.
  const bool first = r.ReadFlag();
  const bool second = r.ReadFlag();
  const bool fifth = r.ReadFlag();
  const bool fourth = r.ReadFlag();
  const bool third = r.ReadFlag();
  // Sent as 1, 0, 1, 0, 0, the flags become the arguments 1, 0, 0, 0, 1. They are read in separate
  // statements because C++ does not fix the order in which arguments are evaluated.
  cursor.FlushBuffers(first, second, third, fourth, fifth);
  r.Begin();
}

void FlushOSBuffers(TDataRequest& r) {
  r.ReadOpenCursor().FlushOSBuffers();
  r.Begin();
}

void LockTable(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  cursor.LockTable();
  r.Begin();
  // Locking returns the cursor's state to the client; unlocking below does not.
  r.WriteCursorState(cursor);
}

void UnlockTable(TDataRequest& r) {
  r.ReadOpenCursor().UnlockTable();
  r.Begin();
}

void UnlockRecord(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  r.SyncPosition(cursor);
  // The record number follows the position on the wire, so it can be read only after SyncPosition.
  cursor.UnlockRecord(r.Items.ReadU32());
  r.Begin();
}

void LockSemaphore(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  // A semaphore that is not obtained is no error: the request succeeds and the byte says 0.
  const bool done = cursor.LockSemaphore(static_cast<int32_t>(r.Items.ReadU32()));
  r.Begin();
  r.Reply.WriteByte(done ? 1 : 0);
}

void UnlockSemaphore(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  const bool done = cursor.UnlockSemaphore(static_cast<int32_t>(r.Items.ReadU32()));
  r.Begin();
  r.Reply.WriteByte(done ? 1 : 0);
}

// Connects each request code to its handler; a new handler is reached only once it has an entry
// here.
constexpr TDataRoute kRoutes[] = {
    {REQUEST_APPENDRECORD, AppendRecord},
    {REQUEST_MODIFYRECORD, ModifyRecord},
    {REQUEST_DELETERECORD, DeleteRecord},
    {REQUEST_CANCELRECORD, CancelRecord},
    {REQUEST_FLUSHBUFFERS, FlushBuffers},
    {REQUEST_FLUSHOSBUFFERS, FlushOSBuffers},
    {REQUEST_LOCKTABLE, LockTable},
    {REQUEST_UNLOCKTABLE, UnlockTable},
    {REQUEST_UNLOCKRECORD, UnlockRecord},
    {REQUEST_LOCKSEMAPHORE, LockSemaphore},
    {REQUEST_UNLOCKSEMAPHORE, UnlockSemaphore},
};

}  // namespace

// The span refers to a constant array of static lifetime, so callers may keep it.
std::span<const TDataRoute> RecordRoutes() { return kRoutes; }

}  // namespace tolvan
