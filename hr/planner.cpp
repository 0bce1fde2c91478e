/*
 * Lists and writes planner rows, turning each range of dates into whole days before it reaches the
 * SQL. Listing runs a plain query. Saving or deleting one item hands a statement and its parameter
 * binder to TRecordSave, while the range delete runs its own transaction and reports how many rows
 * went. The free functions supply wording and a confirmation number, and touch no database.
 */
#include "hr/planner.h"

#include <cmath>

#include "core/payrecord.h"
#include "core/texthelpers.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvanparams.h"
#include "hr/claimrules.h"
#include "hr/statements.h"

namespace lumen {

using namespace tolvan;

namespace {

// The bounds of the days `from` to `to`: from the first day's start up to
// the start of the day after the last.
void BindDays(TTOLVANQuery& query, TDateTime from, TDateTime to) {
  query.ParamByName("dFrom")->SetAsDateTime(std::floor(from));
  // A TDateTime counts days, so adding 1 gives the next midnight. For 5 to 6 March the bounds are
  // 5 March 00:00 and 7 March 00:00, and the statements' strict < still takes an item starting at
  // 23:59 on the 6th.
  query.ParamByName("dTo")->SetAsDateTime(std::floor(to) + 1);
}

bool Blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

std::vector<TPlannerItem> TPlannerStore::List(TDateTime from, TDateTime to) {
  THrQuery query(Database_, hrsql::kPlannerItems);
  BindDays(query, from, to);
  query.Open();
  std::vector<TPlannerItem> items;
  for (; !query.Eof(); query.Next()) {
    TPlannerItem item;
    item.Record = query.FieldByName("record")->AsInteger();
    item.Start = query.FieldByName("starttime")->AsDateTime();
    item.End = query.FieldByName("endtime")->AsDateTime();
    item.Subject = query.FieldByName("subject")->AsString();
    item.Notes = query.FieldByName("notes")->AsString();
    item.User = query.FieldByName("userrecno")->AsInteger();
    item.Ph = query.FieldByName("ph")->AsBoolean();
    item.Colour = query.FieldByName("colour")->AsInteger();
    items.push_back(std::move(item));
  }
  query.Close();
  return items;
}

TSaveResult TPlannerStore::Save(const TPlannerItem& item) {
  TRecordStatement statement;
  const bool adding = item.Record <= 0;
  statement.Sql = adding ? hrsql::kInsertPlannerItem : hrsql::kUpdatePlannerItem;
  statement.IsUpdate = !adding;
  // The binder holds references to item and adding, so it must run before this method returns.
  statement.Bind = [&](TTOLVANQuery& query) {
    query.ParamByName("dStarttime")->SetAsDateTime(item.Start);
    query.ParamByName("dEndtime")->SetAsDateTime(item.End);
    query.ParamByName("cSubject")->SetAsString(item.Subject);
    // Spaces or line breaks alone count as blank; the caller's item keeps its own notes.
    query.ParamByName("cNotes")->SetAsMemo(Blank(item.Notes) ? item.Subject : item.Notes);
    query.ParamByName("nUserrecno")->SetAsInteger(item.User);
    query.ParamByName("lPh")->SetAsBoolean(item.Ph);
    query.ParamByName("nColour")->SetAsInteger(item.Colour);
    if (!adding) query.ParamByName("nRecord")->SetAsInteger(item.Record);
  };
  TSaveResult result = TRecordSave(Database_).Save(statement, nullptr, TPendingAfterSave::Post);
  // The update statement selects no lastrec, so the number is filled in from the item.
  if (!adding && result.Outcome == TSaveOutcome::Saved) result.Record = item.Record;
  return result;
}

TSaveResult TPlannerStore::Delete(int32_t record) {
  TRecordStatement statement;
  statement.Sql = hrsql::kDeletePlannerItem;
  // Like an update, this acts on a stored row; a record already gone comes back as
  // TSaveOutcome::Deleted, as the tests expect.
  statement.IsUpdate = true;
  statement.Bind = [=](TTOLVANQuery& query) { query.ParamByName("nRecord")->SetAsInteger(record); };
  return TRecordSave(Database_).Save(statement, nullptr, TPendingAfterSave::Post);
}

TPlannerRangeResult TPlannerStore::DeleteRange(TDateTime from, TDateTime to, bool withHolidays) {
  TPlannerRangeResult result;
  THrQuery query(Database_,
                 withHolidays ? hrsql::kDeletePlannerRange : hrsql::kDeletePlannerRangeKeepPh);
  BindDays(query, from, to);
  try {
    Database_.StartTransaction();
    query.ExecSQL();
    result.Deleted = static_cast<int32_t>(query.RowsAffected());
    Database_.Commit(true);
    // Set only after the commit returns, so a failed commit leaves Done false.
    result.Done = true;
  } catch (const std::exception& error) {
    // The count may already be set when the commit throws, so it is cleared to agree with Done.
    result.Deleted = 0;
    result.Error = error.what();
    try {
      // If starting the transaction is what failed, there is none to roll back.
      if (Database_.GetInTransaction()) Database_.Rollback();
    } catch (const std::exception&) {
      // The first failure is the one reported.
    }
  }
  return result;
}

// startLeft only picks the wording; the comparison is the same for either date.
std::string PlannerDateRefusal(bool startLeft, TDateTime start, TDateTime end) {
  if (std::floor(end) >= std::floor(start)) return "";
  return startLeft ? "Starting time must be earlier than or equal to the ending time"
                   : "Ending time must be later than or equal to the starting time";
}

std::string PlannerCaption(TDateTime from, TDateTime to) {
  return std::string("Manage Planner Items For ") +
         (std::floor(from) == std::floor(to) ? ShortDateText(from) : "Multiple Dates");
}

std::string PlannerDeletedText(int32_t count) {
  return std::to_string(count) + " planner item" + (count == 1 ? "" : "s") + " deleted";
}

std::string PlannerConfirmationNumber(IEnvironment& environment) {
  // The padding keeps small draws at six digits: 7 becomes 000007.
  return ZeroPad(environment.Random(999999), 6);
}

}  // namespace lumen
