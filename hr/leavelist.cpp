/*
 * Runs the list of leave or advances on a query and a table borrowed from the data modules. The
 * query supplies the rows shown and the branch rules, while deletion goes through the table, found
 * by record. A caller deleting a row asks RowAfterDelete first, then calls Delete, then Reread
 * with the record it was given, because the neighbour can only be found while the row is still
 * listed.
 */
#include "hr/leavelist.h"

#include <exception>
#include <stdexcept>

#include "core/datatemp.h"
#include "core/leaveclaims.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "hr/statements.h"

namespace lumen {

TLeaveList::TLeaveList(tolvan::TTOLVANQuery& list, tolvan::TTOLVANTable& table, bool advances)
    : List_(list), Table_(table), Advances_(advances) {
  if (!Table_.Active()) Table_.Open();
  TableIndex_ = Table_.IndexName();
  // FindRow searches by record, so the table must stand on its default index.
  Table_.SetIndexName("");
  for (int i = 0; i < List_.SQL().Count(); ++i) ListSql_ += List_.SQL()[i];
  List_.Close();
  List_.SetSQLText(hrsql::LeaveListSql(advances));
}

TLeaveList::~TLeaveList() {
  // The data modules' components go back as the list found them.
  try {
    // An exception leaving a destructor would end the program, so a failure here is swallowed.
    List_.Close();
    List_.SetSQLText(ListSql_);
    if (Table_.Active()) Table_.SetIndexName(TableIndex_);
  } catch (const std::exception&) {
  }
}

void TLeaveList::Reread(int32_t record) {
  List_.DisableControls();
  try {
    List_.Close();
    List_.Open();
    // Without a record, or when it is no longer listed, the list goes to its last row.
    if (record <= 0 || !List_.Locate("record", tolvan::TVariant(record), 0)) List_.Last();
  } catch (...) {
    List_.EnableControls();
    throw;
  }
  List_.EnableControls();
}

int32_t TLeaveList::CurrentRecord() const {
  if (!List_.Active() || List_.IsEmpty()) return 0;
  return List_.FieldByName("record")->AsInteger();
}

bool TLeaveList::FindRow(int32_t record) {
  // Rereads first, so a row deleted elsewhere is not found.
  Table_.Refresh();
  return Table_.FindKey({tolvan::TVariant(record)});
}

std::string TLeaveList::ChangeRefusal() const {
  if (List_.IsEmpty() || List_.FieldByName("brrecno")->AsInteger() <= 0) return {};
  return std::string(Advances_ ? "Advance" : "Leave") +
         " data cannot be changed for branch employees";
}

std::string TLeaveList::DeleteQuestion() const {
  std::string question = "Are you sure you want to delete this record?";
  if (!List_.IsEmpty() && List_.FieldByName("brrecno")->AsInteger() > 0)
    question += "\r\n(CAUTION! Deleted branch records can be restored by imported data)";
  return question;
}

// Gives the next row's record, or the previous one's for the last row, or 0 when it is the only
// row; the cursor returns to where it was.
int32_t TLeaveList::RowAfterDelete() {
  List_.DisableControls();
  const tolvan::TBookmark here = List_.GetBookmark();
  int32_t record = 0;
  List_.Next();
  if (List_.Eof()) {
    // Still on the last row, which is the one to go.
    List_.Prior();
    if (!List_.Bof()) record = CurrentRecord();
  } else {
    record = CurrentRecord();
  }
  List_.GotoBookmark(here);
  List_.EnableControls();
  return record;
}

std::string TLeaveList::Delete(int32_t record) {
  tolvan::TTOLVANDatabase& data = dtaTemp->dbaData;
  try {
    data.StartTransaction();
    try {
      // The text only leads to the rollback; the caller gets kUnableToDeleteText whatever the
      // cause.
      if (!FindRow(record)) throw std::runtime_error("Record has been deleted by another user");
      Table_.Delete();
      // Processing would still deduct what the row held.
      SetNeedToProcess(true);
      data.Commit(true);
    } catch (...) {
      data.Rollback();
      throw;
    }
  } catch (const std::exception&) {
    return kUnableToDeleteText;
  }
  return {};
}

}  // namespace lumen
