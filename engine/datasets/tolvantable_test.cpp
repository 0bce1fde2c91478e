/*
 * Drives TTOLVANTable through its public calls against real table files in a scratch folder, and
 * checks index order, key search, ranges, definitions, table operations and master-detail links.
 * Most tests take a table by name from the fixture, add records while it is open, then read one
 * column back as text to see both which records are visible and in what order. Settings that are
 * refused on an open dataset are made before opening, while an index or a range can change under
 * an open cursor. Errors are checked by engine code where the engine raises them and by part of
 * the message elsewhere. The later tests share one linked pair of tables, where moving in the
 * master narrows the detail.
 */
#include <gtest/gtest.h>

#include "engine/base/errorcodes.h"
#include "engine/datasets/datasource.h"
#include "engine/datasets/tablecomponent_fixture.h"
#include "engine/tables/readonlyfile_fixture.h"

namespace tolvan {
namespace {

// The records go in as E03, E01, E02, so neither index order can pass by mere order of insertion.
TEST_F(TableComponentTest, SchemaTableIsCreatedOpenedSearchedAndRanged) {
  TTOLVANTable& emp = Employees();
  EXPECT_TRUE(emp.Exists());
  emp.Open();
  AddEmployee(emp, "E03", "Siti", 12.50);
  AddEmployee(emp, "E01", "Ahmad", 30.00);
  AddEmployee(emp, "E02", "Mei Ling", 7.25);
  emp.Close();

  // By rate the order is 7.25, 12.50, 30.00, which gives E02, E03, E01. FindKey then takes its
  // value for the rate field, since a search key follows the active index.
  emp.SetIndexName("byRate");
  emp.Open();
  EXPECT_EQ(Values(emp, "eno"), (std::vector<std::string>{"E02", "E03", "E01"}));
  EXPECT_TRUE(emp.FindKey({TVariant(12.5)}));
  EXPECT_EQ(emp.FieldByName("name")->AsString(), "Siti");
  EXPECT_FALSE(emp.FindKey({TVariant(99.0)}));

  // An empty name goes back to the primary index with the table still open, so the next key is an
  // eno text and no longer a number.
  emp.SetIndexName("");
  EXPECT_TRUE(emp.FindKey({TVariant(std::string("E01"))}));
  EXPECT_EQ(emp.FieldByName("name")->AsString(), "Ahmad");

  // Both bounds belong to the range: E02 to E03 shows two of the three records, and CancelRange
  // brings E01 back.
  emp.SetRange({TVariant(std::string("E02"))}, {TVariant(std::string("E03"))});
  EXPECT_EQ(Values(emp, "eno"), (std::vector<std::string>{"E02", "E03"}));
  emp.CancelRange();
  EXPECT_EQ(Values(emp, "eno").size(), 3u);
}

// The search text has 11 characters against the 10 of eno, so no record can hold it. A failed
// search must also leave the current record where it was.
TEST_F(TableComponentTest, FindKeyWithATextLongerThanTheKeyFieldFindsNothing) {
  TTOLVANTable& emp = Employees();
  emp.Open();
  AddEmployee(emp, "E012345678", "Ahmad", 30.00);  // fills eno's 10 characters
  AddEmployee(emp, "E02", "Siti", 12.50);
  emp.First();
  // Cut to the field's size the search text would find E012345678.
  EXPECT_FALSE(emp.FindKey({TVariant(std::string("E0123456789"))}));
  EXPECT_EQ(emp.FieldByName("eno")->AsString(), "E012345678");  // not moved
  // Trailing blanks do not count as excess length: E02 followed by 20 blanks is 23 characters long
  // and still finds E02.
  EXPECT_TRUE(emp.FindKey({TVariant(std::string("E02") + std::string(20, ' '))}));
  EXPECT_EQ(emp.FieldByName("name")->AsString(), "Siti");
}

// The split is made at the last separator, and backslashes come out as forward slashes in
// DatabaseName. A name without a folder leaves the earlier DatabaseName in place, so "plain" still
// belongs to "C:/pay/".
TEST_F(TableComponentTest, TableNameWithAFolderSetsTheDatabaseName) {
  TTOLVANTable table;
  table.SetTableName("/data/pay/emp");
  EXPECT_EQ(table.DatabaseName(), "/data/pay/");
  EXPECT_EQ(table.TableName(), "emp");
  table.SetTableName("C:\\pay\\dept");
  EXPECT_EQ(table.DatabaseName(), "C:/pay/");
  EXPECT_EQ(table.TableName(), "dept");
  table.SetTableName("plain");
  EXPECT_EQ(table.DatabaseName(), "C:/pay/");
  EXPECT_EQ(table.TableName(), "plain");
}

// Index name and index field names are two views of one stored text plus a flag, so setting either
// one replaces the other.
TEST_F(TableComponentTest, IndexFieldNamesAndIndexNameShareOneText) {
  TTOLVANTable& emp = Employees();
  emp.SetIndexName("byRate");
  // Even an empty list of field names wipes "byRate", because it overwrites the shared text and
  // turns the flag to fields.
  emp.SetIndexFieldNames("");
  EXPECT_EQ(emp.IndexName(), "");
  EXPECT_EQ(emp.IndexFieldNames(), "");
  emp.SetIndexFieldNames("rate");
  EXPECT_EQ(emp.IndexName(), "");
  EXPECT_EQ(emp.IndexFieldNames(), "rate");
  // The text "rate" is resolved to an index over that field at opening, so 7.25 (E02) comes before
  // 30.00 (E01).
  emp.Open();
  AddEmployee(emp, "E01", "Ahmad", 30.00);
  AddEmployee(emp, "E02", "Mei Ling", 7.25);
  EXPECT_EQ(Values(emp, "eno"), (std::vector<std::string>{"E02", "E01"}));
  // Switching while open keeps the records and reorders them.
  emp.SetIndexName("");
  EXPECT_EQ(Values(emp, "eno"), (std::vector<std::string>{"E01", "E02"}));
  // With the table open, the name is looked up at once, so an unknown one raises its error from
  // the setter.
  EXPECT_EQ(EngineCodeOf([&] { emp.SetIndexName("nosuch"); }), TOLVAN_INVALIDINDEXNAME);
}

// An empty table name answers false instead of raising the missing name error that Open gives.
// Exists can be asked in either state, while DeleteTable is called here after closing.
TEST_F(TableComponentTest, ExistsAsksTheEngineOnlyWhenClosed) {
  TTOLVANTable& none = Table("");
  EXPECT_FALSE(none.Exists());
  TTOLVANTable& missing = Table("missing");
  EXPECT_FALSE(missing.Exists());
  TTOLVANTable& emp = Employees();
  emp.Open();
  EXPECT_TRUE(emp.Exists());
  emp.Close();
  EXPECT_TRUE(emp.Exists());
  EXPECT_EQ(emp.GetVersion(), "4.00");
  emp.DeleteTable();
  EXPECT_FALSE(emp.Exists());
}

// The definitions are given in an awkward order on purpose: field numbers 7 and 3, and the primary
// index second. CreateTable rearranges the table's own collections, so the caller sees the new
// order before any opening.
TEST_F(TableComponentTest, PrimaryDefinitionMovesFirstAndFieldsAreRenumbered) {
  TTOLVANTable& table = Table("ordered");
  table.FieldDefs().AddNumbered(7, "a", ftInteger, 0, false);
  table.FieldDefs().AddNumbered(3, "p", ftInteger, 0, true);
  table.IndexDefs().Add("byA", "a", ixUnique);
  table.IndexDefs().Add("", "p", ixPrimary);
  table.CreateTable();
  ASSERT_EQ(table.IndexDefs().Count(), 2);
  EXPECT_EQ(table.IndexDefs().Items(0)->Fields(), "p");
  EXPECT_EQ(table.IndexDefs().Items(1)->Name(), "byA");
  // Numbers are dealt out by position in the collection, not by sorting the given ones: "a" goes
  // from 7 to 1 and "p" from 3 to 2.
  EXPECT_EQ(table.FieldDefs().Items(0)->FieldNo(), 1);
  EXPECT_EQ(table.FieldDefs().Items(1)->FieldNo(), 2);

  // After opening, the same order must hold for the definitions the table itself reports, with the
  // primary index at item 0.
  table.Open();
  ASSERT_EQ(table.IndexDefs().Count(), 2);
  EXPECT_NE(table.IndexDefs().Items(0)->Options() & ixPrimary, 0u);
  EXPECT_EQ(table.IndexDefs().Items(0)->Fields(), "p");
  EXPECT_EQ(table.IndexDefs().Items(1)->Fields(), "a");
}

// One definition goes in and two come out. The table still gets a first index, over RecordID, so
// "byA" stands at item 1 instead of being promoted to primary.
TEST_F(TableComponentTest, WithoutAPrimaryDefinitionEveryDefinitionIsSecondary) {
  TTOLVANTable& table = Table("plain");
  table.FieldDefs().Add("a", ftInteger, 0, false);
  table.IndexDefs().Add("byA", "a", 0);
  table.CreateTable();
  table.Open();
  ASSERT_EQ(table.IndexDefs().Count(), 2);
  EXPECT_EQ(table.IndexDefs().Items(0)->Fields(), "RecordID");
  EXPECT_EQ(table.IndexDefs().Items(1)->Name(), "byA");
}

// A table whose cursor hides its second field, as a result column can be.
class THidingTable : public TTOLVANTable {
 protected:
  // Field numbers count from 1, so 2 is "name" in the emp table. The field is hidden before the
  // dataset receives the cursor, which is early enough for definitions and fields to be built
  // without it.
  std::unique_ptr<TDataCursor> CreateCursor() override {
    std::unique_ptr<TDataCursor> cursor = TTOLVANTable::CreateCursor();
    cursor->SetFieldHidden(2, true);
    return cursor;
  }
};

// The hidden field lies between the two visible ones. Reading the right rates shows that "rate"
// keeps its own place in the record although its definition moves up from third to second.
TEST_F(TableComponentTest, FieldTheCursorHidesGetsNoDefinitionNorField) {
  TTOLVANTable& emp = Employees();
  emp.Open();
  AddEmployee(emp, "E01", "Ahmad", 30.00);
  AddEmployee(emp, "E02", "Mei Ling", 7.25);
  emp.Close();
  THidingTable hiding;
  hiding.SetDatabaseName("PayData");
  hiding.SetTableName("emp");
  hiding.Open();
  EXPECT_EQ(hiding.FindField("name"), nullptr);
  ASSERT_EQ(hiding.FieldDefs().Count(), 2);
  EXPECT_EQ(hiding.FieldDefs().Items(0)->Name(), "eno");
  EXPECT_EQ(hiding.FieldDefs().Items(1)->Name(), "rate");
  EXPECT_EQ(Values(hiding, "eno"), (std::vector<std::string>{"E01", "E02"}));
  EXPECT_EQ(Values(hiding, "rate"), (std::vector<std::string>{"30", "7.25"}));
}

// An exclusive table cannot open while emp is in use, yet its definitions can be read, because
// that reading uses a shared cursor. Afterwards the table is closed and holds no database.
TEST_F(TableComponentTest, DefinitionsOfAClosedExclusiveTableAreReadWhileOthersUseIt) {
  TTOLVANTable& emp = Employees();
  emp.Open();
  TTOLVANTable& sole = Table("emp");
  sole.SetExclusive(true);
  sole.InitFieldDefs();
  ASSERT_EQ(sole.FieldDefs().Count(), 3);
  EXPECT_EQ(sole.FieldDefs().Items(2)->Name(), "rate");
  EXPECT_FALSE(sole.Active());
  EXPECT_EQ(sole.Database(), nullptr);
  // Opening it stays exclusive.
  EXPECT_NE(EngineCodeOf([&] { sole.Open(); }), 0);
  emp.Close();
  sole.Open();
  EXPECT_TRUE(sole.Active());
}

// The definitions are checked before anything is written, so the refusal leaves no table behind.
TEST_F(TableComponentTest, TwoPrimaryDefinitionsAreRefused) {
  TTOLVANTable& table = Table("twice");
  table.FieldDefs().Add("a", ftInteger, 0, false);
  table.IndexDefs().Add("p1", "a", ixPrimary);
  table.IndexDefs().Add("p2", "a", ixPrimary);
  EXPECT_NE(ErrorOf([&] { table.CreateTable(); }).find("Only one primary index allowed per table"),
            std::string::npos);
  EXPECT_FALSE(table.Exists());
}

// Time and size are compared together, as a rewrite with the same length would not show in the
// size. The record count then confirms that the content is still readable.
TEST_F(TableComponentTest, CreatingAnExistingTableFailsAndLeavesItsFiles) {
  TTOLVANTable& emp = Employees();
  emp.Open();
  AddEmployee(emp, "E01", "Ahmad", 30.00);
  emp.Close();
  const auto before = std::filesystem::last_write_time(Dir.Path() / "emp.dat");
  const auto size = std::filesystem::file_size(Dir.Path() / "emp.dat");
  EXPECT_EQ(EngineCodeOf([&] { emp.CreateTable(); }), TOLVAN_TABLEEXISTS);
  EXPECT_EQ(std::filesystem::last_write_time(Dir.Path() / "emp.dat"), before);
  EXPECT_EQ(std::filesystem::file_size(Dir.Path() / "emp.dat"), size);
  emp.Open();
  EXPECT_EQ(emp.RecordCount(), 1);
}

// For a BCD definition the size means the number of decimals: 2 goes into the descriptor's
// Decimals and comes back as Size 2 when the definitions are read from the open table. For a GUID
// the size stays the field's length.
TEST_F(TableComponentTest, GuidAndBcdDescriptorsFollowTheirTypes) {
  TTOLVANTable& table = Table("kinds");
  table.FieldDefs().Add("id", ftGuid, 38, false);
  table.FieldDefs().Add("rate", ftBCD, 2, false);
  table.CreateTable();
  table.Open();
  const TFieldDescriptor& id = table.Cursor()->GetFieldDesc(1);
  const TFieldDescriptor& rate = table.Cursor()->GetFieldDesc(2);
  EXPECT_EQ(id.Size, 38);
  EXPECT_EQ(rate.Decimals, 2);
  EXPECT_EQ(table.FieldDefs().Items(1)->Size(), 2);
}

TEST_F(TableComponentTest, GotoKeyMissingFiresNothingAndGotoNearestFiresAfterScroll) {
  TTOLVANTable& emp = Employees();
  emp.Open();
  AddEmployee(emp, "E01", "Ahmad", 30.00);
  AddEmployee(emp, "E03", "Siti", 12.50);
  emp.First();
  int after = 0;
  // The handler is set after First, so that move is not counted.
  emp.AfterScroll = [&](TDataSet&) { ++after; };
  EXPECT_FALSE(emp.FindKey({TVariant(std::string("E02"))}));
  EXPECT_EQ(after, 0);
  EXPECT_EQ(emp.FieldByName("eno")->AsString(), "E01");
  // E02 lies between the two keys, so the nearest search stops at the next higher one, E03, and
  // fires a single scroll event.
  emp.FindNearest({TVariant(std::string("E02"))});
  EXPECT_EQ(after, 1);
  EXPECT_EQ(emp.FieldByName("eno")->AsString(), "E03");
}

// Moving to E03 between two identical calls tells the cases apart: a range applied anew would put
// the cursor back on its first record, E02.
TEST_F(TableComponentTest, UnchangedApplyRangeDoesNotMoveTheCursor) {
  TTOLVANTable& emp = Employees();
  emp.Open();
  for (const char* eno : {"E01", "E02", "E03", "E04"}) AddEmployee(emp, eno, "x", 1.0);
  // After SetRangeStart or SetRangeEnd, assigning to a field fills that bound and does not edit
  // the current record. ApplyRange then puts both bounds to use.
  const auto range = [&] {
    emp.SetRangeStart();
    emp.FieldByName("eno")->SetAsString("E02");
    emp.SetRangeEnd();
    emp.FieldByName("eno")->SetAsString("E04");
    emp.ApplyRange();
  };
  range();
  EXPECT_EQ(emp.FieldByName("eno")->AsString(), "E02");
  emp.Next();
  ASSERT_EQ(emp.FieldByName("eno")->AsString(), "E03");
  range();
  EXPECT_EQ(emp.FieldByName("eno")->AsString(), "E03");
}

// ReadOnly is a setting of the component and not of the cursor, so closing keeps it. It blocks
// changes through CanModify and can itself be changed only while the table is closed.
TEST_F(TableComponentTest, ReadOnlyTableStaysReadOnlyAfterClosing) {
  Employees();
  TTOLVANTable& emp = Table("emp");
  emp.SetReadOnly(true);
  emp.Open();
  EXPECT_TRUE(emp.ReadOnly());
  EXPECT_FALSE(emp.CanModify());
  emp.Close();
  EXPECT_TRUE(emp.ReadOnly());
  EXPECT_NE(ErrorOf([&] {
              emp.Open();
              emp.SetReadOnly(false);
            }).find("Cannot perform this operation on an open dataset"),
            std::string::npos);
}

// Here ReadOnly is never set by the caller: opening turns it on because the files allow no
// writing, and closing does not turn it off again. Where the files cannot be made read-only, the
// condition cannot be set up and the test is skipped.
TEST_F(TableComponentTest, TableTheEngineOpensReadOnlyLeavesReadOnlySet) {
  Employees();
  TReadOnlyFile data((Dir.Path() / "emp.dat").string());
  TReadOnlyFile index((Dir.Path() / "emp.idx").string());
  if (!data.Ok() || !index.Ok()) GTEST_SKIP() << "files cannot be made read-only here";
  TTOLVANTable& emp = Table("emp");
  emp.Open();
  EXPECT_TRUE(emp.ReadOnly());
  EXPECT_FALSE(emp.CanModify());
  emp.Close();
  EXPECT_TRUE(emp.ReadOnly());
}

TEST_F(TableComponentTest, TemporaryDatabaseGoesAfterItsLastDatasetWithoutKeepConnection) {
  Employees();
  DefaultSession().SetKeepConnections(false);
  const std::string folder = Dir.Path().string();
  {
    // The folder in the table name becomes the DatabaseName. No database component has that name,
    // so opening makes a temporary one in the default session, and closing its only dataset
    // removes it while KeepConnections is off.
    TTOLVANTable emp;
    emp.SetTableName(folder + "/emp");
    emp.Open();
    ASSERT_NE(DefaultSession().FindDatabase(emp.DatabaseName()), nullptr);
    EXPECT_TRUE(DefaultSession().FindDatabase(emp.DatabaseName())->Temporary());
    emp.Close();
    EXPECT_EQ(DefaultSession().FindDatabase(emp.DatabaseName()), nullptr);
  }
  // The default session is not created by this test, so its setting is put back for whoever uses
  // it next.
  DefaultSession().SetKeepConnections(true);
}

// An empty table name is accepted when set and refused only at opening.
TEST_F(TableComponentTest, MissingTableNameAndDatabaseRulesHaveTheirTexts) {
  TTOLVANTable& table = Table("");
  EXPECT_NE(ErrorOf([&] { table.Open(); }).find("Missing table name"), std::string::npos);
  TTOLVANTable& emp = Employees();
  // A use kind holds the database without opening the table, and that alone is enough to block a
  // change of DatabaseName. It has to be released before the session name is changed below.
  emp.SetDatabaseUse(duTableOp, true);
  EXPECT_NE(ErrorOf([&] {
              emp.SetDatabaseName("Other");
            }).find("Cannot perform this operation on an open database"),
            std::string::npos);
  emp.SetDatabaseUse(duTableOp, false);
  emp.SetSessionName("NoSuchSession");
  EXPECT_NE(ErrorOf([&] { emp.Open(); }).find("Session name 'NoSuchSession' is not valid"),
            std::string::npos);
  // A failed opening must not leave the table attached to a database.
  EXPECT_EQ(emp.Database(), nullptr);
}

// Closing the database reaches the tables that use it: they become inactive and let go of their
// database pointer.
TEST_F(TableComponentTest, ClosingTheDatabaseClosesItsTables) {
  TTOLVANTable& emp = Employees();
  emp.Open();
  Database->Close();
  EXPECT_FALSE(emp.Active());
  EXPECT_EQ(emp.Database(), nullptr);
}

// A semaphore is taken through the open cursor, so a closed table gives the closed dataset error
// instead of returning false.
TEST_F(TableComponentTest, SemaphoresNeedAnOpenTable) {
  TTOLVANTable& emp = Employees();
  EXPECT_NE(ErrorOf([&] {
              emp.LockSemaphore(1);
            }).find("Cannot perform this operation on a closed dataset"),
            std::string::npos);
  emp.Open();
  EXPECT_TRUE(emp.LockSemaphore(1));
  EXPECT_TRUE(emp.UnlockSemaphore(1));
}

TEST_F(TableComponentTest, DatabaseReadBeforeItsSessionMovesToThatSession) {
  Employees();
  TTOLVANDatabase early;
  early.SetDatabaseName("Early");
  early.SetDirectory(Dir.Path().string());
  early.SetSessionName("Later");
  // No session named "Later" exists yet, so the database settles on the default one. This read
  // creates the situation under test.
  ASSERT_EQ(early.Session(), &DefaultSession());
  TTOLVANSession later;
  later.SetSessionName("Later");
  later.SetPrivateDir(Dir.Path().string());
  TTOLVANTable emp;
  emp.SetSessionName("Later");
  emp.SetDatabaseName("Early");
  emp.SetTableName("emp");
  // Opening looks for "Early" on behalf of session "Later". The database names that session too,
  // so it is moved there and used, and the session becomes active on the way.
  emp.Open();
  EXPECT_EQ(early.Session(), &later);
  EXPECT_EQ(emp.Database(), &early);
  EXPECT_TRUE(later.Active());
  emp.Close();
}

// ---- Master and detail ----

class MasterDetailTest : public TableComponentTest {
 protected:
  // E02 gets no pay lines on purpose, so that one master record has an empty detail. The pay
  // records are added before the link is made, so no master range or copied key takes part in
  // filling the table.
  void SetUp() override {
    TableComponentTest::SetUp();
    TTOLVANTable& emp = Employees();
    emp.Open();
    AddEmployee(emp, "E01", "Ahmad", 30.00);
    AddEmployee(emp, "E02", "Mei Ling", 7.25);
    AddEmployee(emp, "E03", "Siti", 12.50);
    TTOLVANTable& pay = PayIn();
    pay.Open();
    AddPay(pay, "E01", 1, 100);
    AddPay(pay, "E01", 2, 200);
    AddPay(pay, "E03", 1, 300);
    Master = &emp;
    Detail = &pay;
    Source.SetDataSet(Master);
    Detail->SetMasterFields("eno");
    Detail->SetMasterSource(&Source);
  }
  TTOLVANTable* Master = nullptr;
  TTOLVANTable* Detail = nullptr;
  TDataSource Source;
};

// The link field eno is the first part of the detail's index (eno, line), so each master record
// selects a range: two records for E01, none for E02, one for E03.
TEST_F(MasterDetailTest, DetailFollowsEveryMasterScroll) {
  Master->First();
  EXPECT_EQ(Values(*Detail, "amount"), (std::vector<std::string>{"100", "200"}));
  Master->Next();
  EXPECT_TRUE(Values(*Detail, "amount").empty());
  Master->Next();
  EXPECT_EQ(Values(*Detail, "amount"), (std::vector<std::string>{"300"}));
  Master->First();
  EXPECT_EQ(Values(*Detail, "line"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(MasterDetailTest, NewDetailRecordTakesTheMasterKey) {
  Master->Last();
  Detail->Append();
  EXPECT_EQ(Detail->FieldByName("eno")->AsString(), "E03");
  Detail->FieldByName("line")->SetAsInteger(2);
  Detail->Post();
  EXPECT_EQ(Values(*Detail, "line"), (std::vector<std::string>{"1", "2"}));
}

// A disabled source lifts the range instead of emptying the detail: the view grows from the two
// records of E01 to all three.
TEST_F(MasterDetailTest, DisablingTheMasterCancelsTheRange) {
  Master->First();
  ASSERT_EQ(Values(*Detail, "line").size(), 2u);
  Source.SetEnabled(false);
  EXPECT_EQ(Values(*Detail, "line").size(), 3u);
}

// The detail already follows the master, so this link would close a loop. It is refused before
// being stored, and MasterSource stays null.
TEST_F(MasterDetailTest, CircularMasterSourceIsRefused) {
  TDataSource detailSource;
  detailSource.SetDataSet(Detail);
  EXPECT_NE(ErrorOf([&] {
              Master->SetMasterSource(&detailSource);
            }).find("Circular data links are not allowed"),
            std::string::npos);
  EXPECT_EQ(Master->MasterSource(), nullptr);
}

TEST_F(MasterDetailTest, FindKeyOverPartOfAKeyFindsItsFirstRecord) {
  // The link is removed first, since the master's range would otherwise limit which records a
  // search can reach.
  Detail->SetMasterSource(nullptr);
  EXPECT_TRUE(Detail->FindKey({TVariant(std::string("E03"))}));
  EXPECT_EQ(Detail->FieldByName("amount")->AsString(), "300");
  EXPECT_TRUE(Detail->FindKey({TVariant(std::string("E01")), TVariant(2)}));
  EXPECT_EQ(Detail->FieldByName("amount")->AsString(), "200");
  EXPECT_FALSE(Detail->FindKey({TVariant(std::string("E02"))}));
  Detail->FindNearest({TVariant(std::string("E02"))});
  EXPECT_EQ(Detail->FieldByName("eno")->AsString(), "E03");
  // The index has two fields, so a third key value is an error and not merely a failed search.
  EXPECT_NE(ErrorOf([&] {
              Detail->FindKey({TVariant(std::string("E01")), TVariant(1), TVariant(5)});
            }),
            "");
}

// The two lists may differ in length: the master side holds the one linked field, while the detail
// side holds both fields of the index, including the unlinked "line".
TEST_F(MasterDetailTest, DetailLinkFieldsComeFromTheIndex) {
  std::vector<TField*> masterFields, detailFields;
  Detail->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0]->FieldName(), "eno");
  ASSERT_EQ(detailFields.size(), 2u);
  EXPECT_EQ(detailFields[1]->FieldName(), "line");
}

}  // namespace
}  // namespace tolvan
