/*
 * Connects a dataset to the links that follow it. A source mirrors its dataset's state, reading as
 * inactive while disabled, and passes the dataset's events first to its links and then to its own
 * handlers. A link derives its active and editing flags from the source's state, and slides a
 * window of BufferCount_ rows, starting at FirstRecord_, so that the active record stays inside
 * it. A master link turns the same events into calls that make a detail dataset follow or let go.
 */
#include "engine/datasets/datasource.h"

#include <algorithm>

#include "engine/datasets/dataset.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/pointersnapshot.h"

namespace tolvan {

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  Destroying();
  // The dataset goes first, so the links hear of the inactive state while still attached. The loop
  // then ends because SetDataSource(nullptr) takes the link out of Links_ through RemoveLink.
  SetDataSet(nullptr);
  while (!Links_.empty()) Links_.back()->SetDataSource(nullptr);
}

// Walks from dataset to source to dataset. If this source feeds detail D, then D's DataSource() is
// this source, and asking about D returns true at the first step. A null dataset returns false.
bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  // A chain that loops without reaching this source ends the walk too.
  std::vector<const TDataSet*> seen;
  while (dataSet != nullptr) {
    const TDataSource* source = dataSet->DataSource();
    if (source == nullptr) break;
    if (source == this) return true;
    if (std::find(seen.begin(), seen.end(), dataSet) != seen.end()) break;
    seen.push_back(dataSet);
    dataSet = source->DataSet();
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == DataSet_) return;
  // Checked before anything changes, so a refused dataset leaves the old connection whole.
  if (IsLinkedTo(dataSet)) DatabaseError(dbmsg::CircularDataLink, this);
  if (DataSet_ != nullptr) {
    DataSet_->RemoveFreeNotification(this);
    DataSet_->RemoveDataSource(this);
  }
  DataSet_ = dataSet;
  if (DataSet_ != nullptr) {
    DataSet_->FreeNotification(this);
    DataSet_->AddDataSource(this);
  }
  // Set only after DataSet_ holds the new value, because the links notified from SetState read the
  // dataset back through this source.
  SetState(DataSet_ != nullptr && Enabled_ ? DataSet_->State() : dsInactive);
  if (DataSet_ != nullptr) DataSet_->UpdateBufferCount();
}

void TDataSource::SetEnabled(bool value) {
  if (value == Enabled_) return;
  Enabled_ = value;
  // Disabling turns the state to dsInactive and so deactivates the links, although the dataset
  // itself stays open.
  SetState(DataSet_ != nullptr && Enabled_ ? DataSet_->State() : dsInactive);
  if (DataSet_ != nullptr && DataSet_->Active()) DataSet_->UpdateBufferCount();
}

void TDataSource::Edit() {
  // State_ is dsInactive while the source is disabled, so a disabled source does not start an
  // edit.
  if (AutoEdit_ && State_ == dsBrowse && DataSet_ != nullptr) DataSet_->Edit();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == DataSet_) {
    DataSet_->RemoveDataSource(this);
    // Cleared before SetState, so links reacting to the inactive state get a null dataset and not
    // the one being destroyed.
    DataSet_ = nullptr;
    SetState(dsInactive);
  }
}

