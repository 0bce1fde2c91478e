// Claim types and entitlements on a company folder: the maxima rules, codes
// and employees unique even when another workstation stores one meanwhile,
// deletes refused while in use, and writes that meet a held row changing
// nothing.
#include "hr/claimtypes.h"

#include <gtest/gtest.h>

#include <memory>

#include "hr/claimfolder_fixture.h"

namespace lumen {
namespace {

// Each case is one set of maxima, the field being left and the message expected. Five zeros pass
// because equal limits are in order, and {10, 20, 30, 50, 40} fails on its last pair although
// field 2 is the one left.
TEST(ClaimMaxima, NegativeOrOutOfSequenceAreRefused) {
  const std::string order = "Maximum amounts are not in sequence from small to big";
  struct TCase {
    TClaimMaxima Maxima;
    size_t Field;
    std::string Message;
  } cases[] = {
      {{999999, 999999, 999999, 999999, 999999}, 0, ""},
      {{500, 300, 999999, 999999, 999999}, 0, order},
      {{500, 300, 999999, 999999, 999999}, 1, order},
      {{300, 300, 999999, 999999, 999999}, 1, ""},
      {{0, 0, 0, 0, 0}, 4, ""},
      {{-1, 300, 999999, 999999, 999999}, 0, "Value cannot be negative"},
      {{10, 20, 30, 50, 40}, 2, order},
      // No limit per claim and a day limit alone; no day limit between two
      // limits out of order.
      {{999999, 100, 999999, 999999, 999999}, 1, ""},
      {{999999, 100, 150, 180, 999999}, 0, ""},
      {{50, 999999, 40, 999999, 999999}, 2, order},
  };
  for (const TCase& c : cases) {
    // Names the set and the field in a failure, as all cases share one EXPECT line.
    SCOPED_TRACE(::testing::PrintToString(c.Maxima) + " field " + std::to_string(c.Field));
    EXPECT_EQ(CheckClaimMaxima(c.Maxima, c.Field), c.Message);
  }
}

// Gives each test three employees, one of them in branch 2, and a stored claim type TRAVEL whose
// record number is in Travel.
class ClaimTypesTest : public ClaimFolderTest {
 protected:
  void SetUp() override {
    ClaimFolderTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this test the
    // store would be built on a folder that is not ready.
    if (HasFatalFailure()) return;
    Sql("insert into empdata (eno, ename) values ('E1', 'ALI'); "
        "insert into empdata (eno, ename) values ('E2', 'BALA'); "
        "insert into empdata (eno, ename, brrecno) values ('E3', 'CHONG', 2)");
    Store = std::make_unique<TClaimTypeStore>(Temp->dbaData);
    Travel = Store->SaveType(0, "TRAVEL", "Travelling").Record;
  }
  std::string Rows(const std::string& where) {
    // The count comes back as text, so the tests compare it with strings such as "3".
    return Value("select count(*) from clmtype2 where " + where);
  }
  std::unique_ptr<TClaimTypeStore> Store;
  int32_t Travel = 0;
};

TEST_F(ClaimTypesTest, CodesStayUniqueAndTypesInUseAreKept) {
  // Confirms that the save in SetUp worked, since everything below builds on its record number.
  ASSERT_GT(Travel, 0);
  EXPECT_EQ(Record("select record from clmtype where code='TRAVEL'"), Travel);
  EXPECT_TRUE(Store->CodeTaken("TRAVEL", 0));
  EXPECT_FALSE(Store->CodeTaken("TRAVEL", Travel));
  EXPECT_FALSE(Store->CodeTaken("MEALS", 0));

  // Another workstation stored the code after this one checked it.
  const TClaimTypeResult twice = Store->SaveType(0, "TRAVEL", "Again");
  // SaveType does not call CodeTaken, so the duplicate is inserted, counted as the second TRAVEL
  // and refused; the count of 1 below shows that the insert was undone.
  EXPECT_EQ(twice.Outcome, TSaveOutcome::Failed);
  EXPECT_EQ(twice.Refusal, kClaimTypeCodeTakenText);
  EXPECT_EQ(Value("select count(*) from clmtype"), "1");
  // Saving a type under its own code finds one row, its own, and is let through.
  EXPECT_EQ(Store->SaveType(Travel, "TRAVEL", "Travel").Outcome, TSaveOutcome::Saved);
  EXPECT_EQ(Value("select name from clmtype"), "Travel");

  Sql("insert into clmtype2 (clmrecno, erecno) values (" + std::to_string(Travel) + ", 1)");
  EXPECT_EQ(Store->DeleteType(Travel).Refusal, kClaimTypeInUseText);
  // The entitlement goes before the claim is added, so each of the two uses is shown to block the
  // delete by itself.
  Sql("delete from clmtype2; insert into claim (clmrecno, erecno, amt) values (" +
      std::to_string(Travel) + ", 1, 5)");
  EXPECT_EQ(Store->DeleteType(Travel).Refusal, kClaimTypeInUseText);
  Sql("delete from claim");
  EXPECT_EQ(Store->DeleteType(Travel).Outcome, TSaveOutcome::Saved);
  EXPECT_EQ(Value("select count(*) from clmtype"), "0");
}

TEST_F(ClaimTypesTest, EntitlementsGetAllOnceUniqueAllowAndRemove) {
  const std::string travel = "clmrecno=" + std::to_string(Travel);
  // Two rows GetAll must not be misled by: an entitlement of employee 1 to another type, which
  // does not count for this one, and an employee row with a negative record number, which gets no
  // entitlement.
  Sql("insert into clmtype2 (clmrecno, erecno) values (99, 1); "
      "insert into empdata (record, eno) values (-4321, 'LOCK')");
  ASSERT_EQ(Store->GetAll(Travel).Outcome, TSaveOutcome::Saved) << Store->GetAll(Travel).Error;
  // The second run finds everybody entitled already, so the count stays at 3 instead of rising to
  // 6.
  ASSERT_EQ(Store->GetAll(Travel).Outcome, TSaveOutcome::Saved) << Store->GetAll(Travel).Error;
  EXPECT_EQ(Rows(travel), "3");
  EXPECT_EQ(Rows(travel + " and allow and maxperclaim=999999 and maxperyear=999999"), "3");

  const int32_t ali = Record("select record from clmtype2 where erecno=1 and " + travel);
  EXPECT_TRUE(Store->EntitlementTaken(Travel, 1, 0));
  EXPECT_FALSE(Store->EntitlementTaken(Travel, 1, ali));
  TEntitlement again;
  again.Clmrecno = Travel;
  again.Erecno = 1;
  // Record is 0, so this is an insert; the check then counts two rows for the employee and refuses
  // it.
  EXPECT_EQ(Store->SaveEntitlement(again).Refusal, kEntitlementTakenText);
  EXPECT_EQ(Rows(travel), "3");

  EXPECT_EQ(Store->SetAllowed(ali, false).Outcome, TSaveOutcome::Saved);
  EXPECT_EQ(Value("select allow from clmtype2 where record=" + std::to_string(ali)), "False");
  EXPECT_EQ(Store->DeleteEntitlement(ali).Outcome, TSaveOutcome::Saved);
  EXPECT_EQ(Rows(travel), "2");

  // The employee's first entitlement is deleted by now, so the same pair can be added again, this
  // time with limits; the third maximum, 150, must land in maxperweek.
  TEntitlement limited = again;
  limited.Maxima = {50, 100, 150, 180, 999999};
  const TClaimTypeResult added = Store->SaveEntitlement(limited);
  ASSERT_EQ(added.Outcome, TSaveOutcome::Saved) << added.Error;
  EXPECT_EQ(Value("select maxperweek from clmtype2 where record=" + std::to_string(added.Record)),
            "150");

  EXPECT_EQ(Store->RemoveAll(Travel).Outcome, TSaveOutcome::Saved);
  EXPECT_EQ(Rows(travel), "0");
  EXPECT_EQ(Rows("clmrecno=99"), "1") << "another type's entitlements stay";
}

TEST_F(ClaimTypesTest, EmployeesAreFoundByTheirNumberAsTyped) {
  const TEntitledEmployee branch = Store->FindEmployee("E3");
  EXPECT_EQ(branch.Record, Record("select record from empdata where eno='E3'"));
  EXPECT_EQ(branch.Name, "CHONG");
  EXPECT_EQ(branch.Brrecno, 2);
  // None of these may find a row: the quotes are part of the value looked for, and "e1" shows that
  // case matters.
  for (const char* typed : {"E9", "", "E1' OR '1'='1", "e1"})
    EXPECT_EQ(Store->FindEmployee(typed).Record, 0) << typed;
}

TEST_F(ClaimTypesTest, WritesMeetingAHeldRowChangeNothing) {
  ASSERT_EQ(Store->GetAll(Travel).Outcome, TSaveOutcome::Saved) << Store->GetAll(Travel).Error;
  const int32_t ali = Record("select record from clmtype2 where erecno=1");
  TOtherWorkstation other(Folder);
  other.Hold("clmtype2", ali);
  // All three writes run while the list is built, before the first result is looked at. They carry
  // no rule check, so the failure arrives in Error.
  for (const TClaimTypeResult& result :
       {Store->RemoveAll(Travel), Store->SetAllowed(ali, false), Store->DeleteEntitlement(ali)}) {
    EXPECT_EQ(result.Outcome, TSaveOutcome::Failed);
    EXPECT_NE(result.Error, "");
  }
  // One held row of three stops RemoveAll as a whole: the two free rows are still there, and the
  // held one is still allowed.
  EXPECT_EQ(Rows("allow"), "3");
  // The same call succeeds once the row is free, which ties the failures above to the hold.
  other.Release();
  EXPECT_EQ(Store->RemoveAll(Travel).Outcome, TSaveOutcome::Saved);
}

}  // namespace
}  // namespace lumen
