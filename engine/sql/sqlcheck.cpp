// Checks after parsing: each statement kind bound to its tables in order,
// the live-or-canned decision of a SELECT, the links of the FROM list, and
// the rights a statement needs on a server.
#include <algorithm>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// The right number each statement kind needs; -1 for none.
int32_t RightOfKind(uint8_t kind) {
  // Kinds that need the same right share a number. Transaction statements and other unlisted kinds
  // give -1, which CheckRights reads as nothing to ask for.
  switch (kind) {
    case skSelect:
    case skExportTable: return 0;
    case skInsert:
    case skImportTable: return 1;
    case skUpdate: return 2;
    case skDelete:
    case skEmptyTable: return 3;
    case skCreateTable:
    case skCreateIndex: return 4;
    case skAlterTable: return 5;
    case skDropTable:
    case skDropIndex: return 6;
    case skRenameTable: return 7;
    case skOptimizeTable:
    case skVerifyTable:
    case skRepairTable:
    case skUpgradeTable: return 8;
    default: return -1;
  }
}

}  // namespace

// The table that stands first at the moment of the call, or null for an empty list, so callers
// test it before use.
TSourceTable* TDataQuery::GetDriverTable() const {
  return SourceTables.empty() ? nullptr : SourceTables.front().get();
}

// Local sessions and kinds without a right return before anything is asked. Kind must be set by
// then, as the right follows from it alone.
void TDataQuery::CheckRights(TDataDirectory& database) {
  TDataSession& session = database.OwnerSession();
  const int32_t right = RightOfKind(Kind);
  if (right < 0 || !session.IsRemoteClientSession()) return;
  session.DoCheckRights(database, static_cast<uint32_t>(right));
}

// Nested queries and the parts of a set operation are checked first, each by this same method, so
// they are bound before the statement around them.
void TDataQuery::CheckStatement() {
  for (auto& sub : SubQueries) sub->CheckStatement();
  for (auto& part : SetQueries) part->CheckStatement();
  switch (Kind) {
    case skSelect: CheckSelect(); break;
    case skInsert: CheckInsert(); break;
    case skUpdate: CheckUpdate(); break;
    case skDelete: CheckDelete(); break;
    case skCreateTable: BuildCreateTableDescriptors(); break;
    case skAlterTable: BuildAlterTableDescriptors(); break;
    case skCreateIndex: BuildCreateIndexDescriptor(); break;
    case skStartTransaction:
    case skRollback:
    case skCommit: break;
    // The max turns -1 into 0 before the cast; uncast -1 would become 4294967295. DROP TABLE
    // passes 6.
    default: PrepareTargetCursor(static_cast<uint32_t>(std::max(RightOfKind(Kind), 0)));
  }
}

void TDataQuery::LinkFromTables() {
  // Written as i + 1 < size because size() - 1 would wrap around for an empty list. With tables A,
  // B, C and C joined by a clause, only A to B is linked here.
  for (size_t i = 0; i + 1 < SourceTables.size(); ++i) {
    // Tables that a JOIN clause brought in are linked by that clause.
    bool joinedByClause = false;
    for (const auto& join : JoinExpressions)
      if (join->Table == SourceTables[i + 1].get()) joinedByClause = true;
    if (joinedByClause) continue;
    SourceTables[i]->AddJoin(jtSequence, nullptr, SourceTables[i + 1].get());
  }
}

