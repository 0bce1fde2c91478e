/*
 * Runs the import on real files. The fixture copies the empty company folder to a scratch folder,
 * opens the copy as the database "BranchMake", fills it as a branch and packs it into an archive,
 * which is then imported into "MyData". The tests check the result by SQL: single rows and links
 * after a merge, and row counts of the touched tables where a repeated, refused or failed import
 * must leave them the same.
 */
#include "admin/branchimport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "admin/admin_fixture.h"
#include "admin/dataarchive.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/storage/filefaults.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using TValues = std::vector<std::pair<std::string, std::string>>;

class BranchImportTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this test
    // the copying would go on with a fixture that is not ready.
    if (HasFatalFailure()) return;
    // The process number keeps test runs going on at the same time apart; what an earlier run with
    // the same number left is removed first.
    Scratch = fs::path(Folder).parent_path() / ("branch" + std::to_string(::getpid()));
    fs::remove_all(Scratch);
    fs::create_directories(Scratch / "data");
    // The session lets go of its connections before the table files are copied from under it.
    tolvan::DefaultSession().DropConnections();
    for (const std::string& name : TDataArchive::MembersOf(Folder)) {
      fs::copy_file(fs::path(Folder) / name, Scratch / "data" / name);
    }
    Branch.SetSessionName("Default");
    Branch.SetDatabaseName("BranchMake");
    Branch.SetDirectory((Scratch / "data").string());
    Branch.SetKeepTablesOpen(false);
    Branch.Open();
  }
  void TearDown() override {
    Branch.Close();
    fs::remove_all(Scratch);
    AdminTest::TearDown();
  }
  int32_t AddBranchRow(const std::string& table, const TValues& values) {
    return AddRow(table, values, "BranchMake");
  }
  // A branch of two employees, one with two pay rows, a branch race, a
  // claim type of the branch's own with an entitlement and a claim, and a
  // super user; written into the archive.
  std::string MakeBranch(const std::string& prefix = "E") {
    // AddRow answers record numbers but takes its values as text, so each link is converted before
    // it is used in a later row.
    const std::string race = std::to_string(AddBranchRow("race", {{"name", "BRANCHRACE"}}));
    const std::string e1 =
        std::to_string(AddBranchRow("empdata", {{"eno", prefix + "1"}, {"eracerecno", race}}));
    AddBranchRow("empdata", {{"eno", prefix + "2"}});
    AddBranchRow("payin", {{"erecno", e1}});
    AddBranchRow("payin", {{"erecno", e1}});
    AddBranchRow("payin", {{"erecno", "999"}});  // no such employee: left out
    const std::string type =
        std::to_string(AddBranchRow("clmtype", {{"code", "BR1"}, {"name", "Branch claim"}}));
    AddBranchRow("clmtype2", {{"clmrecno", type}, {"erecno", e1}});
    const std::string boss = std::to_string(
        AddBranchRow("mnpsmain", {{"name", "BOSS"}, {"superuser", "True"}, {"modules", "_1_"}}));
    AddBranchRow("claim", {{"clmrecno", type}, {"erecno", e1}, {"approverecno", boss}});
    // The branch database is closed and its connections dropped before the archive reads the
    // files, so the rows just added are in them.
    Branch.Close();
    tolvan::DefaultSession().DropConnections();
    const std::string archive = (Scratch / "LMNWGEXP.ZIP").string();
    const std::string data = (Scratch / "data").string();
    TDataArchive().Write(data, TDataArchive::MembersOf(data), archive);
    return archive;
  }
  int Import(const std::string& archive) {
    tolvan::DefaultSession().DropConnections();
    return TBranchImport().Run(archive);
  }
  // `from` may carry a condition: "empdata where brrecno=1" counts the employees of branch 1.
  std::string Count(const std::string& from) { return Value("select count(*) from " + from); }
  // The main office's rows of the tables an import touches.
  std::vector<std::string> Counts() {
    std::vector<std::string> counts;
    for (const char* t : {"empdata", "payin", "race", "clmtype", "clmtype2", "claim", "mnpsmain"}) {
      counts.push_back(Count(t));
    }
    return counts;
  }

  fs::path Scratch;
  tolvan::TTOLVANDatabase Branch;
};