void TDataSource::SetState(TDataSetState value) {
  if (value == State_) return;
  State_ = value;
  NotifyLinks(deUpdateState, 0);
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::NotifyLinks(TDataEvent event, intptr_t info) {
  // A link's reaction may detach or destroy other links. The loop therefore runs over a snapshot,
  // and looks each link up in Links_ again before calling it.
  for (TDataLink* link : TPointerSnapshot<TDataLink>(Links_))
    if (std::find(Links_.begin(), Links_.end(), link) != Links_.end()) link->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  // Handled ahead of the inactive test below, since this event is what brings an inactive source
  // back to life.
  if (event == deUpdateState) {
    SetState(Enabled_ && DataSet_ != nullptr ? DataSet_->State() : dsInactive);
    return;
  }
  if (State_ == dsInactive) return;
  NotifyLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // The info value is a field pointer only for deFieldChange. The other events hand the
      // handler a null field, meaning the whole record.
      if (OnDataChange)
        OnDataChange(*this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deUpdateRecord:
      // Runs after NotifyLinks, so the links have already written their pending changes when the
      // handler is called.
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default: break;
  }
}

void TDataSource::AddLink(TDataLink* link) {
  Links_.push_back(link);
  if (DataSet_ != nullptr && DataSet_->Active()) DataSet_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  Links_.erase(std::remove(Links_.begin(), Links_.end(), link), Links_.end());
  if (DataSet_ != nullptr && DataSet_->Active()) DataSet_->UpdateBufferCount();
}

// --- TDataLink ------------------------------------------------------------

TDataLink::~TDataLink() {
  // Removes the link directly and skips SetDataSource(nullptr), whose virtual hooks could no
  // longer reach a derived class from this destructor.
  if (DataSource_ != nullptr) DataSource_->RemoveLink(this);
}

TDataSet* TDataLink::DataSet() const {
  return DataSource_ != nullptr ? DataSource_->DataSet() : nullptr;
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == DataSource_) return;
  if (DataSource_ != nullptr) DataSource_->RemoveLink(this);
  DataSource_ = source;
  if (DataSource_ != nullptr) DataSource_->AddLink(this);
  UpdateState();
}

void TDataLink::UpdateState() {
  // Active_ must be settled before SetEditing, which reads it. A true Active_ also guarantees that
  // DataSource_ is not null in the state tests.
  SetActive(DataSource_ != nullptr && DataSource_->State() != dsInactive);
  SetEditing(Active_ && !ReadOnly_ &&
             (DataSource_->State() == dsEdit || DataSource_->State() == dsInsert ||
              DataSource_->State() == dsSetKey));
}

void TDataLink::SetActive(bool value) {
  if (value == Active_) return;
  Active_ = value;
  if (value && DataSet() != nullptr) {
    // UpdateBufferCount may move the active record within the ring, so the window is fitted again
    // afterwards. With 5 rows and a first row of 7, an active record now at 12 gives max(7, 12 - 5
    // + 1) = 8, a window of 8 to 12; one now at 3 pulls the first row down to 3.
    FirstRecord_ = DataSet()->ActiveRecord();
    DataSet()->UpdateBufferCount();
    FirstRecord_ = std::min(FirstRecord_, DataSet()->ActiveRecord());
    FirstRecord_ = std::max(FirstRecord_, DataSet()->ActiveRecord() - BufferCount_ + 1);
  } else {
    FirstRecord_ = 0;
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (value == Editing_) return;
  Editing_ = value;
  EditingChanged();
}

void TDataLink::SetReadOnly(bool value) {
  if (value == ReadOnly_) return;
  ReadOnly_ = value;
  // Recomputes the flags, so a link made read-only during an edit leaves its editing state at
  // once.
  UpdateState();
}

void TDataLink::SetBufferCount(int value) {
  value = std::max(value, 1);
  if (value == BufferCount_) return;
  BufferCount_ = value;
  // An inactive link just stores the number; SetActive fits the window later.
  if (Active_ && DataSet() != nullptr) {
    DataSet()->UpdateBufferCount();
    // Show as many records as the ring holds, the active one among them.
    FirstRecord_ = std::min(FirstRecord_, std::max(0, DataSet()->FilledCount() - BufferCount_));
    // The step above may have left the active record outside. With 5 rows, a first row of 2 and
    // the active record at 9, the last row would be 6, so the first row becomes 9 - 5 + 1 = 5.
    const int active = DataSet()->ActiveRecord();
    if (active < FirstRecord_) FirstRecord_ = active;
    if (active > FirstRecord_ + BufferCount_ - 1) FirstRecord_ = active - BufferCount_ + 1;
    FirstRecord_ = std::max(FirstRecord_, 0);
  }
}

int TDataLink::ActiveRecord() const {
  const TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || dataSet->State() == dsSetKey) return 0;
  return dataSet->ActiveRecord() - FirstRecord_;
}

