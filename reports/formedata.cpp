/*
 * Builds the yearly figures of Form E with SQL on work tables, in three steps the caller runs in
 * turn. The main query gets its year parameter, its opened rows are checked for identity problems,
 * and then those rows are copied into the first work table. Each source is summed per employee
 * into the second table and carried back into the first before the next sum reuses the second, so
 * a sum and its update have to stay paired. Later updates overwrite columns set by earlier ones,
 * which makes the order of the sources matter. At the end the main query is reopened on a work
 * table.
 */
#include "reports/formedata.h"

#include "core/feedback.h"
#include "core/texthelpers.h"
#include "engine/datasets/field.h"

namespace lumen {

namespace {

using tolvan::TTOLVANQuery;

std::string Table(const std::string& name) { return "\"" + name + "\""; }

// Runs one statement of the gathering on "MyData".
void Exec(const std::string& sql) {
  // A query of its own for each statement leaves the caller's main query and its cursor alone.
  TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(sql);
  query.ExecSQL();
}

// Sets `column` of every row of `first` from the same column of `second`
// (0 for an employee without a row there).
void UpdateFrom(const TFormETables& t, const std::string& sets) {
  // The join needs erecno in the second table, so the selects that fill it keep that column and
  // group by it, giving one row per employee.
  Exec("update " + Table(t.First) + " a set " + sets + " from " + Table(t.First) + " a left join " +
       Table(t.Second) + " b on (a.record=b.erecno) ");
}

// The column must carry the same name in both tables, which is why the sums are given aliases such
// as pcb for pcbdeduct.
std::string SetColumn(const std::string& column) {
  return "a." + column + "=coalesce(b." + column + ",0.00)";
}

// The TP1 declaration lines of the year summed per employee into `column`
// of `second`, for the lines that `condition` picks.
void SumTp1Lines(const TFormETables& t, const std::string& year, const std::string& column,
                 const std::string& condition) {
  // The year arrives already quoted because it is compared with text: '202312' is cut to '2023'.
  // The condition is appended as it stands, so it has to start with " and".
  Exec("select b.erecno, sum(a.amt) as " + column + " into " + Table(t.Second) +
       " from tp1d a left join tp1 b on (a.tp1recno=b.record) left join taxallow c on "
       "(a.allowrecno=c.record) where b.type='tp1' and substring(b.monthyear from 1 for 4)=" +
       year + condition + " group by b.erecno");
  UpdateFrom(t, SetColumn(column));
}

// Counts by walking to the end, so the cursor must be moved back before the rows are read again.
int RowCount(TTOLVANQuery& query) {
  int rows = 0;
  for (query.First(); !query.Eof(); query.Next()) ++rows;
  return rows;
}

}  // namespace

// Leaves the query closed with its parameter set; the caller has to open it before the other two
// steps.
void PrepareFormE(const TReportCriteria& c, TTOLVANQuery& query, TRunTexts& texts) {
  texts.ReportName = "repecp8d";
  texts.Title = std::to_string(c.Year);
  query.Close();
  query.ParamByName("cYear")->SetAsString(texts.Title);
}

std::string FormEProblems(TTOLVANQuery& query) {
  std::string problems;
  auto add = [&problems](const std::string& line) {
    // The separator goes before each line but the first, so the text has no trailing line break
    // and stays empty without problems.
    problems += (problems.empty() ? "" : "\r\n") + line;
  };
  tolvan::TField* eno = query.FieldByName("eno");
  tolvan::TField* ename = query.FieldByName("ename");
  tolvan::TField* ic = query.FieldByName("enewicno");
  tolvan::TField* children = query.FieldByName("enumchild");
  tolvan::TField* marital = query.FieldByName("emstatus");
  for (query.First(); !query.Eof(); query.Next()) {
    const std::string label = "Code: " + eno->AsString() + ", Name: " + ename->AsString();
    if (ic->IsNull() || ic->AsString().empty()) add(label + " - No I/C or passport number present");
    // A null number of children counts as none, and one employee can get both lines.
    if (!children->IsNull() && children->AsInteger() > 0 && marital->AsString() == "Single")
      add(label + " - Single and children more than 0");
  }
  return problems;
}

void GatherFormE(const TReportCriteria& c, const TFormETables& t, TTOLVANQuery& main) {
  IFeedback& feedback = Feedback();
  const std::string year = std::to_string(c.Year);
  const std::string quotedYear = SqlQuoted(year);
  const std::string first = Table(t.First), second = Table(t.Second);

  feedback.ShowProgress("Extracting payroll data...");
  // Needs the main query still open, and comes first because the updates below only fill columns
  // of rows that already exist.
  main.SaveToTable(t.Folder, t.First);
  // Twelve months of basic 2750 with one comm of 1000 and one bonus of 2000 give a grossamt of
  // 36000 when the other amounts are 0.
  Exec(
      "select erecno, sum(basic+bonus+otincome+comm+ot1damt+ot2damt+ot10tamt+ot15tamt+ot20tamt+"
      "ot30tamt+foodallow+allow-fooddeduct-unpaid-otdeduct) as grossamt, sum(eeepf) as eeepf, "
      "sum(zakat) as zakat, sum(pcbdeduct) as pcb, sum(cp38) as cp38, sum(eesocso) as eesocso "
      "into " +
      second + " from payin where left(monthyear,4)=" + quotedYear + " group by erecno ");
  UpdateFrom(t, SetColumn("grossamt") + ", " + SetColumn("eeepf") + ", " + SetColumn("zakat") +
                    ", " + SetColumn("pcb") + ", " + SetColumn("cp38") + ", " +
                    SetColumn("eesocso"));

  // The benefits are kept a row per month: the year's rows add up.
  feedback.ShowProgress("Extracting BIK/VOLA data...");
  // Here the year is compared unquoted, unlike the text prefix of monthyear elsewhere.
  Exec(
      "select erecno, sum(itaxbyer) as itaxbyer, sum(housekeep+electric+partfurn+partfurn2+"
      "fullfurn+furnfitt+kitcuten+entertain+carnfuel+driver+travelfare+foodnclot+gratuity+"
      "pension+annuity+itaxbyer+returns+lossofemp) as bik, sum(amt1+amt2) as prevamt, "
      "sum(vola+residence) as vola, sum(esos) as esos, sum(taxfreeallow) as taxfreeallow, "
      "sum(tp1relief) as tp1relief, sum(tp1zakat) as tp1zakat into " +
      second + " from eaben where year=" + year + " group by erecno");
  // The tax borne by the employer becomes a yes/no flag, while its amount stays inside bik. With
  // carnfuel 500 in two months, residence 600 and vola 150, bik is 1000 and vola 750.
  UpdateFrom(t,
             "a.etaxbyer=coalesce(b.itaxbyer,0.00)>0.00, "
             "a.bik=coalesce(b.bik,0.00)+coalesce(b.prevamt,0.00), "
             "a.vola=coalesce(b.vola,0.00), " +
                 SetColumn("esos") + ", " + SetColumn("taxfreeallow") + ", " +
                 SetColumn("tp1relief") + ", " + SetColumn("tp1zakat"));

  // The TP1 lines of the year replace the reliefs of the benefits rows.
  feedback.ShowProgress("Extracting medical insurance data...");
  SumTp1Lines(t, quotedYear, "medins", " and c.code='EDUMEDINS' and a.ismedins");
  feedback.ShowProgress("Extracting TP1 zakat rebate data ...");
  SumTp1Lines(t, quotedYear, "tp1zakat", " and c.code='ZAKATREBATE'");
  feedback.ShowProgress("Extracting TP1 relief data ...");
  // Takes the codes the two sums above leave aside. The update touches every employee, so one
  // without such lines ends at 0.00 whatever the benefits rows gave.
  SumTp1Lines(t, quotedYear, "tp1relief", " and c.code<>'ZAKATREBATE' and c.code<>'EDUMEDINS'");
  feedback.ShowProgress("Extracting tax free allowances ...");
  Exec("select b.erecno, sum(a.amt) as taxfreeallow into " + second +
       " from tp1d a left join tp1 b on (a.tp1recno=b.record) where b.type='taxex' and "
       "substring(b.monthyear from 1 for 4)=" +
       quotedYear + " group by b.erecno");
  UpdateFrom(t, SetColumn("taxfreeallow"));

  // One person under several employee records (a transfer between
  // branches) becomes one row: the sums of the amounts, the children and
  // their relief of the record with the most (one family, not two), and
  // still employed while any record is, else the latest leaving date.
  main.Close();
  main.SetSQLText("select distinct ename, enewicno from " + first + " ");
  main.Open();
  const int people = RowCount(main);
  main.Close();
  main.SetSQLText("select * from " + first + " ");
  main.Open();
  // Equal counts mean no pair of name and I/C number repeats, so the first table is already the
  // result and only the cursor needs resetting.
  if (people == RowCount(main)) {
    main.First();
    return;
  }
  feedback.ShowProgress("Processing branch transfers...");
  // max skips null dates, so nTest counts the records with a leaving date for comparison with
  // nCount.
  Exec(
      "select eno, ename, eitaxno, enewicno, emstatus, etaxbyer, ejoin, max(eleft) as eleft, "
      "sum(if(eleft is null, 0, 1)) as nTest, estatus, max(econenddate) as econenddate, empcat, "
      "max(enumchild) as enumchild, max(enumchildamt) as enumchildamt, sum(grossamt) as "
      "grossamt, count(ename) as nCount, sum(bik) as bik, sum(vola) as vola, sum(esos) as esos, "
      "sum(taxfreeallow) as taxfreeallow, sum(tp1relief) as tp1relief, sum(tp1zakat) as "
      "tp1zakat, sum(eeepf) as eeepf, sum(zakat) as zakat, sum(pcb) as pcb, sum(cp38) as cp38, "
      "sum(medins) as medins, sum(eesocso) as eesocso into " +
      second + " from " + first + " group by ename, enewicno ");
  // Two records with one leaving date give 1<2 and lose the end dates; with both dated, 2<2 fails
  // and the latest stays.
  Exec("update " + second + " set eleft=null, econenddate=null where nTest<nCount ");
  main.Close();
  main.SetSQLText("select * from " + second + " order by ename ");
  main.Open();
}

}  // namespace lumen