void TDataQuery::CheckSelect() {
  // An identity query reads no table, so it needs only its result cursor and table.
  if (SelectIdentity) {
    PrepareResultCursor();
    CreateResultTable();
    return;
  }
  // Cleared first, so that neither the live decision nor the DISTINCT branch below sees the flag
  // on a grouped statement.
  if (Distinct && HasGroupBy) Distinct = false;
  OpenSourceTables();
  BindResultColumns();
  CheckHavingWithoutGroupBy();
  if (ImplicitGroup) SingleAggregate = CanUseSingleAggregateIndex();
  if (HasOrderBy) CheckOrderBy();
  FindOrderByIndex();
  // A live result is the driver table's own cursor. No records, links or result table are made,
  // and the rest of the method is skipped.
  if (CanReturnLiveResult()) {
    ResultLive = ResultIsSourceCursor = true;
    TSourceTable& driver = *GetDriverTable();
    OpenAutoIncTables();
    SetLiveResultFields();
    // Sub queries and set operation parts read in physical order; a plain SELECT takes its ORDER
    // BY index, or slot 0 without one.
    const bool physical = QueryRole == qrInSubQuery || SetOperation != soNone;
    driver.Cursor->SelectIndex(physical ? PhysicalOrderSlot
                                        : (OrderByIndexed ? OrderByIndexNo : uint8_t{0}));
    ResultCursor = driver.Cursor.get();
    return;
  }
  // Both are reset because an earlier check of the same query may have set them.
  ResultLive = ResultIsSourceCursor = false;
  AllocSourceRecords();
  LinkFromTables();
  AddJoinClauseLinks();
  ResolveRightOuterJoins();
  LiftSequenceLinks();
  // The index found before the live decision does not carry over: it is dropped without TOP and
  // looked up again with it, now that the links exist.
  if (Top < 0)
    OrderByIndexed = false;
  else
    FindOrderByIndex();
  if (HasWhere && Where) {
    VerifyWhere();
    ExtractJoinConditions();
  }
  if (HavingGiven && Having) BindHaving();
  // Conditions are extracted before this point, and the tables are numbered only once their order
  // is settled.
  SortSourceTables();
  NumberSourceTables();
  CheckJoinTargets();
  if (HasGroupBy && !ImplicitGroup)
    CheckGroupBy();
  else if (Distinct)
    CheckDistinct();
  if (HasScanExpression) VerifyScanExpression();
  if (HasJoins) {
    VerifyJoinConditions();
    for (auto& table : SourceTables) table->DistributeJoinConditions();
    // The second extraction follows the distribution of the join conditions over the tables.
    if (HasWhere && Where) ExtractJoinConditions();
  }
  PrepareResultCursor();
  CreateResultTable();
  OpenAutoIncTables();
}

void TDataQuery::CheckInsert() {
  OpenSourceTables();
  AllocSourceRecords();
  if (TSourceTable* target = GetDriverTable(); target && target->Database)
    CheckRights(static_cast<TDataDirectory&>(*target->Database));
  // The values of the SELECT must be added before the columns are bound and the values verified.
  if (!SubQueries.empty() && SubQueries.front()->QueryRole == qrInsertSelect) AddSubSelectValues();
  BindUpdateColumns(true);
  VerifyUpdateValues();
  OpenAutoIncTables();
}

// Serves UPDATE and DELETE alike. Kind alone tells them apart: it picks right 2 or 3 and decides
// whether columns and values are bound.
void TDataQuery::CheckUpdate() {
  OpenSourceTables();
  AllocSourceRecords();
  LinkFromTables();
  AddJoinClauseLinks();
  ResolveRightOuterJoins();
  LiftSequenceLinks();
  // Unlike in CheckSelect, extraction comes before VerifyWhere, which waits until the rights are
  // checked and the update values verified.
  if (HasWhere && Where) ExtractJoinConditions();
  SortSourceTables();
  NumberSourceTables();
  CheckJoinTargets();
  if (TSourceTable* target = GetDriverTable(); target && target->Database)
    CheckRights(static_cast<TDataDirectory&>(*target->Database));
  if (Kind == skUpdate) {
    BindUpdateColumns(false);
    VerifyUpdateValues();
  }
  if (HasWhere && Where) VerifyWhere();
  if (HasScanExpression) VerifyScanExpression();
  if (HasJoins) {
    VerifyJoinConditions();
    for (auto& table : SourceTables) table->DistributeJoinConditions();
    if (HasWhere && Where) ExtractJoinConditions();
  }
  OpenAutoIncTables();
}

void TDataQuery::CheckDelete() { CheckUpdate(); }

}  // namespace tolvan
