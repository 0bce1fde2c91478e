/*
 * Implements the table component: it opens a cursor on one named table, keeps field and index
 * definitions, searches by key, limits records to ranges and follows a master table. Work that
 * needs a cursor uses the table's open one where it can, or a short-lived one made inside a use
 * scope on the database. Index definitions are read from a cursor when they are out of date, and a
 * property change marks them so. The index choice is kept as text plus a flag and resolved through
 * those definitions. A master's move becomes a new range on the detail table's index.
 */
#include "engine/datasets/tolvantable.h"

#include "engine/base/errorcodes.h"
#include "engine/base/pathutils.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/field.h"
#include "engine/sessions/datadirectory.h"

namespace tolvan {

TTOLVANTable::TTOLVANTable(TComponent* owner)
    : TTOLVANDBDataSet(owner),
      FieldDefs_(std::make_unique<TTOLVANFieldDefs>(this, this)),
      IndexDefs_(std::make_unique<TTOLVANIndexDefs>(this, this)),
      MasterLink_(std::make_unique<TMasterDataLink>(this)) {
  // Both handlers capture this table. The link is a member, so it cannot outlive what they point
  // to.
  MasterLink_->OnMasterChange = [this] { MasterChanged(); };
  MasterLink_->OnMasterDisable = [this] { MasterDisabled(); };
}

TTOLVANTable::~TTOLVANTable() {
  // Closing has to happen here and not in a base destructor, where this class's overrides would no
  // longer be reached. An error from Close is handed to the application, since an exception
  // leaving a destructor ends the program. The link goes last, while the table is still whole for
  // its handlers.
  Destroying();
  try {
    Close();
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  }
  MasterLink_.reset();
}

// ---- Names and flags ------------------------------------------------------------

void TTOLVANTable::SetTableName(const std::string& value) {
  // While loading, the text is kept as it stands, with no splitting, no active check and no change
  // event.
  if (IsLoading()) {
    TableName_ = value;
    return;
  }
  const std::string name = NormaliseDatabaseName(value);
  if (name == TableName_) return;
  CheckInactive();
  // A name with a folder is split after its last separator or colon. With '/' as delimiter,
  // "/data/pay/orders" sets the database name to "/data/pay/" and the table name to "orders".
  const size_t cut = name.find_last_of(std::string(1, kPathDelimiter) + ":");
  if (cut != std::string::npos) {
    // Done before TableName_ changes, so if the database name is refused the table keeps its old
    // name.
    SetDatabaseName(name.substr(0, cut + 1));
    TableName_ = name.substr(cut + 1);
  } else {
    TableName_ = name;
  }
  // Reaches DataEvent below, which marks both sets of definitions as out of date, since they
  // described the former table.
  DataEvent(dePropertyChange, 0);
}

void TTOLVANTable::SetExclusive(bool value) {
  if (value == Exclusive_) return;
  CheckInactive();
  Exclusive_ = value;
}

void TTOLVANTable::SetReadOnly(bool value) {
  if (value == ReadOnly_) return;
  CheckInactive();
  ReadOnly_ = value;
}

// ---- Cursor ---------------------------------------------------------------------

std::unique_ptr<TDataCursor> TTOLVANTable::NewCursor(bool exclusive, bool open) {
  // The caller owns the result. The database must already have its directory, so callers outside
  // the dataset's own opening take a TUseScope first. With `open` false the cursor has its
  // settings but the table is not opened, as deleting and upgrading need.
  TTOLVANDatabase* database = Database();
  if (database == nullptr || database->DataDirectory() == nullptr)
    DatabaseError(dbmsg::CreateHandleError, this);
  auto cursor = std::make_unique<TDataCursor>(*database->DataDirectory());
  cursor->SetTableName(TableName_);
  cursor->Exclusive = exclusive;
  cursor->ReadOnly = ReadOnly_;
  if (open) cursor->Open();
  return cursor;
}

std::unique_ptr<TDataCursor> TTOLVANTable::CreateCursor() {
  if (TableName_.empty()) DatabaseError(tblmsg::MissingTableName, this);
  // Definitions may date from an earlier opening, so they are marked stale and read afresh from
  // the new cursor.
  IndexDefs_->SetUpdated(false);
  // A cursor opened just for information does not ask for exclusive use, even if the table is set
  // to it.
  std::unique_ptr<TDataCursor> cursor = NewCursor(Exclusive_ && !InfoCursor_, true);
  // The opened cursor's flag replaces the setting, so the property tells what the table really
  // got. An information cursor must not change it.
  if (!InfoCursor_) ReadOnly_ = cursor->ReadOnly;
  ReadIndexDefs(*cursor);
  // Must follow ReadIndexDefs: a choice by field list is looked up in those definitions. An empty
  // result leaves the cursor on the index it opened with.
  const std::string index = ResolveIndexName(IndexText_, IndexByFields_, cursor.get());
  if (!index.empty()) cursor->SetIndexName(index);
  return cursor;
}

void TTOLVANTable::OpenCursor(bool infoQuery) {
  // CreateCursor takes no argument for this, so the flag carries it there through the base class.
  // It is cleared on both ways out, or the next normal opening would ignore Exclusive.
  InfoCursor_ = infoQuery;
  try {
    TTOLVANDBDataSet::OpenCursor(infoQuery);
  } catch (...) {
    InfoCursor_ = false;
    throw;
  }
  InfoCursor_ = false;
}

void TTOLVANTable::InitCursorIndex() {
  ResolveIndexName(IndexText_, IndexByFields_, Cursor());
  // A detail table that opens under an active master starts out limited to that master's records.
  CheckMasterRange();
}

// ---- Definitions ----------------------------------------------------------------

void TTOLVANTable::DefChanged(TDefCollection* defs) {
  // Definitions changed from outside are marked to be stored. The same notice during a fill from
  // the table's files is ignored, which is why the filling methods below set FillingDefs_.
  if ((defs == FieldDefs_.get() || defs == IndexDefs_.get()) && !FillingDefs_) StoreDefs_ = true;
}

void TTOLVANTable::DataEvent(TDataEvent event, intptr_t info) {
  if (event == dePropertyChange) {
    // The pointers are tested because an event may come while the definition objects do not exist.
    if (FieldDefs_) FieldDefs_->SetUpdated(false);
    if (IndexDefs_) IndexDefs_->SetUpdated(false);
  }
  TTOLVANDBDataSet::DataEvent(event, info);
}

void TTOLVANTable::InternalInitFieldDefs() {
  // The old value is saved and put back, not simply cleared. When one fill runs inside another,
  // the inner one leaves the flag true for the rest of the outer one.
  const bool filling = FillingDefs_;
  FillingDefs_ = true;
  try {
    FieldDefs_->Clear();
    TTOLVANDBDataSet::InternalInitFieldDefs();
  } catch (...) {
    FillingDefs_ = filling;
    throw;
  }
  FillingDefs_ = filling;
}

void TTOLVANTable::AddFieldDesc(const TTOLVANFieldDefValues& values) {
  TTOLVANDBDataSet::AddFieldDesc(values);
  // The base class has already received the description. A field of unknown type just gets no
  // definition here.
  if (values.DataType == ftUnknown) return;
  const bool filling = FillingDefs_;
  FillingDefs_ = true;
  try {
    FieldDefs_->BeginUpdate();
    try {
      ApplyFieldDefValues(values, *FieldDefs_->AddFieldDef());
    } catch (...) {
      FieldDefs_->EndUpdate();
      throw;
    }
    // Ends the update while FillingDefs_ is still true, so a change notice sent at this point does
    // not count as an edit. The error path above keeps the same order.
    FieldDefs_->EndUpdate();
  } catch (...) {
    FillingDefs_ = filling;
    throw;
  }
  FillingDefs_ = filling;
}

void TTOLVANTable::ReadIndexDefs(TDataCursor& cursor) {
  // Replaces all index definitions with those of the cursor's table. It keeps the rules of
  // AddFieldDesc: the update is ended on success and failure alike, and before the filling flag is
  // put back.
  const bool filling = FillingDefs_;
  FillingDefs_ = true;
  try {
    IndexDefs_->BeginUpdate();
    try {
      IndexDefs_->Clear();
      const std::vector<TFieldDescriptor>& fields = cursor.Table()->DataFile().Fields();
      const uint8_t count = cursor.Table()->IndexFile()->GetIndexCount();
      // The count leaves out slot 0, hence the `<=`: a count of 2 reads slots 0, 1 and 2. Slot 0
      // is passed on as the special first one, the text index slot is never reached, and a missing
      // descriptor ends the list.
      for (uint8_t slot = 0; slot <= count && slot < TextIndexSlot; ++slot) {
        const TIndexDescriptor* desc = cursor.GetIndexDesc(slot);
        if (desc == nullptr) break;
        IndexDefFromDescriptor(*desc, fields, slot == 0, *IndexDefs_->AddIndexDef());
      }
    } catch (...) {
      IndexDefs_->EndUpdate();
      throw;
    }
    IndexDefs_->EndUpdate();
  } catch (...) {
    FillingDefs_ = filling;
    throw;
  }
  FillingDefs_ = filling;
  // Reached on success alone. After a failed read the definitions stay marked as out of date and
  // the next use reads them again.
  IndexDefs_->SetUpdated(true);
}

void TTOLVANTable::UpdateIndexDefs() {
  // Does the least work that will do: nothing when the definitions are current, a read through the
  // open cursor when there is one, and otherwise a cursor of its own.
  if (IndexDefs_->Updated()) return;
  if (Cursor() != nullptr) {
    ReadIndexDefs(*Cursor());
    return;
  }
  if (TableName_.empty()) DatabaseError(tblmsg::MissingTableName, this);
  // Declared before the cursor and so released after it: the database stays in use until the
  // cursor is gone.
  const TUseScope use(*this, duIndexDefs);
  const std::unique_ptr<TDataCursor> cursor = NewCursor(false, true);
  ReadIndexDefs(*cursor);
}

// ---- Index choice ---------------------------------------------------------------

std::string TTOLVANTable::ResolveIndexName(const std::string& text, bool byFields,
                                           TDataCursor* cursor) {
  if (text.empty()) return {};
  if (!IndexDefs_->Updated()) {
    // CreateCursor passes the cursor it is still building, which the table does not hold yet.
    // Going through UpdateIndexDefs then would open the table a second time.
    if (cursor != nullptr)
      ReadIndexDefs(*cursor);
    else
      UpdateIndexDefs();
  }
  if (!byFields) return text;
  return IndexDefs_->FindIndexForFields(text)->Name();
}

void TTOLVANTable::SetIndex(const std::string& value, bool byFields) {
  if (Active()) CheckBrowseMode();
  // An empty text never counts as a field list, so clearing the index name and clearing the field
  // names lead to the same state.
  const bool flag = byFields && !value.empty();
  if (value == IndexText_ && flag == IndexByFields_) return;
  if (Active()) {
    // Comes before the two fields are stored. If the index is unknown or the switch fails, the old
    // choice stays recorded.
    SwitchToIndex(ResolveIndexName(value, flag, Cursor()));
    IndexText_ = value;
    IndexByFields_ = flag;
    // The master's values have to be laid out again on the fields of the new index. The Resync
    // after it then loads the records as the new order and range give them.
    CheckMasterRange();
    Resync(0);
  } else {
    IndexText_ = value;
    IndexByFields_ = flag;
  }
}

void TTOLVANTable::SetIndexName(const std::string& value) { SetIndex(value, false); }

void TTOLVANTable::SetIndexFieldNames(const std::string& value) { SetIndex(value, true); }

// ---- Key search and ranges ------------------------------------------------------

bool TTOLVANTable::FindKey(const std::vector<TVariant>& keyValues) {
  CheckBrowseMode();
  // Key value i belongs to field i of the current index, and the loop below pairs them in the same
  // way.
  SetKeyFields(kiLookup, keyValues);
  // A text longer than its key field holds no record's value: cut to the
  // field's size it would find another record.
  for (size_t i = 0; i < keyValues.size(); ++i) {
    const TField* field = GetIndexField(static_cast<int>(i));
    if (keyValues[i].IsNull() ||
        (field->DataType() != ftString && field->DataType() != ftFixedChar))
      continue;
    // Trailing spaces do not count against the size. For a field of size 5, "Smith  " is trimmed
    // to "Smith" and searched, while "Smithson" returns false before the cursor moves.
    std::string text = keyValues[i].AsString();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.size() > static_cast<size_t>(field->Size())) return false;
  }
  return GotoKey();
}

