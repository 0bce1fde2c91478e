/*
 * Supplies the rows of two leave reports in two stages. The Prepare functions set the title, the
 * SQL and its parameters but leave the query closed. Once it has been opened, the matching Finish
 * function saves the rows to a work table, completes that copy and leaves the same query open on
 * the sorted result. The balance report is completed by updating each employee's row, the
 * individual report by inserting entitlement rows. One query object runs all the statements, so
 * each new text follows a Close and sets its own parameters.
 */
#include "reports/leavereports.h"

#include <cmath>
#include <map>
#include <utility>

#include "core/amountwords.h"
#include "core/datehelpers.h"
#include "engine/datasets/field.h"
#include "reports/salarylists.h"

namespace lumen {

namespace {

// The three 0.00 columns exist so that the saved work table has places for FinishLeaveBalance to
// fill; record is the key it finds the rows by.
constexpr const char* kLeaveBalanceSelect =
    "select record, eno, ename, enewicno, eoldicno, ejoin, emedical, eannual, 0.00 as mctaken, "
    "0.00 as antaken, 0.00 as uptaken from empdata where eno>=:cEno1 and eno<=:cEno2 and eleft "
    "is null and (emedical>0.00 or eannual>0.00) order by ename";

// The days of each leave type per employee in the period.
constexpr const char* kLeaveTakenInPeriod =
    "select erecno, trantype, sum(daystaken) as taken from leaveadv where datetaken between "
    ":dDate1 and :dDate2 and trantype in ('MC', 'AN', 'UP') group by erecno, trantype";

// Days are negated so that they count down from the entitlement. 'Taken' is padded to eight
// characters, the length of 'Entitled', which FinishLeaveReport later writes into the same column.
// A null remark prints as 'Taken'.
constexpr const char* kLeaveReportSelect =
    "select b.eno, b.ename, b.ejoin, b.emedical, b.eannual, a.trantype, a.datetaken, "
    "-a.daystaken as daystaken, 'Taken   ' as desc, a.forincome, "
    "coalesce(left(remarks,50),cast('Taken' as char(50))) as remarks from leaveadv a, empdata b "
    "where a.trantype<>'AV' and a.erecno=b.record and (b.eno>=:cEno1 and b.eno<=:cEno2) and "
    "b.eleft is null and (a.datetaken between :dDate1 and :dDate2) order by "
    "b.eno,a.trantype,a.datetaken";

// The zero defaults matter: an employee with medical leave only still gets 0 written for the other
// two types.
struct TTaken {
  double mc = 0, an = 0, up = 0;
};

std::string MonthOf(double date) {
  int32_t year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  // Six digits and the terminator need seven characters; March 2024 gives "202403".
  char text[8];
  std::snprintf(text, sizeof text, "%04d%02d", year, month);
  return text;
}

}  // namespace

// Only the year is taken from DateFrom and the month is always written as January, so the title is
// right only for periods that start in January.
std::string LeavePeriodTitle(const TReportCriteria& c) {
  int32_t year = 0, month = 0, day = 0;
  DecodeDate(c.DateFrom, year, month, day);
  return "- January " + std::to_string(year) + " To " + YearMonthName(MonthOf(c.DateTo)) +
         ", Employee Numbers From " + TitleNumber(c.StartNumber, "Beginning") + " To " +
         TitleNumber(c.EndNumber, "End");
}

void PrepareLeaveBalance(const TReportCriteria& c, tolvan::TTOLVANQuery& query, TRunTexts& texts) {
  texts.ReportName = "repleavebal";
  texts.Title = LeavePeriodTitle(c);
  query.Close();
  query.SetSQLText(kLeaveBalanceSelect);
  SetEmployeeRange(query, c);
}

void PrepareLeaveReport(const TReportCriteria& c, tolvan::TTOLVANQuery& query, TRunTexts& texts) {
  texts.ReportName = "repleaverep";
  texts.Title = LeavePeriodTitle(c);
  query.Close();
  query.SetSQLText(kLeaveReportSelect);
  SetEmployeeRange(query, c);
  // Floor drops the time of day, so both bounds are plain dates.
  query.ParamByName("dDate1")->SetAsDate(std::floor(c.DateFrom));
  query.ParamByName("dDate2")->SetAsDate(std::floor(c.DateTo));
}

void FinishLeaveReport(const TReportCriteria& c, tolvan::TTOLVANQuery& query,
                       const std::string& database, const std::string& workTable) {
  const std::string table = "\"" + workTable + "\"";
  query.SaveToTable(database, workTable);
  // Unpaid leave has no entitlement and so no pair here; its running sum starts from zero and goes
  // negative. With 12 annual days and 2 and 3.5 taken, the AN rows are 12, -2 and -3.5, which
  // leaves 6.5.
  for (const auto& [type, field] : {std::pair{"AN", "eannual"}, std::pair{"MC", "emedical"}}) {
    query.Close();
    // The day is the program's own constant, never typed: a parameter
    // cannot stand in a select list.
    query.SetSQLText("insert into " + table +
                     " (eno, ename, ejoin, trantype, datetaken, desc, daystaken) select eno, "
                     "ename, ejoin, '" +
                     type + "', cast('" + DateToSqlDate(std::floor(c.DateFrom)) +
                     "' as date), 'Entitled', " + field +
                     " from empdata where (eno>=:cEno1 and eno<=:cEno2) and " + field +
                     ">0.00 and eleft is null");
    SetEmployeeRange(query, c);
    query.ExecSQL();
  }
  query.Close();
  // "Entitled" sorts before "Taken": the entitlement opens its day.
  query.SetSQLText("select * from " + table + " order by eno, trantype, datetaken, desc");
  query.Open();
}

void FinishLeaveBalance(const TReportCriteria& c, tolvan::TTOLVANQuery& query,
                        const std::string& database, const std::string& workTable) {
  const std::string table = "\"" + workTable + "\"";
  query.SaveToTable(database, workTable);
  query.Close();
  // The totals are gathered in memory first, because the same query object is needed for the
  // updates and has to be closed for them.
  std::map<int32_t, TTaken> taken;
  query.SetSQLText(kLeaveTakenInPeriod);
  query.ParamByName("dDate1")->SetAsDate(std::floor(c.DateFrom));
  query.ParamByName("dDate2")->SetAsDate(std::floor(c.DateTo));
  query.Open();
  for (; !query.Eof(); query.Next()) {
    // The first row of an employee creates a zeroed entry and later types add to it. The SQL
    // groups by employee and type, so each value is assigned once; it lets through three types
    // only, which makes the last branch UP.
    TTaken& days = taken[query.FieldByName("erecno")->AsInteger()];
    const std::string type = query.FieldByName("trantype")->AsString();
    const double value = query.FieldByName("taken")->AsFloat();
    (type == "MC" ? days.mc : type == "AN" ? days.an : days.up) = value;
  }
  query.Close();
  query.SetSQLText("update " + table +
                   " set mctaken=:nMc, antaken=:nAn, uptaken=:nUp where record=:nRecord");
  // The totals cover every employee with leave in the period, also those outside the report. Their
  // updates match no row of the work table and change nothing.
  for (const auto& [record, days] : taken) {
    query.ParamByName("nMc")->SetAsFloat(days.mc);
    query.ParamByName("nAn")->SetAsFloat(days.an);
    query.ParamByName("nUp")->SetAsFloat(days.up);
    query.ParamByName("nRecord")->SetAsInteger(record);
    query.ExecSQL();
  }
  query.Close();
  query.SetSQLText("select * from " + table + " order by ename");
  query.Open();
}

}  // namespace lumen