TEST_F(BranchImportTest, MergesTheBranchAndRelinksItsRows) {
  // Added after SetUp made the copy, so M1 exists only in the main office and must come through
  // the import with branch number 0.
  AddRow("empdata", {{"eno", "M1"}});
  const std::string archive = MakeBranch();
  EXPECT_EQ(Import(archive), 1);
  EXPECT_EQ(Count("empdata where brrecno=1"), "2");
  EXPECT_EQ(Count("empdata where eno='M1' and brrecno=0"), "1");
  const std::string e1 = Value("select record from empdata where eno='E1'");
  // The branch has three pay rows, but the one for employee 999 has no owner and is dropped, which
  // leaves 2.
  EXPECT_EQ(Count("payin where erecno=" + e1), "2");
  // Compares the link with the main office's own record number for the race, which shows that it
  // was translated by name.
  EXPECT_EQ(Value("select eracerecno from empdata where eno='E1'"),
            Value("select record from race where name='BRANCHRACE'"));
  const std::string type = Value("select record from clmtype where code='BR1'");
  ASSERT_FALSE(type.empty());
  EXPECT_EQ(Count("clmtype2 where clmrecno=" + type + " and erecno=" + e1), "1");
  EXPECT_EQ(Count("claim where clmrecno=" + type + " and erecno=" + e1), "1");
  // BOSS is a superuser with modules "_1_" in the branch but must arrive without either.
  EXPECT_EQ(Value("select superuser from mnpsmain where name='BOSS'"), "False");
  EXPECT_EQ(Value("select modules from mnpsmain where name='BOSS'"), "_");
  EXPECT_EQ(Value("select approverecno from claim where erecno=" + e1),
            Value("select record from mnpsmain where name='BOSS'"));
}

TEST_F(BranchImportTest, ImportingTwiceGivesWhatImportingOnceGives) {
  const std::string archive = MakeBranch();
  Import(archive);
  const std::vector<std::string> once = Counts();
  // The second run deletes the two employees of branch 1 with their rows before adding them again,
  // and finds the race, claim type and user by their keys, so no count grows.
  Import(archive);
  EXPECT_EQ(Counts(), once);
}

TEST_F(BranchImportTest, AnOwnEmployeeCodeRefusesTheImportAndChangesNothing) {
  // E2 is also a code of the branch, and here it belongs to no branch, so the import must stop
  // before its transaction.
  AddRow("empdata", {{"eno", "E2"}});
  const std::string archive = MakeBranch();
  const std::vector<std::string> before = Counts();
  EXPECT_THROW(Import(archive), EImportRefused);
  EXPECT_EQ(Counts(), before);
}

TEST_F(BranchImportTest, CodesBeginningGmAreBranchTwoAndACodeOfTheOtherBranchIsRefused) {
  // The branch's codes GM1 and GM2 make it branch 2, while the main office holds GM1 under branch
  // 1, so the import is refused. Once that row is deleted the same archive goes in as 2.
  AddRow("empdata", {{"eno", "GM1"}, {"brrecno", "1"}});
  const std::string archive = MakeBranch("GM");
  const std::vector<std::string> before = Counts();
  EXPECT_THROW(Import(archive), EImportRefused);
  EXPECT_EQ(Counts(), before);
  Sql("delete from empdata where eno='GM1'");
  EXPECT_EQ(Import(archive), 2);
  EXPECT_EQ(Count("empdata where brrecno=2"), "2");
}

TEST_F(BranchImportTest, AWriteFailureAnywhereLeavesTheMainOfficeAsItWas) {
  AddRow("empdata", {{"eno", "M1"}});
  const std::string archive = MakeBranch();
  const std::vector<std::string> before = Counts();
  // Resets the counter so that it holds the writes of one complete import, from which the points
  // of failure are chosen below.
  tolvan::TFileFaults::Reset();
  Import(archive);
  const int64_t writes = tolvan::TFileFaults::Count(tolvan::TFileOp::Write);
  // Undoes the successful import by hand, lookups and user included, so that every failing run
  // starts from the counts in `before`; the assertion below confirms it.
  Sql("delete from empdata where brrecno=1");
  Sql("delete from payin");
  Sql("delete from clmtype2");
  Sql("delete from claim");
  Sql("delete from race where brrecno=1");
  Sql("delete from clmtype where brrecno=1");
  Sql("delete from mnpsmain where brrecno=1");
  ASSERT_EQ(Counts(), before);
  ASSERT_GT(writes, 0);
  // Fails at the first write and about a quarter, half and three quarters of the way: 40 writes
  // give 1, 10, 20 and 30. With fewer than 4 writes a quarter rounds down to 0, which is skipped.
  for (int64_t n : {int64_t{1}, writes / 4, writes / 2, writes * 3 / 4}) {
    if (n < 1) continue;
    {
      // The inner block ends the fault before the counts are read, so the check itself runs
      // without it.
      tolvan::TFileFaultScope fault(tolvan::TFileOp::Write, n, true);
      EXPECT_ANY_THROW(Import(archive)) << n;
    }
    EXPECT_EQ(Counts(), before) << "write " << n << " of " << writes;
  }
}

}  // namespace
}  // namespace lumen
