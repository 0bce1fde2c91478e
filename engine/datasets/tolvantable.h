// TTOLVANTable: one table of a database presented as a dataset. It opens a
// cursor on the table TableName names, orders the records by the chosen
// index, searches by key, restricts the records to a key range, follows a
// master dataset, keeps field and index definitions, and runs the table
// operations the program needs: exists, create, delete, upgrade, version,
// semaphores.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/datasource.h"
#include "engine/datasets/tolvandbdataset.h"
#include "engine/datasets/tolvanfielddefs.h"
#include "engine/tables/tabledefinition.h"

namespace tolvan {

namespace tblmsg {
inline constexpr std::string_view MissingTableName = "Missing table name";
inline constexpr std::string_view CircularLink = "Circular data links are not allowed";
inline constexpr std::string_view OnePrimaryIndex = "Only one primary index allowed per table";
}  // namespace tblmsg

// The longest texts a table definition keeps: names, value texts (default,
// minimum, maximum), the password. Longer ones are refused, never cut.
constexpr size_t MaxDefinitionNameLength = 60;
constexpr size_t MaxDefinitionValueLength = 100;
constexpr size_t MaxTablePasswordLength = 255;
constexpr size_t MaxTableDescriptionLength = 255;
constexpr size_t MaxTableFieldDefs = 1024;

class TTOLVANTable : public TTOLVANDBDataSet {
 public:
  explicit TTOLVANTable(TComponent* owner = nullptr);
  ~TTOLVANTable() override;

  std::string EngineVersion() const { return std::string(TOLVAN_ENGINE_VERSION); }

  // ---- Table and open flags (changed while closed) ----
  const std::string& TableName() const { return TableName_; }
  // A name with a folder ("/data/pay/emp") sets DatabaseName to the folder
  // (with its closing separator) and TableName to the last part.
  void SetTableName(const std::string& value);
  bool Exclusive() const { return Exclusive_; }
  void SetExclusive(bool value);
  // Opening sets it when the engine opens the table read-only.
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool value);

  // ---- Definitions ----
  // The table's own field definitions (the dataset's are TDataSet::FieldDefs).
  TTOLVANFieldDefs& FieldDefs() { return *FieldDefs_; }
  TTOLVANIndexDefs& IndexDefs() { return *IndexDefs_; }
  // Set by any change of the definitions the table does not make itself.
  bool StoreDefs() const { return StoreDefs_; }
  void SetStoreDefs(bool value) { StoreDefs_ = value; }
  void DefChanged(TDefCollection* defs) override;
  // Reads the index definitions from the table (own cursor when open, else
  // a temporary one) unless they are up to date.
  void UpdateIndexDefs() override;

  // ---- Index choice ----
  std::string IndexName() const { return IndexByFields_ ? std::string() : IndexText_; }
  void SetIndexName(const std::string& value);
  std::string IndexFieldNames() const { return IndexByFields_ ? IndexText_ : std::string(); }
  void SetIndexFieldNames(const std::string& value);

  // ---- Key search and ranges ----
  bool FindKey(const std::vector<TVariant>& keyValues);
  void FindNearest(const std::vector<TVariant>& keyValues);
  // False (with no scroll events) when the key in the lookup buffer is not
  // in the active index.
  bool GotoKey();
  void GotoNearest();
  void SetKey();
  void EditKey();
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<TVariant>& startValues, const std::vector<TVariant>& endValues);

  // ---- Master and detail ----
  std::string MasterFields() const { return MasterLink_->FieldNames(); }
  void SetMasterFields(const std::string& value) { MasterLink_->SetFieldNames(value); }
  TDataSource* MasterSource() const { return MasterLink_->DataSource(); }
  // "Circular data links are not allowed" when the master leads back here.
  void SetMasterSource(TDataSource* value);
  TDataSource* DataSource() const override { return MasterLink_->DataSource(); }
  void GetDetailLinkFields(std::vector<TField*>& masterFields,
                           std::vector<TField*>& detailFields) override;

  // ---- Table operations ----
  bool Exists();
  // Creates the table's files from TableFieldDefs and IndexDefs (13060 when
  // the table exists; its files are left as they are).
  void CreateTable(int locale = 0, uint16_t userMajorVersion = 1, uint16_t userMinorVersion = 0,
                   bool encrypted = false, const std::string& password = {},
                   const std::string& description = {}, int indexPageSize = 4096,
                   int blobBlockSize = 512, int lastAutoIncValue = 0,
                   const std::string& textIndexFields = {},
                   const std::vector<std::string>* textIndexStopWords = nullptr,
                   const std::string& textIndexSpaceChars = {},
                   const std::string& textIndexIncludeChars = {});
  void DeleteTable();
  // Converts the table's files of an old format to the current one (the old
  // files stay beside them); a table at the current format is left alone.
  void UpgradeTable();
  // The table format version of the file header ("4.00", ...).
  std::string GetVersion();
  bool LockSemaphore(int n);
  bool UnlockSemaphore(int n);

  // ---- Transfer (through the open cursor, or a temporary one while closed) ----
  // `fieldNames` null: every field (or, with `firstLineNames`, the names of
  // the file's first line).
  void ImportTable(const std::string& fileName, char delimiter, bool firstLineNames,
                   const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                   const std::string& timeFormat, char decimalSeparator);
  void ExportTable(const std::string& fileName, char delimiter, bool firstLineNames,
                   const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                   const std::string& timeFormat, char decimalSeparator);
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);

  // The master link is put aside with the filters and brought back.
  void SuspendFilters() override;
  bool ResumeFilters() override;

 protected:
  std::unique_ptr<TDataCursor> CreateCursor() override;
  // Reading the definitions of a closed table opens its cursor shared, as
  // other users may have it open.
  void OpenCursor(bool infoQuery) override;
  void InitCursorIndex() override;
  void AddFieldDesc(const TTOLVANFieldDefValues& values) override;
  void InternalInitFieldDefs() override;
  void DataEvent(TDataEvent event, intptr_t info) override;
  bool GetCanModify() override { return TTOLVANDataSet::GetCanModify() && !ReadOnly_; }
  void DoOnNewRecord() override;

 private:
  // A cursor on the held database for TableName, opened when asked.
  std::unique_ptr<TDataCursor> NewCursor(bool exclusive, bool open);
  // Runs `work` under use kind 3 on the open cursor or an opened,
  // non-exclusive temporary one.
  void WithTransferCursor(const std::function<void(TDataCursor&)>& work);
  // The index name the cursor takes for the index text.
  std::string ResolveIndexName(const std::string& text, bool byFields, TDataCursor* cursor);
  void ReadIndexDefs(TDataCursor& cursor);
  void SetIndex(const std::string& value, bool byFields);
  void CheckMasterRange();
  void MasterChanged();
  void MasterDisabled();
  // The descriptors a creation writes, checked before anything is written.
  TTableDefinition BuildDefinition(const std::string& password, const std::string& description);

  std::string TableName_;
  bool Exclusive_ = false;
  bool ReadOnly_ = false;
  bool InfoCursor_ = false;
  bool StoreDefs_ = false;
  bool FillingDefs_ = false;
  std::string IndexText_;
  bool IndexByFields_ = false;
  std::unique_ptr<TTOLVANFieldDefs> FieldDefs_;
  std::unique_ptr<TTOLVANIndexDefs> IndexDefs_;
  std::unique_ptr<TMasterDataLink> MasterLink_;
  std::string SavedMasterFields_;
  TDataSource* SavedMasterSource_ = nullptr;
};

}  // namespace tolvan