void TTOLVANTable::FindNearest(const std::vector<TVariant>& keyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, keyValues);
  GotoNearest();
}

bool TTOLVANTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (!FindLookupKey(false)) return false;
  try {
    // Asks for exactly the found record. If it has gone by the time the buffers are loaded, the
    // engine reports no current record and the search counts as not found; other errors pass on.
    Resync(rmExact | rmCenter);
  } catch (const ETOLVANEngineError& error) {
    if (error.ErrorCode() != TOLVAN_NOCURRREC) throw;
    return false;
  }
  DoAfterScroll();
  return true;
}

void TTOLVANTable::GotoNearest() {
  CheckBrowseMode();
  CursorPosChanged();
  // The result is not needed: without an exact match the cursor stands at the nearest place, and
  // Resync loads from there.
  FindLookupKey(true);
  Resync(rmCenter);
  DoAfterScroll();
}

void TTOLVANTable::SetKey() {
  CheckBrowseMode();
  // SetKey and the SetRange methods pass true to begin a new key. Their Edit counterparts pass
  // false to go on with the values already entered.
  SetKeyBuffer(kiLookup, true);
}

void TTOLVANTable::EditKey() {
  CheckBrowseMode();
  SetKeyBuffer(kiLookup, false);
}

void TTOLVANTable::SetRangeStart() {
  CheckBrowseMode();
  SetKeyBuffer(kiRangeStart, true);
}

