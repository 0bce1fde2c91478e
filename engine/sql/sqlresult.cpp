// The result of a SELECT: the live-or-canned decision, ORDER BY through an
// existing index, the single-aggregate shortcut, the canned result table
// (columns, Sys__ columns, indexes, place), "Tables Involved", and the copy
// of a result into a table.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlfilter.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tabledefinition.h"

namespace tolvan {

namespace {

constexpr size_t MaxOrderKeys = 127;
constexpr size_t MaxGroupKeys = 128;

// Whether AVG over this type keeps its sum in a hidden 64-bit column: the
// column's own type would overflow long before the count does.
bool AvgNeedsWideSum(uint8_t type) {
  switch (type) {
    case fldSMALLINT:
    case fldWORD:
    case fldINTEGER:
    case fldDATE:
    case fldTIME:
    case fldLARGEINT: return true;
    default: return false;
  }
}

TFieldDescriptor SysColumn(const std::string& name, uint8_t type, uint16_t number) {
  TFieldDescriptor desc;
  desc.FieldNo = number;
  desc.Name = name;
  desc.FieldType = type;
  CalcPhysicalSize(desc);
  return desc;
}

// Whether `query` reads the table that the UPDATE or DELETE it stands in
// (at any depth) changes.
bool ReadsTheChangedTable(const TDataQuery& query) {
  const TDataQuery* top = &query;
  while (top->ParentQuery) top = top->ParentQuery;
  if ((top->Kind != skUpdate && top->Kind != skDelete) || top->SourceTables.empty()) return false;
  const std::string& changed = top->SourceTables.front()->TableName;
  return std::any_of(query.SourceTables.begin(), query.SourceTables.end(),
                     [&](const auto& table) { return AnsiSameText(table->TableName, changed); });
}

// Gives result field `field` of `cursor` the origin of the stored field its
// column shows, alone or under an aggregate; expression columns, COUNT(*)
// and the columns of no result column have none.
void SetColumnOrigin(TDataCursor& cursor, int32_t field, const TResultField* column) {
  const bool shows = column && !column->IsExpression && !column->CountStar &&
                     column->FieldNumber != 0 && column->SourceTable;
  cursor.SetFieldOrigin(field, shows ? column->SourceTable->Cursor.get() : nullptr,
                        shows ? column->SourceFieldNumber() : 0);
}

// Results of at most this many rows are emptied by deleting them, which
// stays in the caches; larger ones by truncating the files.
constexpr uint32_t SmallResultRows = 32;

// Deletes every row of a small temporary result, the last physical record
// first, when its records fill blocks 1 to n without a free one: the free
// chain then hands the blocks out again in the order a truncated file would,
// and with the header's last RecordID and AutoInc values put back the next
// execution writes the same records at the same places. False (nothing
// done) when the result does not qualify.
bool DeleteSmallResult(TDataCursor& cursor) {
  TDataFile& data = cursor.Table()->DataFile();
  const uint32_t rows = data.GetRecordCount();
  if (rows > SmallResultRows || cursor.GetBlobFieldCount() > 0 || data.GetBlockCount() != rows ||
      data.GetNextFreeRecord() != rows + 1)
    return false;
  const uint8_t former = cursor.GetIndexSlot();
  cursor.SelectIndex(PhysicalOrderSlot);
  std::vector<uint8_t> row(cursor.GetRecordBufferLength());
  cursor.SetToEnd();
  while (cursor.GetPriorRecord(row) == 0) {
    if (cursor.GetCurrentRecord(row, true) != 0) break;
    cursor.DeleteRecord(row, false);
    cursor.SetToEnd();
  }
  cursor.SelectIndex(former);
  if (data.GetRecordCount() != 0) return false;
  data.SetLastRecordID(0);
  data.SetLastAutoInc(0);
  return true;
}

}  // namespace

bool TDataQuery::CanReturnLiveResult() {
  if (!RequestLive || !TargetName.empty() || Distinct) return false;
  if (SourceTables.size() != 1 || HasJoins || !JoinExpressions.empty()) return false;
  if (HasGroupBy || ImplicitGroup || HasAggregateColumns || HavingGiven) return false;
  if (HasOrderBy && (!OrderByIndexed || OrderByExpression)) return false;
  if (Top >= 0 || SetOperation != soNone || !SetQueries.empty() || !SubQueries.empty())
    return false;
  // Computed columns would need computed fields of the live cursor; they
  // make the result canned.
  if (HasExpressionColumns || HasBlobExpression) return false;
  if (QueryRole != qrStatement && QueryRole != qrInSubQuery) return false;
  // A sub-query answers from the rows as they were before the statement
  // changes them: read live, its result would follow the statement's own
  // writes, and rows met later would lose or gain their matches.
  if (QueryRole == qrInSubQuery && ReadsTheChangedTable(*this)) return false;
  // The WHERE clause becomes filters of the table's cursor: it is bound now,
  // and a condition no filter can take (a column of an outer query, a
  // system column) makes the result canned.
  if (HasWhere && Where) {
    VerifyWhere();
    if (!CanFilterTable(*Where, *SourceTables.front())) return false;
    // A word search reads the table's text index by the column's own field
    // number and name; of the live cursors only that of SELECT * keeps them.
    if (!SelectAll && ContainsTextSearch(Where.get())) return false;
  }
  return true;
}

void TDataQuery::FindOrderByIndex() {
  OrderByIndexed = false;
  OrderByIndexNo = 0;
  OrderByExpression = false;
  if (!HasOrderBy || OrderBy.empty()) return;
  std::vector<uint16_t> wanted;
  std::vector<uint8_t> descending;
  bool anyText = false;
  const TSourceTable* driver = GetDriverTable();
  for (const auto& item : OrderBy) {
    const size_t n = static_cast<size_t>(item->ColumnNumber);
    if (n < 1 || n > ResultFields.size()) return;
    const TResultField& column = *ResultFields[n - 1];
    if (column.IsExpression || column.AggregateKind != akNone) {
      OrderByExpression = true;
      return;
    }
    if (column.SourceTable != driver) return;
    wanted.push_back(column.FieldNumber);
    descending.push_back(item->Descending ? 1 : 0);
    if (column.SourceType == fldSTRING) anyText = true;
  }
  if (!SetQueries.empty() || !driver || !driver->Cursor) return;
  const TDataCursor& cursor = *driver->Cursor;
  const TIndexFile* file = cursor.Table() ? cursor.Table()->IndexFile() : nullptr;
  const uint8_t count = file ? file->GetIndexCount() : 0;
  for (uint8_t slot = 0; slot <= count; ++slot) {
    const TIndexDescriptor* index = cursor.GetIndexDesc(slot);
    if (!index || index->FieldCount < wanted.size()) continue;
    bool match = true;
    for (size_t i = 0; i < wanted.size() && match; ++i) {
      if (index->FieldNumbers[i] != wanted[i]) match = false;
      if (index->DescendingFields[i] != descending[i]) match = false;
    }
    if (match && anyText && (index->CaseInsensitive != 0) != OrderByNoCase) match = false;
    if (!match) continue;
    OrderByIndexed = true;
    OrderByIndexNo = slot;
    return;
  }
}

bool TDataQuery::CanUseSingleAggregateIndex() {
  SingleAggregateIndexNo = 0;
  if (!SubQueries.empty() || SourceTables.size() != 1 || ResultFields.size() != 1) return false;
  const TResultField& column = *ResultFields.front();
  if (column.AggregateKind == akCount && column.CountStar) return true;
  if (column.AggregateKind != akMin && column.AggregateKind != akMax) return false;
  if (column.IsExpression) return false;
  const TDataCursor* cursor = GetDriverTable()->Cursor.get();
  const TIndexFile* file = cursor && cursor->Table() ? cursor->Table()->IndexFile() : nullptr;
  if (!file) return false;
  for (uint8_t slot = 0; slot <= file->GetIndexCount(); ++slot) {
    const TIndexDescriptor* index = cursor->GetIndexDesc(slot);
    if (!index || index->FieldCount == 0 || index->FieldNumbers[0] != column.FieldNumber) continue;
    if (column.SourceType == fldSTRING && index->CaseInsensitive) continue;
    SingleAggregateIndexNo = slot;
    return true;
  }
  return false;
}

void TDataQuery::SetLiveResultFields() {
  TDataCursor& cursor = *GetDriverTable()->Cursor;
  if (SelectAll) {
    // The table's own fields, in their own order.
    for (int32_t i = 1; i <= cursor.GetFieldCount(); ++i)
      cursor.SetFieldOrigin(i, &cursor, cursor.GetFieldDesc(i).FieldNo);
    return;
  }
  // A field keeps its table number, by which filters find their index and
  // the text index its fields. A column named again is offered again over
  // the same stored bytes, under a number of its own past the table's
  // (the cursor takes each number once): filters and index upkeep go by
  // its first showing.
  uint16_t lastTableField = 0;
  for (const TFieldDescriptor& field : cursor.Table()->DataFile().Fields())
    lastTableField = std::max(lastTableField, field.FieldNo);
  std::vector<TFieldDescriptor> fields;
  for (const auto& column : ResultFields) {
    TFieldDescriptor desc = cursor.GetFieldDesc(column->SourceFieldNumber());
    desc.Name = column->ResultName;
    const bool shownBefore = std::any_of(fields.begin(), fields.end(),
                                         [&](const auto& f) { return f.FieldNo == desc.FieldNo; });
    if (shownBefore && desc.FieldNo != RECORDID_FIELDNO && desc.FieldNo != RECORDHASH_FIELDNO)
      desc.FieldNo = static_cast<uint16_t>(lastTableField + column->ResultColumn);
    fields.push_back(std::move(desc));
  }
  // Columns that only the WHERE clause reads stay in the cursor as hidden
  // fields, so that its filters can read them.
  std::vector<int32_t> hidden;
  if (HasWhere && Where) {
    std::vector<const TExpToken*> stack{Where.get()};
    while (!stack.empty()) {
      const TExpToken* node = stack.back();
      stack.pop_back();
      if (!node) continue;
      for (const auto& arg : node->Args) stack.push_back(arg.get());
      stack.push_back(node->Right.get());
      stack.push_back(node->Left.get());
      if (node->Kind != ekColumn || node->FieldNo < 1 || node->FieldNo >= 0xFFFE) continue;
      const TFieldDescriptor* source = cursor.GetTableFieldDesc(node->FieldNo);
      if (!source) continue;
      const bool shown = std::any_of(fields.begin(), fields.end(), [&](const auto& f) {
        return !f.Computed && f.FieldNo == source->FieldNo;
      });
      if (shown) continue;
      TFieldDescriptor desc = *source;
      desc.Name = "Sys__Where__" + std::to_string(node->FieldNo);
      fields.push_back(std::move(desc));
      hidden.push_back(static_cast<int32_t>(fields.size()));
    }
  }
  cursor.SetFieldDescriptors(std::move(fields));
  // A column named again has the origin of its first showing.
  for (size_t i = 0; i < ResultFields.size(); ++i)
    SetColumnOrigin(cursor, static_cast<int32_t>(i + 1), ResultFields[i].get());
  for (const int32_t field : hidden) cursor.SetFieldHidden(field, true);
}

void TDataQuery::AllocSourceRecords() {
  for (auto& table : SourceTables) table->AllocRecordBuffer();
}

void TDataQuery::PrepareResultCursor() {
  if (TargetName.empty()) {
    // A temporary table in the session's private folder.
    TDataDirectory* own = Statement.Directory;
    if (!own) RaiseExecutionError("No database for the statement");
    OpenTargetDatabase(own->OwnerSession().GetPrivateDir());
    std::string name = TargetDirectory->GetTempTableName();
    std::string bare = BareTableName(name);
    TargetCursor = std::make_unique<TDataCursor>(*TargetDirectory);
    TargetCursor->SetTableName(bare);
    TargetCursor->SetDisplayName("query (" + bare + ")");
    TargetCursor->Temporary = true;
    ResultTableTemporary = true;
  } else {
    PrepareTargetCursor(0);
    ResultTableTemporary = false;
  }
  TargetCursor->Exclusive = true;
  TargetCursor->NoTriggers = true;
}

void TDataQuery::CreateResultTable() {
  auto definition = std::make_unique<TTableDefinition>();
  TTableDefinition& def = *definition;
  def.LocaleID = LocaleID;
  def.UserMajorVersion = UserMajorVersion;
  def.UserMinorVersion = UserMinorVersion;
  def.Description = Description;
  def.Password = Password;
  def.Encrypted = Encrypted;
  uint32_t blobBlockSize = static_cast<uint32_t>(BlobBlockSize);
  if (SelectIdentity) {
    def.Fields.push_back(SysColumn("Identity", fldINTEGER, 1));
  } else {
    for (auto& column : ResultFields) {
      TFieldDescriptor desc;
      const TDataCursor* source = column->SourceTable ? column->SourceTable->Cursor.get() : nullptr;
      const bool bare = !column->IsExpression && column->AggregateKind == akNone;
      if (bare && source) {
        desc = source->GetFieldDesc(column->SourceFieldNumber());
        if (desc.FieldType == fldBLOB)
          blobBlockSize =
              std::max(blobBlockSize, const_cast<TDataCursor*>(source)->GetBlobBlockSize());
      } else {
        desc.FieldType = column->ResultType;
        desc.SubType = column->ResultSubType;
        if (desc.FieldType == fldSTRING)
          desc.Size = static_cast<uint16_t>(std::max(column->ResultSize - 1, 1));
        if (desc.FieldType == fldBCD) desc.Decimals = column->ResultScale;
        if (desc.FieldType == fldBYTES || desc.FieldType == fldVARBYTES)
          desc.Size = static_cast<uint16_t>(column->ResultSize);
      }
      desc.FieldNo = column->ResultColumn;
      // A stored (INTO) table keeps no hidden flag: its hidden aggregate
      // columns are Sys__ columns, which "*" leaves out.
      desc.Name = column->IsHiddenAggregate && !TargetName.empty()
                      ? "Sys__Hidden__" + std::to_string(column->ResultColumn)
                      : column->ResultName;
      desc.DefaultValue.clear();
      desc.MinValue.clear();
      desc.MaxValue.clear();
      desc.CompressionLevel = 0;
      desc.Required = 0;
      desc.Computed = 0;
      desc.Offset = 0;
      CalcPhysicalSize(desc);
      def.Fields.push_back(std::move(desc));
    }
    auto next = [&def] { return static_cast<uint16_t>(def.Fields.size() + 1); };
    for (auto& column : ResultFields) {
      if (column->AggregateKind == akAvg) {
        column->CountColumn = next();
        def.Fields.push_back(
            SysColumn("Sys__Avg__Count" + std::to_string(next()), fldINTEGER, next()));
      } else if (column->AggregateKind == akStdDev) {
        column->CountColumn = next();
        def.Fields.push_back(
            SysColumn("Sys__StdDev__Count" + std::to_string(next()), fldINTEGER, next()));
        column->SumColumn = next();
        def.Fields.push_back(
            SysColumn("Sys__StdDev__Sum" + std::to_string(next()), fldFLOAT, next()));
      }
    }
    // AVG over integer, date and time values sums in 64 bits beside the
    // column, so that a long column of values never wraps.
    for (auto& column : ResultFields) {
      if (column->AggregateKind != akAvg || !AvgNeedsWideSum(column->ResultType)) continue;
      column->SumColumn = next();
      def.Fields.push_back(
          SysColumn("Sys__Avg__Sum" + std::to_string(next()), fldLARGEINT, next()));
    }
  }
  def.BlobBlockSize = blobBlockSize;

  // Primary index, always unique and ending with RecordID.
  TIndexDescriptor primary;
  primary.Unique = 1;
  primary.Compression = icFull;
  std::vector<std::pair<uint16_t, uint8_t>> keys;
  if (HasOrderBy && !SelectIdentity) {
    bool allDescending = true;
    for (const auto& item : OrderBy) {
      if (keys.size() >= MaxOrderKeys) break;
      keys.emplace_back(static_cast<uint16_t>(item->ColumnNumber), item->Descending ? 1 : 0);
      allDescending = allDescending && item->Descending;
    }
    primary.CaseInsensitive = OrderByNoCase ? 1 : 0;
    primary.Descending = allDescending && !keys.empty() ? 1 : 0;
  } else if (HasGroupBy && !ImplicitGroup) {
    for (const auto& item : GroupBy) {
      if (keys.size() >= MaxGroupKeys - 1) break;
      keys.emplace_back(static_cast<uint16_t>(item->ColumnNumber), 0);
    }
  } else if (!SelectIdentity && GetDriverTable() && GetDriverTable()->Cursor) {
    const TSourceTable* driver = GetDriverTable();
    if (const TIndexDescriptor* index = driver->Cursor->GetIndexDesc(0)) {
      for (uint8_t i = 0; i < index->FieldCount; ++i) {
        for (const auto& column : ResultFields) {
          if (column->IsExpression || column->AggregateKind != akNone ||
              column->SourceTable != driver ||
              column->FieldNumber != static_cast<uint16_t>(index->FieldNumbers[i]))
            continue;
          if (keys.size() < MaxOrderKeys)
            keys.emplace_back(column->ResultColumn, index->DescendingFields[i]);
        }
      }
    }
  }
  for (const auto& [field, descending] : keys) {
    primary.FieldNumbers[primary.FieldCount] = field;
    primary.DescendingFields[primary.FieldCount] = descending;
    ++primary.FieldCount;
  }
  primary.FieldNumbers[primary.FieldCount] = static_cast<uint16_t>(RecordIDFieldNo);
  primary.DescendingFields[primary.FieldCount] = primary.Descending;
  ++primary.FieldCount;
  def.Indexes[0] = primary;
  if (HasGroupBy && !ImplicitGroup) {
    TIndexDescriptor group;
    group.Name = "GroupBy";
    group.Compression = icFull;
    for (const auto& item : GroupBy) {
      if (group.FieldCount >= MaxGroupKeys) break;
      group.FieldNumbers[group.FieldCount++] = static_cast<uint16_t>(item->ColumnNumber);
    }
    def.Indexes[1] = group;
    def.IndexCount = 1;
  } else if (Distinct) {
    TIndexDescriptor distinct;
    distinct.Name = "Distinct";
    distinct.Compression = icDupByte;
    distinct.FieldCount = 1;
    distinct.FieldNumbers[0] = static_cast<uint16_t>(RecordHashFieldNo);
    def.Indexes[1] = distinct;
    def.IndexCount = 1;
  }
  def.Indexes[TextIndexSlot] = EmptyTextIndex();
  const TDefinitionContext context{TargetDirectory->GetDisplayLocation(),
                                   TargetCursor->GetDisplayName()};
  def.IndexPageSize = CalcIndexPageSize(def.Fields, def.Indexes, def.IndexCount, context);
  ResultDefinition = std::move(definition);
  EmptyResultTable();
  ResultTableSound = true;
}

void TDataQuery::EmptyResultTable() {
  if (!TargetCursor || !ResultDefinition) return;
  TDataCursor& cursor = *TargetCursor;
  const bool sound = ResultTableSound;
  ResultTableSound = false;
  if (sound && cursor.Table()) {
    // Emptied in place: the table stays open (exclusively), without the
    // files being made and opened anew. Filters of the last execution (an
    // IN sub-query's result filter) go with the rows.
    if (cursor.GetFilterCount() > 0) cursor.DropFilter(nullptr);
    if (cursor.Table()->DataFile().GetRecordCount() > 0 &&
        !(TargetName.empty() && DeleteSmallResult(cursor)))
      cursor.EmptyTable();
    ResultCursor = &cursor;
    return;
  }
  cursor.Close(true);
  const bool addPassword =
      Encrypted && !Password.empty() && !TargetDirectory->OwnerSession().HasPassword(Password);
  if (addPassword) TargetDirectory->OwnerSession().AddPassword(Password);
  try {
    cursor.CreateTable(*ResultDefinition, {}, true);
    cursor.Open();
  } catch (...) {
    if (addPassword) TargetDirectory->OwnerSession().RemovePassword(Password);
    throw;
  }
  if (addPassword) TargetDirectory->OwnerSession().RemovePassword(Password);
  // The hidden aggregate columns and the Sys__ columns after the result
  // columns are not offered to the result's users. Each column takes the
  // origin of the source field it shows, not of the result table.
  if (!SelectIdentity) {
    for (int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
      const size_t n = static_cast<size_t>(i);
      const TResultField* column = n <= ResultFields.size() ? ResultFields[n - 1].get() : nullptr;
      if (!column || column->IsHiddenAggregate) cursor.SetFieldHidden(i, true);
      SetColumnOrigin(cursor, i, column);
    }
  }
  ResultCursor = &cursor;
}

void TDataQuery::WriteTablesInvolved(bool refresh) {
  for (auto& table : SourceTables)
    if (refresh && table->Cursor) table->Cursor->Refresh();
  if (!PlanWanted()) return;
  AddPlanTitle("Tables Involved");
  for (auto& table : SourceTables) {
    if (!table->Cursor) continue;
    const uint32_t rows = table->Cursor->Table()->DataFile().GetRecordCount();
    AddPlanLine(table->TableName + " (" + table->CorrelationName + ") table opened " +
                (table->Exclusive ? "exclusive" : "shared") + ", has " + std::to_string(rows) +
                " rows");
  }
  AddPlanLine();
}

void TDataQuery::SaveResultTable(const std::string& databaseName, const std::string& tableName) {
  TDataCursor* result = ResultCursor;
  if (!result || !result->IsOpen()) RaiseExecutionError("No result to save");
  TDataDirectory* own = Statement.Directory;
  if (!own) RaiseExecutionError("No database for the statement");
  std::string folder, bare;
  SplitSqlTableName(databaseName.empty() ? tableName : databaseName + "/" + tableName, folder,
                    bare);
  ConfineClientDatabaseName(*own, folder);
  TDataSession& session = own->OwnerSession();
  TDataDirectory* target = own;
  bool owned = false;
  if (!folder.empty() && folder != own->Folder && folder + "/" != own->Folder) {
    std::string path = folder;
    if (folder == "Memory") session.DoGetDatabaseDirectory(folder, path);
    target = &session.OpenDataDirectory(folder == "Memory" ? folder : std::string(), path,
                                        own->KeepTablesOpen);
    owned = true;
  }
  struct TRelease {
    TDataSession& Session;
    TDataDirectory* Database;
    bool Owned;
    ~TRelease() {
      if (!Owned) return;
      try {
        Session.CloseDataDirectory(*Database);
      } catch (...) {
      }
    }
  } release{session, target, owned};

  // Visible columns only: the Sys__ columns and hidden aggregates stay out.
  std::vector<int32_t> copied;
  TTableDefinition def;
  def.LocaleID = result->GetLocaleID();
  for (int32_t i = 1; i <= result->GetFieldCount(); ++i) {
    const TFieldDescriptor& desc = result->GetFieldDesc(i);
    const bool hidden = desc.Name.rfind("Sys__", 0) == 0 ||
                        (!ResultLive && static_cast<size_t>(i) <= ResultFields.size() &&
                         ResultFields[static_cast<size_t>(i) - 1]->IsHiddenAggregate);
    if (hidden || desc.Computed) continue;
    TFieldDescriptor copy = desc;
    copy.FieldNo = static_cast<uint16_t>(def.Fields.size() + 1);
    copy.Offset = 0;
    def.Fields.push_back(std::move(copy));
    copied.push_back(i);
  }
  def.Indexes[0] = DefaultPrimaryIndex();
  def.Indexes[TextIndexSlot] = EmptyTextIndex();
  TDataCursor out(*target);
  out.SetTableName(bare);
  out.Exclusive = true;
  out.CreateTable(def, {}, true);
  out.Open();
  std::vector<uint8_t> from(result->GetRecordBufferLength());
  std::vector<uint8_t> to(out.GetRecordBufferLength());
  std::vector<uint8_t> value(MaxRecordLength);
  const uint8_t slot = result->GetIndexSlot();
  result->SetToBegin();
  while (result->GetNextRecord(from) == 0) {
    if (result->GetBufferStatus(from) != 0) continue;
    out.InitRecord(to);
    for (size_t k = 0; k < copied.size(); ++k) {
      const int32_t field = static_cast<int32_t>(k + 1);
      const TFieldDescriptor& desc = result->GetFieldDesc(copied[k]);
      if (desc.FieldType == fldBLOB) {
        if (result->GetFieldData(copied[k], from)) continue;
        const int32_t size = result->OpenBlob(copied[k], from, false, BlobRead);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        try {
          if (size > 0) result->GetBlob(copied[k], from, false, 0, size, bytes.data());
        } catch (...) {
          result->FreeBlob(copied[k], from, false);
          throw;
        }
        result->FreeBlob(copied[k], from, false);
        out.OpenBlob(field, to, false, BlobReadWrite);
        out.PutBlob(field, to, false, 0, size, bytes.data());
        continue;
      }
      if (result->GetFieldData(copied[k], from, value)) {
        out.SetFieldData(field, to, nullptr, 0);
      } else {
        out.SetFieldData(field, to, value.data(), desc.PhysicalSize);
      }
    }
    out.AppendRecord(to);
    out.FreeRecordBlobs(to);
  }
  result->SelectIndex(slot);
  result->SetToBegin();
  out.Close();
}

}  // namespace tolvan
