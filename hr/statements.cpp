/*
 * Builds the SQL texts that vary by table name, optional column or filter. The functions only join
 * strings; the caller binds the parameters a text contains and runs it. Two values are written
 * into the text itself: the employee number of a copy, through SqlQuoted, and a user's record
 * number.
 */
#include "hr/statements.h"

#include "core/texthelpers.h"
#include "schema/tabledefs.h"

namespace lumen::hrsql {

namespace {

// The status letter: "L" left, "O" omitted and not left, "A" active.
constexpr const char* kStatusColumn =
    "if(eleft is not null,'L',if(eomit and eleft is null,'O','A')) as status";

}  // namespace

std::string DeleteRow(const std::string& table) {
  return "delete from " + table + " where record=:nRecord";
}

std::string CopyEmployee(const std::string& eno) {
  std::string columns, values;
  // Walking the table definition means a column added to it is copied without a change here. Both
  // lists grow together, so each value stays under its column.
  for (const FieldDef& field : FindTableDef("empdata")->fields) {
    const std::string name(field.name);
    if (name == "record") continue;
    if (!columns.empty()) {
      columns += ", ";
      values += ", ";
    }
    columns += name;
    if (name == "eno") {
      values += SqlQuoted(eno);
    } else if (name == "brrecno") {
      values += "0";  // the copy is this office's own employee
    } else {
      values += name;
    }
  }
  return "insert into empdata (" + columns + ") select " + values +
         " from empdata where record=:nRecord";
}

std::string PageBuildSql(const std::string& workTable, bool branchFilter) {
  std::string sql = std::string(
                        "select runsum(1) as nCount, record, eno, ename, brrecno, ums, "
                        "monthlyrate, ") +
                    kStatusColumn + " into \"" + workTable + "\" from empdata ";
  // :cCode1 and :cCode2 exist in the text only with the filter, so they are bound only then.
  // coalesce turns a null branch into 0, so null and 0 both pass the first test.
  if (branchFilter) {
    sql +=
        "where coalesce(brrecno,0)<1 or brrecno in (select record from branch where code between "
        ":cCode1 and :cCode2) ";
  }
  // Either text before this ends in a space, which keeps group by apart from it.
  return sql + "group by record order by ename, nCount ";
}

std::string PageListSql(const std::string& workTable) {
  return "select * from \"" + workTable + "\" where nCount between :nCount1 and :nCount2 ";
}

std::string PageRowCount(const std::string& workTable) {
  return "select count(*) as nRows from \"" + workTable + "\"";
}

std::string PageOfEmployee(const std::string& workTable) {
  return "select nCount from \"" + workTable + "\" where eno=:cEno";
}

std::string UserBranchList(int32_t userRecord) {
  return "select brlist from mnpsmain where record=" + std::to_string(userRecord);
}

std::string AddNamedRow(const std::string& table) {
  return "insert into " + table + " (name) values (:cName) ";
}

// Only the column is upper-cased, so a :cName holding lower-case letters matches no row.
std::string RowNamed(const std::string& table) {
  return "select record from " + table + " where upper(name)=:cName and record>0 ";
}

// With a code, table branch gives "insert into branch (code,name) values (:cCode,:cName);" and
// then a select of the new number.
std::string InsertListRow(const std::string& table, bool withCode) {
  const std::string codeColumn = withCode ? "code," : "";
  const std::string codeParam = withCode ? ":cCode," : "";
  return "insert into " + table + " (" + codeColumn + "name) values (" + codeParam +
         ":cName); select lastautoinc('" + table + "') as lastrec from " + table + "; ";
}

std::string UpdateListRow(const std::string& table, bool withCode) {
  return "update " + table + " set " + (withCode ? "code=:cCode, " : "") +
         "name=:cName where record=:nRecord ";
}

// The join leaves out rows whose erecno matches no employee.
std::string LeaveListSql(bool advances) {
  return std::string(
             "select a.trantype, a.datetaken, a.daystaken, a.remarks, a.amount, b.ename, "
             "b.brrecno, b.eno, a.erecno, a.record from leaveadv a, empdata b where ") +
         (advances ? "trantype='AV'" : "trantype<>'AV'") +
         " and a.erecno=b.record order by datetaken, record ";
}

std::string DeleteLeaveRangeSql(bool advances) {
  // between takes in both end dates.
  return std::string("delete from leaveadv where (datetaken between :dDate1 and :dDate2) and ") +
         (advances ? "trantype='AV'" : "trantype<>'AV'");
}

}  // namespace lumen::hrsql