void TTOLVANTable::SetRangeEnd() {
  CheckBrowseMode();
  SetKeyBuffer(kiRangeEnd, true);
}

void TTOLVANTable::EditRangeStart() {
  CheckBrowseMode();
  SetKeyBuffer(kiRangeStart, false);
}

void TTOLVANTable::EditRangeEnd() {
  CheckBrowseMode();
  SetKeyBuffer(kiRangeEnd, false);
}

void TTOLVANTable::ApplyRange() {
  CheckBrowseMode();
  // The base class says whether a range was applied. If not, the current record stays where it is.
  if (TTOLVANDataSet::ApplyRange()) First();
}

void TTOLVANTable::CancelRange() {
  CheckBrowseMode();
  // Brings the cursor to the record the dataset shows, so that the Resync after the range is
  // lifted loads around that record.
  UpdateCursorPos();
  if (TTOLVANDataSet::CancelRange()) Resync(0);
}

void TTOLVANTable::SetRange(const std::vector<TVariant>& startValues,
                            const std::vector<TVariant>& endValues) {
  CheckBrowseMode();
  // Both ends are filled before the range is applied, so it takes effect in one step and never
  // with a new start and an old end.
  SetKeyFields(kiRangeStart, startValues);
  SetKeyFields(kiRangeEnd, endValues);
  ApplyRange();
}

