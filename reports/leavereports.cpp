#include "reports/leavereports.h"

#include <cmath>
#include <map>

#include "core/amountwords.h"
#include "core/datehelpers.h"
#include "engine/datasets/field.h"
#include "reports/salarylists.h"

namespace lumen {

namespace {

constexpr const char* kLeaveBalanceSelect =
    "select record, eno, ename, enewicno, eoldicno, ejoin, emedical, eannual, 0.00 as mctaken, "
    "0.00 as antaken, 0.00 as uptaken from empdata where eno>=:cEno1 and eno<=:cEno2 and eleft "
    "is null and (emedical>0.00 or eannual>0.00) order by ename";

// The days of each leave type per employee in the period.
constexpr const char* kLeaveTakenInPeriod =
    "select erecno, trantype, sum(daystaken) as taken from leaveadv where datetaken between "
    ":dDate1 and :dDate2 and trantype in ('MC', 'AN', 'UP') group by erecno, trantype";

struct TTaken {
  double mc = 0, an = 0, up = 0;
};

std::string MonthOf(double date) {
  int32_t year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  char text[8];
  std::snprintf(text, sizeof text, "%04d%02d", year, month);
  return text;
}

}  // namespace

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

void FinishLeaveBalance(const TReportCriteria& c, tolvan::TTOLVANQuery& query,
                        const std::string& database, const std::string& workTable) {
  const std::string table = "\"" + workTable + "\"";
  query.SaveToTable(database, workTable);
  query.Close();
  std::map<int32_t, TTaken> taken;
  query.SetSQLText(kLeaveTakenInPeriod);
  query.ParamByName("dDate1")->SetAsDate(std::floor(c.DateFrom));
  query.ParamByName("dDate2")->SetAsDate(std::floor(c.DateTo));
  query.Open();
  for (; !query.Eof(); query.Next()) {
    TTaken& days = taken[query.FieldByName("erecno")->AsInteger()];
    const std::string type = query.FieldByName("trantype")->AsString();
    const double value = query.FieldByName("taken")->AsFloat();
    (type == "MC" ? days.mc : type == "AN" ? days.an : days.up) = value;
  }
  query.Close();
  query.SetSQLText("update " + table +
                   " set mctaken=:nMc, antaken=:nAn, uptaken=:nUp where record=:nRecord");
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
