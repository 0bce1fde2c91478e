// The field and index descriptors that CREATE TABLE, CREATE INDEX and ALTER
// TABLE hand to the table layer, built and bounds-checked before anything
// is written: a statement can never fill more slots than a descriptor
// array holds.
#include <algorithm>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/textutils.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tablealter.h"

namespace tolvan {

namespace {

// Turns the parsed columns and indexes of a statement into the query's FieldDescriptors,
// IndexDescriptors and IndexCount. The three Build methods clear these members, then call
// PrepareTargetCursor, which settles the target database and names the table. Columns are resolved
// before indexes, because a key is stored as field numbers looked up by column name. CREATE INDEX
// and ALTER TABLE read the existing definition through an exclusively opened cursor and close it
// again on success and on error. Names are matched byte by byte, ignoring case.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int32_t FindFieldSlot(const std::vector<TFieldDescriptor>& fields, const std::string& name) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (SameName(fields[i].Name, name)) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace

// Leaves TargetCursor unopened, with its directory and table name set. The rights and the table
// name are checked first, so a refused statement gets no new cursor.
void TDataQuery::PrepareTargetCursor(uint32_t right) {
  std::string databaseName, tableName;
  SplitSqlTableName(TargetName, databaseName, tableName);
  if (Statement.Directory) ConfineClientDatabaseName(*Statement.Directory, databaseName);
  TargetCursor.reset();
  OpenTargetDatabase(databaseName);
  if (Kind != skSelect) {
    TDataSession& session = TargetDirectory->OwnerSession();
    if (session.IsRemoteClientSession()) session.DoCheckRights(*TargetDirectory, right);
  }
  TargetDirectory->CheckNameInFolder(tableName);
  TargetCursor = std::make_unique<TDataCursor>(*TargetDirectory);
  TargetCursor->SetTableName(tableName);
}

void TDataQuery::OpenTargetDatabase(const std::string& databaseName) {
  TDataDirectory* own = Statement.Directory;
  if (!own) RaiseExecutionError("No database for the statement");
  // A directory opened by an earlier call is closed before another is chosen. The cursor was built
  // on that directory, so it has to go first.
  if (OwnsTargetDirectory && TargetDirectory) {
    TargetCursor.reset();
    TargetDirectory->OwnerSession().CloseDataDirectory(*TargetDirectory);
  }
  // Falling back to the statement's own directory before the open calls keeps the state consistent
  // if one of them raises: the flag is then false, and the directory closed above is no longer
  // pointed at.
  TargetDirectory = own;
  OwnsTargetDirectory = false;
  // The folder may carry a trailing slash that the name lacks: with Folder "data/", both "data"
  // and "data/" stay on the statement's own directory, as does an empty name.
  if (databaseName.empty() || databaseName == own->Folder || databaseName + "/" == own->Folder)
    return;
  TDataSession& session = own->OwnerSession();
  // Only this exact spelling is resolved to a folder by the session; other text is itself passed
  // as the folder, with an empty database name.
  if (databaseName == "Memory") {
    std::string folder;
    session.DoGetDatabaseDirectory(databaseName, folder);
    TargetDirectory = &session.OpenDataDirectory(databaseName, folder, own->KeepTablesOpen);
  } else {
    TargetDirectory = &session.OpenDataDirectory("", databaseName, own->KeepTablesOpen);
  }
  OwnsTargetDirectory = true;
}

// Leaves FieldNo to the caller, which numbers by position in CREATE TABLE and above the highest
// existing number in ALTER TABLE.
void TDataQuery::FillFieldDescriptor(TFieldDescriptor& desc, const TCreateField& field) const {
  desc.FieldType = field.DataType;
  desc.SubType = field.SubType;
  desc.Size = 0;
  desc.Decimals = 0;
  if (field.DataType == fldSTRING || field.DataType == fldBYTES || field.DataType == fldVARBYTES)
    desc.Size = field.Size;
  if (field.DataType == fldBCD) desc.Decimals = field.Scale;
  desc.Name = field.NewName.empty() ? field.ColumnName : field.NewName;
  desc.Description = field.Description;
  desc.CharCase = field.CharCase;
  desc.Required = field.Required ? 1 : 0;
  desc.DefaultValue = field.DefaultValue;
  desc.MinValue = field.MinValue;
  desc.MaxValue = field.MaxValue;
  desc.CompressionLevel = field.Compression;
  desc.Computed = 0;
  CalcPhysicalSize(desc);
}

// Gives the field number a key stores, not the position in the vector. Table columns are tried
// first, so one named RecordID takes precedence over the built-in field.
int32_t TDataQuery::FindIndexColumn(const TCreateIndexField& column,
                                    const std::vector<TFieldDescriptor>& fields) {
  const int32_t slot = FindFieldSlot(fields, column.ColumnName);
  if (slot >= 0) return fields[static_cast<size_t>(slot)].FieldNo;
  if (SameName(column.ColumnName, "RecordID")) return RecordIDFieldNo;
  if (SameName(column.ColumnName, "RecordHash")) return RecordHashFieldNo;
  if (column.ColumnToken) V().RaiseExpected(*column.ColumnToken, "column name");
  V().RaiseErrorAt(0, 0, "Expected column name");
}

void TDataQuery::FillIndexDescriptor(TIndexDescriptor& desc, const TCreateIndex& index,
                                     const std::vector<TFieldDescriptor>& fields) {
  if (index.Columns.size() > MaxIndexKeyFields) {
    // Columns count from zero, so this is the first one beyond the limit: were the limit 16, it
    // would be Columns[16], the seventeenth. The check has to precede the loop that writes the
    // fixed arrays.
    const TCreateIndexField& extra = *index.Columns[MaxIndexKeyFields];
    const std::string message =
        "Maximum number of index columns (" + std::to_string(MaxIndexKeyFields) + ") exceeded";
    if (extra.ColumnToken) V().RaiseErrorAtToken(*extra.ColumnToken, message);
    V().RaiseErrorAt(index.Line, index.Column, message);
  }
  desc = TIndexDescriptor{};
  desc.Name = index.IndexName;
  desc.Unique = index.Unique ? 1 : 0;
  desc.CaseInsensitive = index.NoCase ? 1 : 0;
  desc.Compression = index.Compression;
  desc.FieldCount = static_cast<uint8_t>(index.Columns.size());
  for (size_t i = 0; i < index.Columns.size(); ++i) {
    const TCreateIndexField& column = *index.Columns[i];
    desc.FieldNumbers[i] = static_cast<uint16_t>(FindIndexColumn(column, fields));
    desc.DescendingFields[i] = column.Descending ? 1 : 0;
    if (column.Descending) desc.Descending = 1;
  }
}

// The general fill runs first because it resets the descriptor; name, uniqueness, case and
// compression are then fixed here, whatever the statement gave. TextIndex must not be null.
void TDataQuery::FillTextIndexDescriptor(const std::vector<TFieldDescriptor>& fields) {
  TIndexDescriptor& text = IndexDescriptors[TextIndexSlot];
  FillIndexDescriptor(text, *TextIndex, fields);
  text.Name = TextIndexName;
  text.Unique = 0;
  text.CaseInsensitive = 0;
  text.Compression = icFull;
}

void TDataQuery::RefuseDroppedKeyColumns(
    const std::vector<std::pair<const TCreateField*, TFieldDescriptor>>& dropped) {
  // Indexes are carried over as they are, and the table layer would refuse
  // a key column that is gone only once the statement runs; here it is
  // refused at the column's name. The column can go once its index is
  // dropped, or with the primary key or the text index redefined in the
  // same statement.
  for (uint8_t slot = 0; slot < IndexSlotCount; ++slot) {
    // IndexCount leaves out slot 0, so with a count of 2 the slots 0, 1 and 2 are checked, and the
    // text index slot besides.
    if (slot > IndexCount && slot != TextIndexSlot) continue;
    const TIndexDescriptor& index = IndexDescriptors[slot];
    for (size_t k = 0; k < index.FieldCount && k < MaxIndexKeyFields; ++k) {
      for (const auto& [field, desc] : dropped) {
        // Field numbers are compared because they stay the same when a column is renamed or moved.
        if (index.FieldNumbers[k] != desc.FieldNo) continue;
        const std::string message = DroppedKeyFieldText(desc.Name, slot, index.Name);
        if (field->NameToken) V().RaiseErrorAtToken(*field->NameToken, message);
        V().RaiseErrorAt(0, 0, message);
      }
    }
  }
}

// Slot 0 takes the first entry of CreateIndexes, or the default primary index if there is none,
// and the rest follow in order. Three indexes thus fill slots 0 to 2 and give an IndexCount of 2.
void TDataQuery::BuildCreateTableDescriptors() {
  FieldDescriptors.clear();
  IndexDescriptors.fill(TIndexDescriptor{});
  IndexCount = 0;
  PrepareTargetCursor(4);
  for (auto& field : CreateFields) {
    if (FieldDescriptors.size() >= MaxCursorFields) {
      const std::string message =
          "Maximum number of columns (" + std::to_string(MaxCursorFields) + ") exceeded";
      if (field->NameToken) V().RaiseErrorAtToken(*field->NameToken, message);
      V().RaiseErrorAt(0, 0, message);
    }
    TFieldDescriptor desc;
    desc.FieldNo = static_cast<uint16_t>(FieldDescriptors.size() + 1);
    field->FieldNumber = desc.FieldNo;
    FillFieldDescriptor(desc, *field);
    FieldDescriptors.push_back(std::move(desc));
  }
  if (CreateIndexes.empty()) IndexDescriptors[0] = DefaultPrimaryIndex();
  for (size_t i = 0; i < CreateIndexes.size(); ++i) {
    const TCreateIndex& index = *CreateIndexes[i];
    if (i > MaxSecondaryIndexes)
      V().RaiseErrorAt(
          index.Line, index.Column,
          "Maximum number of indexes (" + std::to_string(MaxSecondaryIndexes + 1) + ") exceeded");
    FillIndexDescriptor(IndexDescriptors[i], index, FieldDescriptors);
    if (i > 0) ++IndexCount;
  }
  IndexDescriptors[TextIndexSlot] = EmptyTextIndex();
  if (TextIndex) FillTextIndexDescriptor(FieldDescriptors);
}

// Leaves the new index in slot 0, with IndexCount 0 and FieldDescriptors empty; the table's
// columns go into a local list that serves to resolve the key names.
void TDataQuery::BuildCreateIndexDescriptor() {
  FieldDescriptors.clear();
  IndexDescriptors.fill(TIndexDescriptor{});
  IndexCount = 0;
  PrepareTargetCursor(4);
  if (CreateIndexes.empty()) return;
  TargetCursor->Exclusive = true;
  TargetCursor->Open();
  try {
    std::vector<TFieldDescriptor> fields;
    for (int32_t i = 1; i <= TargetCursor->GetFieldCount(); ++i)
      if (const TFieldDescriptor* desc = TargetCursor->GetTableFieldDescByIndex(i))
        fields.push_back(*desc);
    FillIndexDescriptor(IndexDescriptors[0], *CreateIndexes.front(), fields);
  } catch (...) {
    TargetCursor->Close();
    throw;
  }
  TargetCursor->Close();
}

// Applies the parsed changes to copies of the existing descriptors, so that they end up describing
// the whole altered table. A column clause passed over through IF EXISTS or IF NOT EXISTS does not
// ask for a restructure.
void TDataQuery::BuildAlterTableDescriptors() {
  FieldDescriptors.clear();
  IndexDescriptors.fill(TIndexDescriptor{});
  IndexCount = 0;
  NothingToAlter = false;
  PrepareTargetCursor(5);
  TargetCursor->Exclusive = true;
  // With IF EXISTS a missing table is no error: the descriptors stay empty and the cursor is not
  // opened.
  if (IfExists && !TargetDirectory->TableExists(TargetCursor->GetTableName(), false)) {
    NothingToAlter = true;
    return;
  }
  TDataCursor& cursor = *TargetCursor;
  cursor.Open();
  try {
    TDataTable& table = *cursor.Table();
    TDataFile& data = table.DataFile();
    if (EncryptedGiven || LocaleGiven || IndexPageSizeGiven || BlobBlockSizeGiven ||
        DescriptionGiven || UserMajorVersionGiven || UserMinorVersionGiven || StopWordsGiven ||
        SpaceCharsGiven || IncludeCharsGiven)
      RestructureNeeded = true;
    // An encrypted table altered without ENCRYPTED WITH keeps its password.
    if (!EncryptedGiven) {
      Encrypted = data.IsEncrypted();
      Password = Encrypted ? cursor.GetTablePassword() : std::string();
    }
    if (!LocaleGiven) LocaleID = cursor.GetLocaleID();
    TableLocaleID = LocaleID;
    if (!IndexPageSizeGiven) IndexPageSize = static_cast<int32_t>(cursor.GetIndexPageSize());
    if (!BlobBlockSizeGiven) BlobBlockSize = static_cast<int32_t>(cursor.GetBlobBlockSize());
    if (!DescriptionGiven) Description = data.GetDescription();
    if (!UserMajorVersionGiven) UserMajorVersion = cursor.GetUserMajorVersion();
    if (!UserMinorVersionGiven) UserMinorVersion = cursor.GetUserMinorVersion();

    // The maximum is taken before any drop, so a freed number is not given to a new column, which
    // an index still holding that number would then pick up. Existing numbers 1, 2 and 5 make the
    // first new one 6.
    uint16_t highest = 0;
    for (int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
      const TFieldDescriptor* desc = cursor.GetTableFieldDescByIndex(i);
      if (!desc) continue;
      FieldDescriptors.push_back(*desc);
      highest = std::max(highest, desc->FieldNo);
    }
    auto refuseColumnCount = [&](const TCreateField& field) {
      const std::string message =
          "Maximum number of columns (" + std::to_string(MaxCursorFields) + ") exceeded";
      if (field.NameToken) V().RaiseErrorAtToken(*field.NameToken, message);
      V().RaiseErrorAt(0, 0, message);
    };
    // The target is an index in the finished list, because the insert follows the erase: moving
    // slot 0 of a, b, c, d to slot 2 leaves b, c, d and then b, c, a, d.
    auto moveTo = [&](size_t from, size_t to) {
      TFieldDescriptor moving = std::move(FieldDescriptors[from]);
      FieldDescriptors.erase(FieldDescriptors.begin() + static_cast<std::ptrdiff_t>(from));
      FieldDescriptors.insert(FieldDescriptors.begin() + static_cast<std::ptrdiff_t>(to),
                              std::move(moving));
    };
    // The dropped columns with their descriptors, for the key check below.
    std::vector<std::pair<const TCreateField*, TFieldDescriptor>> dropped;
    // Each lookup sees the list as the earlier changes left it, so a renamed column is found by
    // its new name and a dropped name can be added again.
    for (auto& fieldItem : CreateFields) {
      TCreateField& field = *fieldItem;
      const int32_t slot = FindFieldSlot(FieldDescriptors, field.ColumnName);
      if (field.IsAdd) {
        field.FieldNumber = static_cast<uint16_t>(FieldDescriptors.size() + 1);
        if (slot >= 0) {
          if (field.IfNotExists) continue;
          const std::string message = "Duplicate " + field.ColumnName + " column not allowed";
          if (field.NameToken) V().RaiseErrorAtToken(*field.NameToken, message);
          V().RaiseErrorAt(0, 0, message);
        }
        if (FieldDescriptors.size() >= MaxCursorFields) refuseColumnCount(field);
        RestructureNeeded = true;
        TFieldDescriptor desc;
        FillFieldDescriptor(desc, field);
        desc.FieldNo = ++highest;
        const size_t count = FieldDescriptors.size() + 1;
        // Position counts from 1, and one past the end is allowed: with three columns, 2 inserts
        // at index 1 and 4 at the end. Zero or a larger number appends.
        if (field.Position >= 1 && field.Position <= count)
          FieldDescriptors.insert(FieldDescriptors.begin() + (field.Position - 1), std::move(desc));
        else
          FieldDescriptors.push_back(std::move(desc));
      } else if (field.IsRedefine) {
        if (slot < 0) {
          if (field.IfExists) continue;
          if (field.NameToken) V().RaiseExpected(*field.NameToken, "column name");
          V().RaiseErrorAt(0, 0, "Expected column name");
        }
        size_t at = static_cast<size_t>(slot);
        field.FieldNumber = FieldDescriptors[at].FieldNo;
        if (field.Position >= 1) {
          // A position past the end is cut to the last column: 9 with four columns gives min(9, 4)
          // - 1 = 3.
          const size_t to = std::min<size_t>(field.Position, FieldDescriptors.size()) - 1;
          if (to != at) {
            moveTo(at, to);
            at = to;
          }
          RestructureNeeded = true;
        }
        TFieldDescriptor& desc = FieldDescriptors[at];
        // A data type of 0 leaves type, length and decimals as they were. With a new type the
        // length is replaced too: a VARCHAR(20) turned INTEGER gets Size 0, and its physical size
        // is computed anew.
        if (field.DataType != 0) {
          desc.FieldType = field.DataType;
          desc.SubType = field.SubType;
          desc.Size = (field.DataType == fldSTRING || field.DataType == fldBYTES ||
                       field.DataType == fldVARBYTES)
                          ? field.Size
                          : 0;
          desc.Decimals = field.DataType == fldBCD ? field.Scale : 0;
          CalcPhysicalSize(desc);
          RestructureNeeded = true;
        }
        // The comma puts both assignments under the one condition. An empty new name means no
        // rename, whereas the Given flags below let an empty or zero value replace the old one.
        if (!field.NewName.empty()) desc.Name = field.NewName, RestructureNeeded = true;
        if (field.DescriptionGiven) desc.Description = field.Description, RestructureNeeded = true;
        if (field.CharCaseGiven) desc.CharCase = field.CharCase, RestructureNeeded = true;
        if (field.RequiredGiven) desc.Required = field.Required, RestructureNeeded = true;
        if (field.DefaultGiven) desc.DefaultValue = field.DefaultValue, RestructureNeeded = true;
        if (field.MinGiven) desc.MinValue = field.MinValue, RestructureNeeded = true;
        if (field.MaxGiven) desc.MaxValue = field.MaxValue, RestructureNeeded = true;
        if (field.CompressionGiven)
          desc.CompressionLevel = field.Compression, RestructureNeeded = true;
      } else if (field.IsDrop) {
        if (slot < 0) {
          if (field.IfExists) continue;
          if (field.NameToken) V().RaiseExpected(*field.NameToken, "column name");
          V().RaiseErrorAt(0, 0, "Expected column name");
        }
        // The descriptor is copied before the erase, since the key check still needs its field
        // number and name.
        dropped.emplace_back(&field, FieldDescriptors[static_cast<size_t>(slot)]);
        FieldDescriptors.erase(FieldDescriptors.begin() + slot);
        RestructureNeeded = true;
      }
    }

    TIndexFile& indexFile = *table.IndexFile();
    IndexCount = indexFile.GetIndexCount();
    for (uint8_t slot = 0; slot <= IndexCount && slot < TextIndexSlot; ++slot)
      if (const TIndexDescriptor* desc = cursor.GetIndexDesc(slot)) IndexDescriptors[slot] = *desc;
    if (const TIndexDescriptor* text = cursor.GetIndexDesc(TextIndexSlot))
      IndexDescriptors[TextIndexSlot] = *text;
    bool primaryDropped = false;
    for (auto& index : CreateIndexes) {
      RestructureNeeded = true;
      if (index->IsDrop) {
        IndexDescriptors[0] = DefaultPrimaryIndex();
        primaryDropped = true;
        continue;
      }
      // ADD is accepted over the default primary index, or after a DROP earlier in the same
      // statement.
      if (index->IsAdd && !indexFile.IsDefaultPrimaryIndex() && !primaryDropped)
        V().RaiseErrorAt(index->Line, index->Column,
                         "Cannot REDEFINE an existing primary index using the ADD keyword");
      FillIndexDescriptor(IndexDescriptors[0], *index, FieldDescriptors);
      IndexDescriptors[0].Unique = 1;  // a primary key is unique
    }
    if (TextIndex) {
      FillTextIndexDescriptor(FieldDescriptors);
      RestructureNeeded = true;
    }
    RefuseDroppedKeyColumns(dropped);
  } catch (...) {
    cursor.Close();
    throw;
  }
  cursor.Close();
}

}  // namespace tolvan
