// Joined rows at run time: qualifying records of one source table, the
// links that vary like the digits of a counter (the last link fastest),
// inner and left outer semantics, and the split of an ON condition between
// WHERE, the joined table's row condition and the link.
//
// A link's condition is tested on each record the joined table shows for
// the outer tables' current rows (the records qualify when it holds); where
// an index of the joined table answers part of it, the table shows only the
// keys of the source row's value (sqljoinkeys.cpp).
#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "engine/base/errorcodes.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlplanwrap.h"
#include "engine/tables/cursor.h"

namespace tolvan {

namespace {

bool IsComparisonNode(const TExpToken& node) {
  return (node.Kind == ekBinary || node.Kind == ekCompare) && node.Code >= eoEqual &&
         node.Code <= eoLessEqual;
}

bool ReadsColumnsBothSides(const TExpToken& node) {
  return node.Left && node.Right && ContainsColumnReference(node.Left.get()) &&
         ContainsColumnReference(node.Right.get());
}

}  // namespace

// ---- Source table ----

void TSourceTable::AllocRecordBuffer() {
  RecordBuffer.assign(Cursor ? Cursor->GetRecordBufferLength() : 0, 0);
}

void TSourceTable::AddRowCondition(TExpTree condition) {
  if (condition) AddAndCondition(RowCondition, std::move(condition));
}

void TSourceTable::DistributeJoinConditions() {
  for (auto& join : Joins) {
    join->JoinedTable->IncomingJoin = join.get();
    if (join->Condition) join->DistributeCondition();
  }
}

bool TSourceTable::MatchesRowCondition(bool inRun) {
  if (RowCondition) {
    if (!PreparedRowCondition) PreparedRowCondition = Query->PrepareSourceExpression(*RowCondition);
    if (!Query->EvalCondition(*PreparedRowCondition)) return false;
  }
  if (IncomingJoin && IncomingJoin->Prepared && !(inRun && IncomingJoin->KeyDecides) &&
      !Query->EvalCondition(*IncomingJoin->Prepared))
    return false;
  return true;
}

bool TSourceTable::NextQualifying() {
  AtEnd = false;
  for (;;) {
    if (KeyWalk && IncomingJoin->SingleKeyRun) {
      // The run's one key was read: the next key lies beyond it.
      HeldOnRun = true;
      std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
      AtEnd = true;
      return false;
    }
    if (KeyWalk)
      IncomingJoin->StepWithinRun();
    else if (IncomingJoin)
      IncomingJoin->FloorValid = false;
    const bool onIt = std::exchange(OnNextRow, false) && !KeyWalk;
    if ((!onIt || Cursor->GetCurrentRecord(RecordBuffer, false) != 0) &&
        Cursor->GetNextRecord(RecordBuffer) != 0) {
      AtEnd = true;
      return false;
    }
    if (KeyWalk && IncomingJoin->PastKeyRun()) {
      // The end of the run is the end of the table for this outer row.
      IncomingJoin->LeaveKeyRun();
      std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
      AtEnd = true;
      return false;
    }
    if (Cursor->GetBufferStatus(RecordBuffer) != 0) continue;
    // A table with no condition of its own and no incoming link takes
    // every record.
    if ((!RowCondition && !IncomingJoin) || MatchesRowCondition(KeyWalk)) return true;
  }
}

bool TSourceTable::PriorQualifying() {
  AtBeginning = false;
  OnNextRow = false;
  if (IncomingJoin) IncomingJoin->FloorValid = false;
  if (HeldOnRun) {
    // Where a walk past the run would have left the cursor.
    HeldOnRun = false;
    Cursor->GetNextRecord(RecordBuffer);
  }
  for (;;) {
    if (Cursor->GetPriorRecord(RecordBuffer) != 0) {
      AtBeginning = true;
      return false;
    }
    if (Cursor->GetBufferStatus(RecordBuffer) != 0) continue;
    if (MatchesRowCondition()) return true;
  }
}

bool TSourceTable::FirstQualifying() {
  OnNextRow = false;
  KeyWalk = IncomingJoin && IncomingJoin->KeyReady && IncomingJoin->KeyTable == this;
  HeldOnRun = false;
  if (!KeyWalk) {
    if (IncomingJoin) IncomingJoin->FloorValid = false;
    const bool placed = PlacedAtBegin && Cursor->IsBOF() && Cursor->GetIndexSlot() == PlacedSlot;
    PlacedAtBegin = false;
    if (!placed) Cursor->SetToBegin();
    return NextQualifying();
  }
  // The first record of the link's key run: one search of the index.
  AtEnd = false;
  if (!IncomingJoin->SeekKeyRun(RecordBuffer) || IncomingJoin->PastKeyRun()) {
    std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
    AtEnd = true;
    return false;
  }
  if (Cursor->GetBufferStatus(RecordBuffer) == 0 && MatchesRowCondition(true)) return true;
  return NextQualifying();
}

bool TSourceTable::LastQualifying() {
  // Backwards the whole table is walked; the link's condition picks the
  // records of the run.
  KeyWalk = false;
  HeldOnRun = false;
  OnNextRow = false;
  if (IncomingJoin) IncomingJoin->FloorValid = false;
  Cursor->SetToEnd();
  return PriorQualifying();
}

bool TSourceTable::StepLinks() {
  bool all = true;
  for (auto& join : Joins)
    if (!join->Step()) all = false;
  return all;
}

bool TSourceTable::MissingRowShown() const {
  if (Query->PlanWanted()) return true;
  size_t guard = Query->SourceTables.size();
  for (const TSourceTable* table = this; table->IncomingJoin && guard-- > 0;
       table = table->IncomingJoin->SourceTable)
    if (table->IncomingJoin->Type == jtLeftOuter) return true;
  return false;
}

bool TSourceTable::First() {
  MissingRowHolds = false;
  if (!FirstQualifying()) {
    // Positions the tables below for the missing row (their columns NULL).
    // Only a left outer link at or above this table produces a row without
    // a match here; without one every table below is stepped again before
    // any row is produced. A plan that is wanted gets every link's sentences
    // as the steps write them.
    if (Query->GetDriverTable() != this && MissingRowShown()) MissingRowHolds = StepLinks();
    return false;
  }
  if (Joins.empty()) return true;
  for (;;) {
    if (StepLinks()) return true;
    if (!NextQualifying()) return false;
  }
}

bool TSourceTable::Last() {
  MissingRowHolds = false;
  if (!LastQualifying()) {
    MissingRowHolds = StepLinks();
    return false;
  }
  if (Joins.empty()) return true;
  for (;;) {
    if (StepLinks()) return true;
    if (!PriorQualifying()) return false;
  }
}

namespace {

// Steps the links in order until one fails; true when all succeeded.
bool StepUntilFailure(std::vector<std::unique_ptr<TJoin>>& joins) {
  for (auto& join : joins)
    if (!join->Step()) return false;
  return true;
}

}  // namespace

bool TSourceTable::Next() {
  if (Joins.empty()) return NextQualifying();
  if (NextInLinks(Joins.size())) return true;
  for (;;) {
    if (!NextQualifying()) return false;
    if (StepUntilFailure(Joins)) return true;
  }
}

bool TSourceTable::Prior() {
  if (Joins.empty()) return PriorQualifying();
  if (PriorInLinks(Joins.size())) return true;
  for (;;) {
    if (!PriorQualifying()) return false;
    if (StepUntilFailure(Joins)) return true;
  }
}

bool TSourceTable::NextInLinks(size_t position) {
  if (position < 1) return false;
  TJoin& join = *Joins[position - 1];
  if (join.JoinedTable->Next()) return true;
  if (!NextInLinks(position - 1)) return false;
  // The outer row is unchanged: the link's condition stays as it was.
  return join.JoinedTable->First() || join.MissingRowAllowed();
}

bool TSourceTable::PriorInLinks(size_t position) {
  if (position < 1) return false;
  TJoin& join = *Joins[position - 1];
  if (join.JoinedTable->Prior()) return true;
  if (!PriorInLinks(position - 1)) return false;
  return join.JoinedTable->Last() || join.MissingRowAllowed();
}

bool TSourceTable::NextDriverRow() {
  if (!NextQualifying()) {
    StepLinks();
    return false;
  }
  if (Joins.empty()) return true;
  for (;;) {
    if (StepUntilFailure(Joins)) return true;
    if (!NextQualifying()) return false;
  }
}

// ---- Join link ----

void TJoin::DropFilter() {
  ReleaseKey();
  Prepared.reset();
  InUse = false;
  NotePrinted = false;
}

void TJoin::NoteCondition() {
  TDataQuery& query = *SourceTable->Query;
  if (NotePrinted || !query.PlanWanted()) return;
  NotePrinted = true;
  std::string sentence;
  auto note = [&](const TExpToken& condition) {
    if (ContainsTextSearch(&condition)) {
      query.AddPlanLine(TextSearchPlanNote);
      query.AddPlanLine();
    }
    if (ContainsNotOperator(&condition)) {
      query.AddPlanLine(NotOperatorPlanNote);
      query.AddPlanLine();
    }
    query.WriteConditionSentence(condition, sentence);
  };
  if (Condition) {
    sentence = std::string("is ") + FilterLevelName(OptimizeLevel);
    if (query.JoinOptimizeCosts)
      sentence += " and is estimated to cost " + std::to_string(EstimateCost()) +
                  " bytes per candidate row";
    note(*Condition);
  }
  sentence = "is UN-OPTIMIZED";
  if (JoinedTable->RowCondition) note(*JoinedTable->RowCondition);
}

bool TJoin::Step() {
  if (Condition && !Prepared) Prepared = SourceTable->Query->PrepareSourceExpression(*Condition);
  ApplyFilter();
  InUse = true;
  NoteCondition();
  if (JoinedTable->First()) return true;
  return MissingRowAllowed();
}

bool TJoin::MissingRowAllowed() const {
  // A left outer link produces the outer row with the joined columns NULL
  // when the joined table had no partner and the links below it hold.
  return Type == jtLeftOuter && JoinedTable->MissingRowHolds;
}

void TJoin::DistributeCondition() {
  TDataQuery& query = *SourceTable->Query;
  const bool inner = Type != jtLeftOuter;
  // Answers whether the node moved out of the slot.
  std::function<bool(TExpTree&, bool)> walk = [&](TExpTree& slot, bool underOr) -> bool {
    if (!slot) return false;
    TExpToken& node = *slot;
    auto move = [&](bool toWhere) {
      TExpTree taken = std::move(slot);
      taken->Parent = nullptr;
      if (toWhere)
        query.AddWhereCondition(std::move(taken));
      else
        JoinedTable->AddRowCondition(std::move(taken));
      return true;
    };
    const bool several = query.GetTableSet(node).Mixed;
    if (node.Kind == ekUnary && node.Code == eoNot) {
      if (several) return move(false);
      if (inner && !underOr) return move(true);
      walk(node.Left, underOr);
      return false;
    }
    if (node.Kind == ekBinary && (node.Code == eoAnd || node.Code == eoOr)) {
      if (node.Code == eoOr && several) return move(false);
      if (inner && !underOr && !query.ContainsJoinComparison(node)) return move(true);
      const bool below = underOr || node.Code == eoOr;
      TExpToken* parent = node.Parent;
      const bool left = walk(node.Left, below);
      const bool right = walk(node.Right, below);
      if (left && right) {
        slot.reset();
        return true;
      }
      if (left || right) {
        TExpTree kept = std::move(left ? node.Right : node.Left);
        if (kept) kept->Parent = parent;
        slot = std::move(kept);
      }
      return false;
    }
    if (IsComparisonNode(node)) {
      if (ReadsColumnsBothSides(node)) return several ? move(false) : false;
      if (several) return move(false);
      if (inner && !underOr) return move(true);
      return false;
    }
    if (node.Kind == ekExtended || node.Kind == ekFunction) {
      if (several) return move(false);
      if (inner && !underOr) return move(true);
      return false;
    }
    return false;
  };
  if (walk(Condition, false)) Condition.reset();
  if (Condition) Condition->Parent = nullptr;
}

}  // namespace tolvan
