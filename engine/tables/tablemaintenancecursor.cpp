// Table maintenance through a cursor: delete, rename and empty, the file
// helpers that verify, upgrade and alter table share, the definition of an
// open table, and the progress, step-progress and log handlers.
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/requestframe.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tablemaintenance.h"

namespace tolvan {

// ---- Delete, rename, empty ----------------------------------------------------------

void TDataCursor::DeleteTable() {
  // Pending work is committed before the closed check, so a cursor that is still open commits its
  // changes and only then gets the refusal. RenameTable keeps the same order.
  CommitBeforeDefinitionChange();
  CheckClosed();
  if (IsRemote()) {
    RemoteNamedTableRequest(REQUEST_DELETETABLE, {});
    return;
  }
  // The header proves the table valid (12036) and, for an encrypted table,
  // that the session knows its password (10498).
  std::array<uint8_t, TableHeaderSize> header{};
  std::string password;
  // A password limit of 0 cuts the found password to an empty string: the call is made for its
  // checks alone, and header and password are dropped.
  GetDataHeader(header, password, 0);
  Database().DeleteTable(TableName_);
}

void TDataCursor::RenameTable(const std::string& newName) {
  CommitBeforeDefinitionChange();
  CheckClosed();
  if (IsRemote()) {
    // On the wire the new name ends after 255 bytes; the local path below passes it on whole.
    RemoteNamedTableRequest(REQUEST_RENAMETABLE,
                            [&](TFrameWriter& w) { w.WriteText(newName.substr(0, 255)); });
    return;
  }
  std::array<uint8_t, TableHeaderSize> header{};
  std::string password;
  GetDataHeader(header, password, 0);
  Database().RenameTable(TableName_, Database(), false, newName);
}

// Runs in a fixed order: blobs are freed before their files are emptied, the files are emptied
// under the write lock, and only then are the text-index parameters written and the cursor's
// position rebuilt.
void TDataCursor::EmptyTable() {
  CommitBeforeDefinitionChange();
  CheckExclusive();
  CheckWritable();
  if (IsRemote()) {
    return RemoteTableRequest(REQUEST_EMPTYTABLE, {}, false,
                              [&](TReplyReader& reply) { ReadCursorState(reply); });
  }
  if (!Table_) Raise(TOLVAN_TABLEOPEN);
  // The emptied index file gets the text-index parameters back.
  LoadTextIndexParams();
  FreeAllBlobs(true, true);
  Table_->AcquireWriteLock();
  // Both ways out release the write lock. After a failure the exception goes on to the caller, and
  // neither the parameters nor the range are rebuilt.
  try {
    Table_->EmptyFiles();
    Table_->NoteIndexChange();
    Table_->FlushBuffers(true, true, false, true, true);
  } catch (...) {
    Table_->ReleaseWriteLock();
    throw;
  }
  Table_->ReleaseWriteLock();
  TextParamsChanged_ = true;
  WriteTextIndexParams();
  SaveChangeCounters();
  // The range and the filters stay; their sets are built again over the
  // emptied table.
  const bool ranged = Navigator_ && Navigator_->RangeActive();
  // Start 1 with end 0 is an empty range, so no old position survives into the index selection
  // below.
  RangeStart_ = 1;
  RangeEnd_ = 0;
  SelectIndex(IndexSlot_);
  // The flag was read before SelectIndex. The keys come from the cursor's own members, so the
  // range set before the emptying holds again.
  if (ranged) Navigator_->SetRange(LowKey_.data(), HighKey_.data());
  RefreshRangeAndFilters();
  SetToBegin();
  Table_->ReleaseOnDemandReadLock();
}

// ---- Helpers of verify, upgrade and alter ---------------------------------------------

void TDataCursor::SetFieldHidden(int32_t field, bool hidden) {
  // Field numbers count from 1: with 9 fields, 9 reaches Fields_[8], while 0 and 10 raise.
  if (field < 1 || static_cast<size_t>(field) > Fields_.size()) {
    Raise(TOLVAN_OUTOFRANGE, std::to_string(field));
  }
  Fields_[static_cast<size_t>(field - 1)].Hidden = hidden;
}

// False leaves the caller's array untouched, so its content counts only after true. Unlike
// GetDataHeader, this never reads a closed table's file.
bool TDataCursor::GetIndexHeader(std::array<uint8_t, TableHeaderSize>& header) const {
  if (!Table_ || !Table_->IndexFile() || !Table_->IndexFile()->IsOpen()) return false;
  header = Table_->IndexFile()->GetHeader();
  return true;
}

bool TDataCursor::GetBlobHeader(std::array<uint8_t, TableHeaderSize>& header) const {
  if (!Table_ || !Table_->BlobFile() || !Table_->BlobFile()->IsOpen()) return false;
  header = Table_->BlobFile()->GetHeader();
  return true;
}

// The table is renamed to its own name in its own database; only the true flag makes this a backup
// instead of a move.
void TDataCursor::BackupTableFiles() {
  CheckClosed();
  Database().RenameTable(TableName_, Database(), true, TableName_);
}

void TDataCursor::MoveTableFilesTo(TDataDirectoryBase& target, const std::string& name) {
  CheckClosed();
  Database().RenameTable(TableName_, target, false, name);
}

void TDataCursor::BackupIndexFile() {
  if (!Table_) Raise(TOLVAN_TABLEOPEN);
  Table_->BackupIndexFile(Database());
}

void TDataCursor::RestoreIndexFile() {
  if (!Table_) Raise(TOLVAN_TABLEOPEN);
  // The change is noted after the restore has returned, so a restore that raises leaves no note.
  Table_->RestoreIndexBackup(Database(), false, true);
  Table_->NoteIndexChange();
}

void TDataCursor::EmptyIndexFile() {
  if (!Table_) Raise(TOLVAN_TABLEOPEN);
  Table_->EmptyIndexFile();
  Table_->NoteIndexChange();
}

TTableDefinition TDataCursor::GetOpenTableDefinition(TTextIndexParams& textParams) {
  if (!Table_) Raise(TOLVAN_TABLEOPEN);
  TDataFile& data = Table_->DataFile();
  TIndexFile& index = *Table_->IndexFile();
  TTableDefinition definition;
  definition.LocaleID = data.GetLocaleID();
  definition.UserMajorVersion = data.GetUserMajorVersion();
  definition.UserMinorVersion = data.GetUserMinorVersion();
  definition.Fields = data.Fields();
  definition.IndexCount = index.GetIndexCount();
  // IndexCount leaves out slot 0: a count of 1 copies slots 0 and 1. The loop stops before the
  // text index, whose slot is fixed and is copied separately.
  for (uint8_t slot = 0; slot <= definition.IndexCount && slot < TextIndexSlot; ++slot) {
    definition.Indexes[slot] = index.GetIndexDescriptor(slot);
  }
  definition.Indexes[TextIndexSlot] = index.GetIndexDescriptor(TextIndexSlot);
  definition.LastAutoInc = static_cast<int32_t>(data.GetLastAutoInc());
  // Without blob fields the definition keeps its default block size.
  if (data.GetBlobFieldCount() > 0) definition.BlobBlockSize = data.GetBlobBlockSize();
  definition.IndexPageSize = data.GetIndexPageSize();
  definition.Description = data.GetDescription();
  definition.Encrypted = data.IsEncrypted();
  if (definition.Encrypted) definition.Password = Table_->Password().Text();
  LoadTextIndexParams();
  // The text-index parameters travel beside the definition, through the cursor's own copy that was
  // loaded just before.
  textParams = TextParams_;
  return definition;
}

}  // namespace tolvan
