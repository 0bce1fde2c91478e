// Saving a record form's row: a new row's record number comes back and the
// pending row is posted with it only after the commit; an update that meets
// no row is a row deleted elsewhere; a failure in the same transaction
// leaves the table as it was and the pending row with its values; the
// table variant puts the row back into edit with the values typed.
#include "core/recordsave.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/coredata_fixture.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {
namespace {

// Opens the data database and the race query for each test. The query's current row plays the
// form's pending row, so a test edits it first and then hands the same query to Save.
class RecordSave : public CoreDataTest {
 protected:
  void SetUp() override {
    CoreDataTest::SetUp();
    // A fatal assertion leaves only the function it fails in, so without this check the lines
    // below would go on after a failed base set-up.
    if (HasFatalFailure()) return;
    Temp->dbaData.Open();
    Qry->qryRace.Open();
  }
  // The binder keeps a pointer to the query and reads the name only when it is called, so the
  // field must be set before Save runs.
  TRecordStatement Insert() {
    tolvan::TDataSet* row = &Qry->qryRace;
    return {
        "insert into race (name) values (:cName); select lastautoinc('race') as lastrec "
        "from race; ",
        false, [row](tolvan::TTOLVANQuery& q) { BindParam(q, "cName", *row, "name"); }};
  }
};

TEST_F(RecordSave, NewRowIsPostedWithItsRecordAfterTheCommit) {
  Qry->qryRace.Append();
  Qry->qryRace.FieldByName("name")->SetAsString("Kadazan 'Dusun'");
  TRecordSave save(Temp->dbaData);
  const TSaveResult result = save.Save(Insert(), &Qry->qryRace, TPendingAfterSave::Post);
  // Stops here unless saved, because Record holds a row's number only then.
  ASSERT_EQ(result.Outcome, TSaveOutcome::Saved) << result.Error;
  // The quotes are doubled only in this literal; the name itself went in as a parameter with
  // single quotes.
  EXPECT_EQ(Value("select record from race where name='Kadazan ''Dusun'''"),
            std::to_string(result.Record));
  EXPECT_EQ(Qry->qryRace.State(), tolvan::dsBrowse);
  EXPECT_EQ(Qry->qryRace.FieldByName("record")->AsInteger(), result.Record);
  EXPECT_FALSE(Temp->dbaData.GetInTransaction());
}

TEST_F(RecordSave, FailureInTheSameTransactionWritesNothingAndKeepsTheRow) {
  const std::string rows = Value("select count(*) from race");
  Qry->qryRace.Append();
  Qry->qryRace.FieldByName("name")->SetAsString("Murut");
  TRecordSave save(Temp->dbaData);
  // The extra write throws after the insert has already run, so the unchanged count below shows
  // that the insert was rolled back and not merely skipped.
  const TSaveResult result = save.Save(Insert(), &Qry->qryRace, TPendingAfterSave::Post,
                                       [] { throw std::runtime_error("prefer is locked"); });
  EXPECT_EQ(result.Outcome, TSaveOutcome::Failed);
  EXPECT_EQ(result.Error, "prefer is locked");
  EXPECT_EQ(Value("select count(*) from race"), rows);
  EXPECT_EQ(Qry->qryRace.State(), tolvan::dsInsert);
  EXPECT_EQ(Qry->qryRace.FieldByName("name")->AsString(), "Murut");
  EXPECT_FALSE(Temp->dbaData.GetInTransaction());
}

TEST_F(RecordSave, UpdateMeetingNoRowIsARowDeletedElsewhere) {
  Qry->qryRace.First();
  Qry->qryRace.Edit();
  Qry->qryRace.FieldByName("name")->SetAsString("Renamed");
  const int32_t record = Qry->qryRace.FieldByName("record")->AsInteger();
  tolvan::TTOLVANQuery remove;
  remove.SetSessionName("Default");
  remove.SetDatabaseName("MyData");
  remove.SetSQLText("delete from race where record=" + std::to_string(record));
  // Plays the other user: the row goes from the table while the query still holds it in edit
  // state, so the update's where clause matches nothing.
  remove.ExecSQL();
  tolvan::TDataSet* row = &Qry->qryRace;
  const TRecordStatement update{"update race set name=:cName where record=:nRecord ", true,
                                [row](tolvan::TTOLVANQuery& q) {
                                  BindParam(q, "cName", *row, "name");
                                  BindParam(q, "nRecord", *row, "record");
                                }};
  bool alsoRan = false;
  TRecordSave save(Temp->dbaData);
  const TSaveResult result =
      save.Save(update, &Qry->qryRace, TPendingAfterSave::Post, [&] { alsoRan = true; });
  EXPECT_EQ(result.Outcome, TSaveOutcome::Deleted);
  // The missing row ends the save before the further write, which would otherwise belong to a row
  // that no longer exists.
  EXPECT_FALSE(alsoRan);
  EXPECT_EQ(Qry->qryRace.State(), tolvan::dsEdit);
  EXPECT_EQ(Value("select count(*) from race where name='Renamed'"), "0");
}

TEST_F(RecordSave, TablePostFailingBeforeTheCommitKeepsTheRowInEdit) {
  Mod->tblRace.Open();
  Mod->tblRace.First();
  const std::string before = Mod->tblRace.FieldByName("name")->AsString();
  Mod->tblRace.Edit();
  Mod->tblRace.FieldByName("name")->SetAsString("Bajau");
  TRecordSave save(Temp->dbaData);
  // In the table variant the extra write comes before the post, so here the row fails without
  // having been posted.
  TSaveResult result =
      save.PostTable(Mod->tblRace, [] { throw std::runtime_error("no open payroll mark"); });
  EXPECT_EQ(result.Outcome, TSaveOutcome::Failed);
  EXPECT_EQ(Mod->tblRace.State(), tolvan::dsEdit);
  EXPECT_EQ(Mod->tblRace.FieldByName("name")->AsString(), "Bajau");
  EXPECT_EQ(Value("select count(*) from race where name='Bajau'"), "0");
  // Retries without a new Edit or SetAsString: this succeeds only if the failed call left both the
  // edit state and the typed name in place.
  result = save.PostTable(Mod->tblRace);
  ASSERT_EQ(result.Outcome, TSaveOutcome::Saved) << result.Error;
  EXPECT_EQ(Value("select count(*) from race where name='Bajau'"), "1");
  // The old name goes into the statement as plain text, so it must hold no quote, and no other row
  // may carry it.
  EXPECT_EQ(Value("select count(*) from race where name='" + before + "'"), "0");
  Mod->tblRace.Close();
}

}  // namespace
}  // namespace lumen
