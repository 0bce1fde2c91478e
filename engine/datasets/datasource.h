// Data sources and data links: how controls, grids and detail datasets
// follow a dataset. A data source connects a dataset to its links; each link
// hears of record, scroll, layout and state changes, and keeps its own window
// of BufferCount records within the dataset's buffer ring.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/datasets/component.h"
#include "engine/datasets/dbtypes.h"

namespace tolvan {

class TDataSet;
class TDataLink;
class TField;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return DataSet_; }
  // "Circular datalinks are not allowed" when the dataset leads back here
  // through its master links.
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return Enabled_; }
  void SetEnabled(bool value);
  bool AutoEdit() const { return AutoEdit_; }
  void SetAutoEdit(bool value) { AutoEdit_ = value; }
  TDataSetState State() const { return State_; }
  // Puts the dataset into edit state when AutoEdit is set and it browses.
  void Edit();
  // Whether the dataset leads, through master links, back to this source.
  bool IsLinkedTo(const TDataSet* dataSet) const;
  int LinkCount() const { return static_cast<int>(Links_.size()); }

  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

  // From the dataset: passed to every link, then to the source's events.
  void DataEvent(TDataEvent event, intptr_t info);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataLink;
  friend class TDataSet;
  void SetState(TDataSetState value);
  void NotifyLinks(TDataEvent event, intptr_t info);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

  TDataSet* DataSet_ = nullptr;
  bool Enabled_ = true;
  bool AutoEdit_ = true;
  TDataSetState State_ = dsInactive;
  std::vector<TDataLink*> Links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return DataSource_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // Active while the source is enabled and its dataset open.
  bool Active() const { return Active_; }
  bool Editing() const { return Editing_; }
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool value);
  // Records this link shows; the dataset keeps at least as many buffers as
  // its largest link asks for.
  int BufferCount() const { return BufferCount_; }
  void SetBufferCount(int value);
  // The current record's row in the link's window, and moving it (grids
  // read each row by setting it, then set it back).
  int ActiveRecord() const;
  void SetActiveRecord(int value);
  // Records filled within the link's window.
  int RecordCount() const;
  // Puts the dataset into edit state (through the source); whether it is.
  bool Edit();
  // Asks the link to write pending changes into the fields.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // The window moved `distance` records (positive: forward).
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField*) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}
  int FirstRecord() const { return FirstRecord_; }

 private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);

  TDataSource* DataSource_ = nullptr;
  bool Active_ = false;
  bool Editing_ = false;
  bool ReadOnly_ = false;
  bool Updating_ = false;
  int BufferCount_ = 1;
  int FirstRecord_ = 0;
};

// A link that drives a detail dataset.
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* DetailDataSet() const { return nullptr; }
};

// The link a detail dataset keeps to its master: the master's fields named
// in FieldNames; OnMasterChange when the master's record (or one of those
// fields) changes, OnMasterDisable when the master closes.
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* dataSet) : DataSet_(dataSet) {}
  TDataSet* DetailDataSet() const override { return DataSet_; }
  const std::string& FieldNames() const { return FieldNames_; }
  void SetFieldNames(std::string_view names);
  const std::vector<TField*>& Fields() const { return Fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* DataSet_;
  std::string FieldNames_;
  std::vector<TField*> Fields_;
};

}  // namespace tolvan
