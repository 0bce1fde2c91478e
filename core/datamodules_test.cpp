/*
 * Opens the components of the table and query modules on the shared fixture's databases and reads
 * back what the modules add to them: the Salrange texts, the employee lookups and the data
 * sources. The last test follows the password registration across a second connect of dbaData. The
 * tests reach the modules through the fixture's Mod, Qry and Temp.
 */
#include <gtest/gtest.h>

#include "core/coredata_fixture.h"
#include "engine/datasets/tolvanparams.h"

namespace lumen {
namespace {

using DataModulesTest = CoreDataTest;

TEST_F(DataModulesTest, EveryComponentOpens) {
  for (auto& [name, table] : Mod->AllTables()) {
    if (name == "tblCtctrl" || name == "tblSuppdate") continue;
    // A failed open is recorded and the loop goes on, so one run names every table that fails.
    try {
      table->Open();
    } catch (const std::exception& error) {
      ADD_FAILURE() << name << ": " << error.what();
      continue;
    }
    EXPECT_GT(table->Fields().Count(), 1) << name;
  }
  // pcbtbl has 46 columns; the declared Salrange comes on top.
  EXPECT_EQ(Mod->tblPcbtbl.Fields().Count(), 47);

  for (auto& [name, query] : Qry->AllQueries()) {
    if (name == "qryTemp") continue;
    for (int i = 0; i < query->Params().Count(); ++i) {
      tolvan::TTOLVANParam* p = query->Params().Items(i);
      // Each parameter gets a value that suits its declared type before the open; the rows found
      // do not matter, as only the opening is checked.
      switch (p->DataType()) {
        case tolvan::ftString: p->SetAsString("A"); break;
        case tolvan::ftBoolean: p->SetAsBoolean(false); break;
        case tolvan::ftDate: p->SetAsDate(45356); break;
        case tolvan::ftDateTime: p->SetAsDateTime(45356.5); break;
        case tolvan::ftBCD: p->SetAsFloat(0); break;
        default: p->SetAsInteger(2024); break;
      }
    }
    try {
      query->Open();
    } catch (const std::exception& error) {
      ADD_FAILURE() << name << ": " << error.what();
      continue;
    }
    EXPECT_TRUE(query->Active()) << name;
    std::string source = "dtsQry" + name.substr(3);
    // replace() cuts the prefix off `source` itself and the loop lowers the rest: for "qryEpfsch",
    // "dtsQryEpfsch" becomes "epfsch", and "dtsQryepfsch" is looked up, the spelling the module
    // registers.
    for (char& c : source.replace(0, 6, "")) c = static_cast<char>(std::tolower(c));
    EXPECT_NE(Qry->FindDataSource("dtsQry" + source), nullptr) << name;
  }
}

TEST_F(DataModulesTest, SalrangeTexts) {
  Mod->tblPcbtbl.Open();
  Mod->tblPcbtbl.Last();
  EXPECT_EQ(Mod->tblPcbtbl.FieldByName("Salrange")->AsString(), "2001 - 2050");
  Qry->qryPcbtbl.Open();
  Qry->qryPcbtbl.Last();
  EXPECT_EQ(Qry->qryPcbtbl.FieldByName("Salrange")->AsString(), "2001 - 2050");

  EXPECT_EQ(AmountRangeText(1000.01, 1100), "1,000.01 - 1,100.00");
  EXPECT_EQ(AmountRangeText(0, 1234567.5), "0.00 - 1,234,567.50");
  Mod->tblEpfsch.Open();
  Mod->tblEpfsch.First();
  // Computed from the row's own amounts, so the test does not depend on the figures in the
  // schedule.
  const std::string expected = AmountRangeText(Mod->tblEpfsch.FieldByName("fromamt")->AsFloat(),
                                               Mod->tblEpfsch.FieldByName("toamt")->AsFloat());
  EXPECT_EQ(Mod->tblEpfsch.FieldByName("Salrange")->AsString(), expected);
  EXPECT_NE(expected.find(" - "), std::string::npos);
}

TEST_F(DataModulesTest, LookupsEmptyForUnknownEmployee) {
  Mod->tblEmpdataref.Open();
  Mod->tblEmpdataref.Append();
  Mod->tblEmpdataref.FieldByName("eno")->SetAsString("E001");
  Mod->tblEmpdataref.FieldByName("ename")->SetAsString("Aminah");
  Mod->tblEmpdataref.Post();
  const int32_t record = Mod->tblEmpdataref.FieldByName("record")->AsInteger();
  Mod->tblPayin.Open();
  // The second erecno, 50 past the new employee's record, stands for nobody, so the lookups of
  // that row must come back empty.
  for (int32_t erecno : {record, record + 50}) {
    Mod->tblPayin.Append();
    Mod->tblPayin.FieldByName("erecno")->SetAsInteger(erecno);
    Mod->tblPayin.FieldByName("monthyear")->SetAsString("202403");
    Mod->tblPayin.Post();
  }
  Mod->tblPayin.First();
  EXPECT_EQ(Mod->tblPayin.FieldByName("Ename")->AsString(), "Aminah");
  EXPECT_EQ(Mod->tblPayin.FieldByName("Eno")->AsString(), "E001");
  Mod->tblPayin.Next();
  EXPECT_EQ(Mod->tblPayin.FieldByName("Ename")->AsString(), "");
  EXPECT_EQ(Mod->tblPayin.FieldByName("Eno")->AsString(), "");
}

TEST_F(DataModulesTest, TwoConnectsRegisterThePasswordsOnce) {
  EXPECT_TRUE(Globals().gPasswordsRegistered);  // the fixture's tables connected
  Mod->tblPrefer.Open();                        // encrypted: the password is known
  Mod->tblPrefer.Close();
  // Closing the connection makes the next Open a true second connect, with the session's passwords
  // dropped in between. Were the password registered again there, tblPrefer would open and the
  // last expectation would fail.
  Temp->dbaData.Close();
  tolvan::DefaultSession().RemoveAllPasswords();
  Temp->dbaData.Open();
  EXPECT_ANY_THROW(Mod->tblPrefer.Open()) << "nothing registered again";
}

}  // namespace
}  // namespace lumen
