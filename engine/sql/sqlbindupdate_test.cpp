#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/dateutils.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tablecomponent_fixture.h"
#include "engine/sql/tolvanquery.h"

namespace tolvan {
namespace {

class BoundValuesTest : public TableComponentTest {
 protected:
  void SetUp() override {
    TableComponentTest::SetUp();
    TTOLVANTable& paid = Table("paid");
    paid.FieldDefs().Add("eno", ftString, 10, true);
    paid.FieldDefs().Add("day", ftDate, 0, false);
    paid.FieldDefs().Add("n", ftInteger, 0, false);
    paid.CreateTable();
  }

  static double Day(int year, int month, int day) {
    double value = 0;
    EXPECT_TRUE(TryEncodeDate(year, month, day, value));
    return value;
  }

  // "eno day n" of every row, by eno.
  std::vector<std::string> Rows() {
    TTOLVANQuery select;
    select.SetDatabaseName("PayData");
    select.SetSQLText("SELECT eno, day, n FROM paid ORDER BY eno");
    select.Open();
    std::vector<std::string> rows;
    for (; !select.Eof(); select.Next()) {
      const TField& day = *select.FieldByName("day");
      rows.push_back(select.FieldByName("eno")->AsString() + " " +
                     (day.IsNull() ? std::string("NULL")
                                   : std::to_string(static_cast<int>(day.AsDateTime()))) +
                     " " + select.FieldByName("n")->AsString());
    }
    return rows;
  }
};

// One prepared INSERT run again and again: each run's values are checked
// against their columns as bound that run. A text for a date column is read
// as a date at every run (and refused when it is none), a value of a type
// its column does not take is refused after runs that were taken, and a
// refused run leaves the next one working.
TEST_F(BoundValuesTest, EachRunChecksTheTypesItsValuesHaveThen) {
  TTOLVANQuery insert;
  insert.SetDatabaseName("PayData");
  insert.SetSQLText("INSERT INTO paid (eno, day, n) VALUES (:e, :d, :n)");
  insert.Prepare();
  TTOLVANParam* e = insert.ParamByName("e");
  TTOLVANParam* d = insert.ParamByName("d");
  TTOLVANParam* n = insert.ParamByName("n");
  struct TRun {
    const char* Eno;
    const char* DayText;  // null: the date value of `Day`
    double Day;
    const char* NText;  // null: the integer `N`
    int32_t N;
    bool Refused;
  };
  const double jan31 = Day(2024, 1, 31);
  const double feb29 = Day(2024, 2, 29);
  const std::vector<TRun> runs = {
      {"R1", "2024-01-31", 0, nullptr, 1, false}, {"R2", "2024-02-29", 0, nullptr, 2, false},
      {"R3", nullptr, jan31, nullptr, 3, false},  {"R4", nullptr, feb29, nullptr, 4, false},
      {"X1", "2024-02-30", 0, nullptr, 5, true},  {"X2", nullptr, jan31, "5", 0, true},
      {"R5", "2024-02-29", 0, nullptr, 6, false}, {"R6", nullptr, feb29, nullptr, 7, false},
  };
  for (const TRun& run : runs) {
    e->SetAsString(run.Eno);
    if (run.DayText)
      d->SetAsString(run.DayText);
    else
      d->SetAsDate(run.Day);
    if (run.NText)
      n->SetAsString(run.NText);
    else
      n->SetAsInteger(run.N);
    bool refused = false;
    try {
      insert.ExecSQL();
    } catch (const std::exception&) {
      refused = true;
    }
    EXPECT_EQ(refused, run.Refused) << run.Eno;
  }
  insert.UnPrepare();
  const std::string a = std::to_string(static_cast<int>(jan31));
  const std::string b = std::to_string(static_cast<int>(feb29));
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{"R1 " + a + " 1", "R2 " + b + " 2", "R3 " + a + " 3",
                                      "R4 " + b + " 4", "R5 " + b + " 6", "R6 " + b + " 7"}));
}

// A prepared UPDATE whose values read bound parameters: a value computed
// from one ("n + :k") and a bare one (":d") are checked as bound at each
// run, also after runs with other types were taken, and a refused run
// changes no row.
TEST_F(BoundValuesTest, EachUpdateRunChecksItsValuesAsBoundThen) {
  TTOLVANQuery insert;
  insert.SetDatabaseName("PayData");
  insert.SetSQLText("INSERT INTO paid (eno, n) VALUES ('R1', 1)");
  insert.ExecSQL();
  insert.SetSQLText("INSERT INTO paid (eno, n) VALUES ('R2', 2)");
  insert.ExecSQL();
  TTOLVANQuery update;
  update.SetDatabaseName("PayData");
  update.SetSQLText("UPDATE paid SET n = n + :k, day = :d WHERE eno = :e");
  update.Prepare();
  TTOLVANParam* k = update.ParamByName("k");
  TTOLVANParam* d = update.ParamByName("d");
  TTOLVANParam* e = update.ParamByName("e");
  struct TRun {
    const char* Eno;
    const char* KText;  // null: the integer `K`
    int32_t K;
    const char* DayText;  // null: the date value of `Day`
    double Day;
    bool Refused;
  };
  const double jan31 = Day(2024, 1, 31);
  const double feb29 = Day(2024, 2, 29);
  const std::vector<TRun> runs = {
      {"R1", nullptr, 1, nullptr, jan31, false},  {"R1", "1", 0, nullptr, jan31, true},
      {"R1", nullptr, 2, "2024-02-29", 0, false}, {"R1", nullptr, 5, "2024-13-01", 0, true},
      {"R2", nullptr, 4, nullptr, feb29, false},  {"R2", "4", 0, "2024-01-31", 0, true},
      {"R2", nullptr, 10, nullptr, jan31, false},
  };
  for (const TRun& run : runs) {
    e->SetAsString(run.Eno);
    if (run.KText)
      k->SetAsString(run.KText);
    else
      k->SetAsInteger(run.K);
    if (run.DayText)
      d->SetAsString(run.DayText);
    else
      d->SetAsDate(run.Day);
    bool refused = false;
    try {
      update.ExecSQL();
    } catch (const std::exception&) {
      refused = true;
    }
    EXPECT_EQ(refused, run.Refused) << run.Eno << " " << run.K;
  }
  update.UnPrepare();
  const std::string a = std::to_string(static_cast<int>(jan31));
  const std::string b = std::to_string(static_cast<int>(feb29));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"R1 " + b + " 4", "R2 " + a + " 16"}));
}

}  // namespace
}  // namespace tolvan