void TDataLink::SetActiveRecord(int value) {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || dataSet->State() == dsSetKey) return;
  const int target = value + FirstRecord_;
  // The lower bound of 1 lets row 0 of an unmoved window be chosen even when no record is filled.
  if (target < 0 || target >= std::max(dataSet->FilledCount(), 1))
    DatabaseErrorFmt(dbmsg::ListIndexError, {std::to_string(value)});
  // Written straight into the dataset, so no event is raised here while a grid steps through its
  // rows.
  dataSet->ActiveRecord_ = target;
}

int TDataLink::RecordCount() const {
  const TDataSet* dataSet = DataSet();
  if (dataSet == nullptr) return 0;
  if (dataSet->State() == dsSetKey) return 1;
  // With 10 records filled, a first row of 8 and 5 rows, the answer is 2.
  return std::clamp(dataSet->FilledCount() - FirstRecord_, 0, BufferCount_);
}

bool TDataLink::Edit() {
  if (!ReadOnly_ && DataSource_ != nullptr) DataSource_->Edit();
  // Editing_ changes through UpdateState when the source's state changes, not here, so a link that
  // is read-only and not yet editing returns false.
  return Editing_;
}

void TDataLink::UpdateRecord() {
  // While set, field and record changes caused by UpdateData do not come back as RecordChanged. It
  // is cleared on an exception too, or the link would stay deaf to them.
  Updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    Updating_ = false;
    throw;
  }
  Updating_ = false;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!Active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!Updating_)
        RecordChanged(event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int count = 0;
      const TDataSet* dataSet = DataSet();
      if (dataSet != nullptr && dataSet->State() != dsSetKey) {
        const int active = dataSet->ActiveRecord();
        // A scroll's info tells how far the records moved within the ring, and the window first
        // moves with them. With a first row of 2, 5 rows, info -2 and the active record at 6, the
        // window becomes 0 to 4, count is 2, and the first row ends at 2 again while
        // DataSetScrolled receives 2.
        const int first = FirstRecord_ + static_cast<int>(event == deDataSetScroll ? info : 0);
        const int last = first + BufferCount_ - 1;
        if (active > last)
          count = active - last;
        else if (active < first)
          count = active - first;
        FirstRecord_ = first + count;
      }
      if (event == deDataSetChange)
        DataSetChanged();
      else if (event == deDataSetScroll)
        DataSetScrolled(count);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(reinterpret_cast<TField*>(info)); break;
    default: break;
  }
}

// --- TMasterDataLink ------------------------------------------------------

void TMasterDataLink::SetFieldNames(std::string_view names) {
  if (names == FieldNames_) return;
  FieldNames_ = std::string(names);
  // Resolves the new names against the master and tells the detail, just as when the master opens.
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Emptied first, so a failing lookup leaves no field pointers from the earlier state of the
  // master.
  Fields_.clear();
  if (Active()) {
    try {
      Fields_ = DataSet()->GetFieldList(FieldNames_);
    } catch (...) {
      Fields_.clear();
      throw;
    }
  }
  // Only an open detail follows its master.
  if (DataSet_ == nullptr || !DataSet_->Active() || DataSet_->IsDestroying()) return;
  // An active master without resolved fields counts as disabled, since there is nothing to follow
  // it by.
  if (Active() && !Fields_.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (DataSet_ != nullptr && DataSet_->Active()) DataSet_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource() == nullptr || DataSource()->State() == dsSetKey || Fields_.empty()) return;
  // A null field means the whole record and passes. A single field counts only if it is one of the
  // linking fields, so editing any other master field does not disturb the detail.
  if (field != nullptr && std::find(Fields_.begin(), Fields_.end(), field) == Fields_.end()) return;
  if (OnMasterChange) OnMasterChange();
}

}  // namespace tolvan