// ---- Master and detail ----------------------------------------------------------

void TTOLVANTable::SetMasterSource(TDataSource* value) {
  // Tested before linking, since two tables that follow each other would pass changes round
  // without end. Null is allowed and unlinks the table.
  if (value != nullptr && IsLinkedTo(value)) DatabaseError(tblmsg::CircularLink, this);
  MasterLink_->SetDataSource(value);
}

void TTOLVANTable::CheckMasterRange() {
  if (!MasterLink_->Active() || MasterLink_->Fields().empty()) return;
  SetLinkRanges(MasterLink_->Fields());
  // Calls the base version on purpose. This class's ApplyRange also checks the browse mode and
  // moves to the first record, while opening and SetIndex do their own positioning.
  TTOLVANDataSet::ApplyRange();
}

void TTOLVANTable::MasterChanged() {
  // The master stands on another record: its linked values become both ends of the range, and the
  // detail table goes to the first match.
  CheckBrowseMode();
  SetLinkRanges(MasterLink_->Fields());
  ApplyRange();
}

// Without a master there is nothing to follow, so the detail table shows its records without the
// range.
void TTOLVANTable::MasterDisabled() { CancelRange(); }

void TTOLVANTable::DoOnNewRecord() {
  if (MasterLink_->Active()) {
    const std::vector<TField*>& master = MasterLink_->Fields();
    // Copies the master's linked values into the leading index fields, pair by pair. With a master
    // on order 7, a new detail record starts with 7 in its first index field and so falls inside
    // the current range. This precedes the base call, so later handling of the new record already
    // sees the values.
    for (size_t i = 0; i < master.size(); ++i)
      SetIndexField(static_cast<int>(i), master[i]->Value());
  }
  TTOLVANDBDataSet::DoOnNewRecord();
}

