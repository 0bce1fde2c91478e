// Removing pay records: one record or every open record, each with its
// other-income lines in one transaction; a record gone meanwhile, archived
// months left alone, and a failure that removes nothing.
#include "payroll/payremoval.h"

#include <gtest/gtest.h>

#include "core/payfolder_fixture.h"

namespace lumen {
namespace {

// Each test starts from three records of employee 1, two open in 202403 and one archived in
// 202402, with two lines apiece: six lines in all. The expected counts below are worked out from
// these.
class PayRemovalTest : public PayFolderTest {
 protected:
  void SetUp() override {
    PayFolderTest::SetUp();
    MakeTables({"payin", "payin2", "eaben"});
    Payin.SetSessionName("Default");
    Payin.SetDatabaseName("MyData");
    Payin.SetTableName("payin");
    OpenA = Row("202403", false);
    OpenB = Row("202403", false);
    Archived = Row("202402", true);
    // Opened after the rows are inserted, since TPayRemoval expects an open cursor on payin.
    Payin.Open();
  }
  void TearDown() override {
    // The cursor is closed before the base fixture takes down what it set up.
    Payin.Close();
    PayFolderTest::TearDown();
  }
  // A pay record with two lines; answers its record number.
  int32_t Row(const std::string& month, bool archived) {
    Sql("INSERT INTO payin (monthyear, erecno, monthend) VALUES ('" + month + "', 1, " +
        (archived ? "TRUE" : "FALSE") + ")");
    // The insert leaves the record number to the table, so the highest one is read back as that of
    // the new row.
    const std::string record = Value("SELECT max(record) FROM payin");
    for (const char* amount : {"10", "20"})
      Sql("INSERT INTO payin2 (payinrecno, increcno, amt) VALUES (" + record + ", 1, " + amount +
          ")");
    return std::stoi(record);
  }
  std::string Lines(int32_t record) {
    return Value("SELECT count(*) FROM payin2 WHERE payinrecno=" + std::to_string(record));
  }
  std::string Records() { return Value("SELECT count(*) FROM payin"); }

  tolvan::TTOLVANTable Payin;
  int32_t OpenA = 0, OpenB = 0, Archived = 0;
};

TEST_F(PayRemovalTest, DeleteTakesTheRecordWithItsLinesOnly) {
  TPayRemoval removal(Data, Payin);
  const TRemoveResult result = removal.DeleteRecord(OpenA);
  ASSERT_EQ(result.Outcome, TRemoveOutcome::Removed) << result.Error;
  // Three records less the one deleted.
  EXPECT_EQ(Records(), "2");
  EXPECT_EQ(Lines(OpenA), "0");
  EXPECT_EQ(Lines(OpenB), "2");
  EXPECT_EQ(Lines(Archived), "2");
}

TEST_F(PayRemovalTest, ARecordDeletedElsewhereIsReportedAndNothingRemoved) {
  // Deletes the record behind the removal's back, as another user would, and leaves its two lines
  // orphaned.
  Sql("DELETE FROM payin WHERE record=" + std::to_string(OpenA));
  TPayRemoval removal(Data, Payin);
  EXPECT_EQ(removal.DeleteRecord(OpenA).Outcome, TRemoveOutcome::Gone);
  // Its orphaned lines stay as they were: the rollback covers them too.
  EXPECT_EQ(Lines(OpenA), "2");
  EXPECT_EQ(Records(), "2");
}

TEST_F(PayRemovalTest, RemoveAllLeavesTheArchivedMonthsAlone) {
  TPayRemoval removal(Data, Payin);
  const TRemoveResult result = removal.RemoveAllOpen();
  ASSERT_EQ(result.Outcome, TRemoveOutcome::Removed) << result.Error;
  // Rows counts the two open records, not their four lines.
  EXPECT_EQ(result.Rows, 2);
  EXPECT_EQ(Records(), "1");
  // Six lines less the four of the open records.
  EXPECT_EQ(Value("SELECT count(*) FROM payin2"), "2");
  EXPECT_EQ(Lines(Archived), "2");
}

TEST_F(PayRemovalTest, AFailureAfterTheRecordIsGoneRemovesNothing) {
  // The lines cannot be deleted: the record's delete is rolled back.
  Sql("DROP TABLE payin2");
  TPayRemoval removal(Data, Payin);
  const TRemoveResult result = removal.DeleteRecord(OpenA);
  EXPECT_EQ(result.Outcome, TRemoveOutcome::Failed);
  EXPECT_FALSE(result.Error.empty());
  // DeleteRecord fails in its callback, after its first delete has run; RemoveAllOpen already
  // fails in its first statement, because it starts with the lines. Both paths must leave all
  // three records.
  EXPECT_EQ(removal.RemoveAllOpen().Outcome, TRemoveOutcome::Failed);
  EXPECT_EQ(Records(), "3");
}

TEST_F(PayRemovalTest, RemoveArchivedTakesOneEmployeesArchivedRecordsWithTheirLines) {
  const int32_t earlier = Row("202401", true);
  // Row always inserts for employee 1, so the extra archived record is moved to employee 2 to show
  // that the removal is limited to one employee.
  Sql("UPDATE payin SET erecno=2 WHERE record=" + std::to_string(earlier));
  TPayRemoval removal(Data, Payin);
  const TRemoveResult result = removal.RemoveArchived(1);
  EXPECT_EQ(result.Outcome, TRemoveOutcome::Removed);
  EXPECT_EQ(result.Rows, 1);
  // Four records less one: the two open ones and employee 2's archived one remain.
  EXPECT_EQ(Records(), "3");
  EXPECT_EQ(Lines(Archived), "0");
  EXPECT_EQ(Lines(earlier), "2");  // another employee's
  EXPECT_EQ(Lines(OpenA), "2");    // the open payroll's
  // A second run finds nothing left to delete and reports 0 rows.
  EXPECT_EQ(removal.RemoveArchived(1).Rows, 0);
}

TEST_F(PayRemovalTest, RemoveArchivedFailingRemovesNothing) {
  Sql("DROP TABLE payin2");
  TPayRemoval removal(Data, Payin);
  // The lines are deleted first here too, so the missing table stops the removal before any record
  // is touched.
  EXPECT_EQ(removal.RemoveArchived(1).Outcome, TRemoveOutcome::Failed);
  EXPECT_EQ(Records(), "3");
}

TEST_F(PayRemovalTest, BenefitsInKindOfTheMonthKeepTheRecord) {
  Sql("INSERT INTO eaben (erecno, monthyear) VALUES (1, '202402')");
  TPayRemoval removal(Data, Payin);
  // Employee and month must both match: the same employee in another month, or another employee in
  // the same month, finds nothing.
  EXPECT_TRUE(removal.HasBenefitsInKind(1, "202402"));
  EXPECT_FALSE(removal.HasBenefitsInKind(1, "202403"));
  EXPECT_FALSE(removal.HasBenefitsInKind(2, "202402"));
}

}  // namespace
}  // namespace lumen