void TTOLVANTable::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                       std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  TDataSource* source = MasterLink_->DataSource();
  if (source != nullptr && source->DataSet() != nullptr && !MasterFields().empty())
    masterFields = source->DataSet()->GetFieldList(MasterFields());
  // Needed before the search below, as the definitions may be stale or not yet read.
  IndexDefs_->Update();
  TTOLVANIndexDef* def = nullptr;
  // The index is chosen in the order name, field list, primary index. If none is found,
  // detailFields stays empty and no error is raised.
  if (!IndexName().empty()) {
    def = IndexDefs_->Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    def = IndexDefs_->GetIndexForFields(IndexFieldNames(), false);
  } else {
    for (int i = 0; i < IndexDefs_->Count() && def == nullptr; ++i)
      if ((IndexDefs_->Items(i)->Options() & ixPrimary) != 0) def = IndexDefs_->Items(i);
  }
  if (def != nullptr) detailFields = GetFieldList(def->Fields());
}

// ---- Table operations -----------------------------------------------------------

bool TTOLVANTable::Exists() {
  // An open table exists without a look at the disk. A missing name answers false here, where the
  // other table operations raise an error.
  if (Active()) return true;
  if (TableName_.empty()) return false;
  const TUseScope use(*this, duTableOp);
  TDataDirectory* directory = Database()->DataDirectory();
  return directory != nullptr && directory->TableExists(TableName_, false);
}

// Through a closed, exclusive cursor, which refuses a file that is not a
// table (12036) and an encrypted table whose password the session lacks.
void TTOLVANTable::DeleteTable() {
  CheckInactive();
  if (TableName_.empty()) DatabaseError(tblmsg::MissingTableName, this);
  const TUseScope use(*this, duTableOp);
  // The cursor is a temporary that dies at the end of this statement, before the scope above gives
  // the database back.
  NewCursor(true, false)->DeleteTable();
}

// The cursor's step progress and log lines reach OnUpgradeProgress and
// OnUpgradeLog with the table as sender; unassigned events drop them. The
// flags tell the engine which of the two anyone listens to.
void TTOLVANTable::UpgradeTable() {
  CheckInactive();
  if (TableName_.empty()) DatabaseError(tblmsg::MissingTableName, this);
  const TUseScope use(*this, duTableOp);
  const std::unique_ptr<TDataCursor> cursor = NewCursor(true, false);
  // The handlers capture this table but live in a local cursor, so they cannot be called after the
  // method ends.
  cursor->SetStepProgressHandler([this](const std::string& step, uint16_t percent) {
    if (OnUpgradeProgress) OnUpgradeProgress(*this, step, percent);
  });
  cursor->SetLogHandler([this](const std::string& line) {
    if (OnUpgradeLog) OnUpgradeLog(*this, line);
  });
  // The files change under definitions read before the upgrade.
  FieldDefs_->SetUpdated(false);
  IndexDefs_->SetUpdated(false);
  cursor->UpgradeTable(static_cast<bool>(OnUpgradeProgress), static_cast<bool>(OnUpgradeLog));
}

std::string TTOLVANTable::GetVersion() {
  if (TableName_.empty()) DatabaseError(tblmsg::MissingTableName, this);
  const TUseScope use(*this, duTableOp);
  // An open table answers through its own cursor. Otherwise an unopened, non-exclusive one asks,
  // so the version can be had without opening the table.
  if (Cursor() != nullptr) return Cursor()->GetTableVersion();
  return NewCursor(false, false)->GetTableVersion();
}

bool TTOLVANTable::LockSemaphore(int n) {
  CheckActive();
  // An inactive table raises an error in CheckActive. False means the table is active but has no
  // cursor, or that the cursor did not get the lock.
  return Cursor() != nullptr && Cursor()->LockSemaphore(n);
}

bool TTOLVANTable::UnlockSemaphore(int n) {
  CheckActive();
  return Cursor() != nullptr && Cursor()->UnlockSemaphore(n);
}

// ---- Transfer -------------------------------------------------------------------

void TTOLVANTable::WithTransferCursor(const std::function<void(TDataCursor&)>& work) {
  // Import, export and the stream methods all pass through here, so they work on open and closed
  // tables alike. For a closed table the cursor is opened without exclusive use and goes when the
  // work ends, also when it throws.
  if (TableName_.empty()) DatabaseError(tblmsg::MissingTableName, this);
  const TUseScope use(*this, duTableOp);
  if (Cursor() != nullptr) {
    work(*Cursor());
    return;
  }
  const std::unique_ptr<TDataCursor> cursor = NewCursor(false, true);
  work(*cursor);
}

void TTOLVANTable::ImportTable(const std::string& fileName, char delimiter, bool firstLineNames,
                               const std::vector<std::string>* fieldNames,
                               const std::string& dateFormat, const std::string& timeFormat,
                               char decimalSeparator) {
  WithTransferCursor([&](TDataCursor& cursor) {
    DoImportTable(cursor, fileName, delimiter, firstLineNames, fieldNames, dateFormat, timeFormat,
                  decimalSeparator);
  });
}

void TTOLVANTable::ExportTable(const std::string& fileName, char delimiter, bool firstLineNames,
                               const std::vector<std::string>* fieldNames,
                               const std::string& dateFormat, const std::string& timeFormat,
                               char decimalSeparator) {
  WithTransferCursor([&](TDataCursor& cursor) {
    DoExportTable(cursor, fileName, delimiter, firstLineNames, fieldNames, dateFormat, timeFormat,
                  decimalSeparator);
  });
}

void TTOLVANTable::LoadFromStream(TStream& stream) {
  WithTransferCursor([&](TDataCursor& cursor) { DoLoadFromStream(cursor, stream); });
}

void TTOLVANTable::SaveToStream(TStream& stream) {
  WithTransferCursor([&](TDataCursor& cursor) { DoSaveToStream(cursor, stream); });
}

void TTOLVANTable::SuspendFilters() {
  TTOLVANDBDataSet::SuspendFilters();
  // The link's settings are saved before they are cleared, because the calls below empty the link
  // itself. There is one saved set, so a suspend has to be resumed before the next one.
  SavedMasterFields_ = MasterLink_->FieldNames();
  SavedMasterSource_ = MasterLink_->DataSource();
  MasterLink_->SetFieldNames("");
  MasterLink_->SetDataSource(nullptr);
}

bool TTOLVANTable::ResumeFilters() {
  const bool applied = TTOLVANDBDataSet::ResumeFilters();
  // The field names return before the source, so the link already knows its fields when it becomes
  // connected. The result is the base class's and says nothing about the link.
  MasterLink_->SetFieldNames(SavedMasterFields_);
  MasterLink_->SetDataSource(SavedMasterSource_);
  return applied;
}

}  // namespace tolvan
