// Storing claims on a company folder: the rules checked again inside the
// save, the transaction numbers, a held entitlement row, and the marks that
// never overwrite another user's.
#include "hr/claimstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "engine/base/helperprocess.h"

#include "core/openlists.h"
#include "hr/claimfolder_fixture.h"
#include "hr/claimrules.h"

namespace lumen {
namespace {

using tolvan::Currency;

class ClaimStoreTest : public ClaimFolderTest {
 protected:
  void SetUp() override {
    ClaimFolderTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be tested
    // here before the folder is used.
    if (HasFatalFailure()) return;
    // Prefix, next number and a padding of 5 digits make CLM-00008 the first number assigned; the
    // tests read the counter to see whether a save used one up.
    Sql("insert into prefer (needtoproc, CLMprefix, CLMnextno, CLMlpad, CLMsuffix) values "
        "(False, 'CLM-', 8, 5, '')");
    // Employee 1 may claim type 1 up to 100 a day; type 2 not at all.
    Sql("insert into clmtype2 (clmrecno, erecno, maxperday) values (1, 1, 100)");
  }
  std::string Claims() { return Value("select count(*) from claim"); }
  std::string Counter() { return Value("select CLMnextno from prefer"); }
  // Record stays 0, so this is a new claim until a test sets it. The date is fixed, so amounts of
  // claims built here add up in the same day's total.
  static TClaimEntry Claim(const char* amount, const std::string& tranno = "", int32_t type = 1) {
    TClaimEntry claim;
    claim.Date = EncodeDate(2024, 3, 13);
    claim.Tranno = tranno;
    claim.Clmrecno = type;
    claim.Erecno = 1;
    claim.Desc = "Taxi";
    claim.Amt = Currency::Parse(amount);
    return claim;
  }
  // Passes no list row; without `before` even a change has its rules checked.
  TClaimSaveResult Save(const TClaimEntry& claim, const TClaimEntry* before = nullptr) {
    return TClaimSave(Temp->dbaData).Save(claim, before, nullptr);
  }
};

TEST_F(ClaimStoreTest, RulesAreCheckedAgainAtSaveAgainstWhatIsStored) {
  // Both claims passed the form's check on leaving the amount; the second
  // is saved after the first.
  const TClaimSaveResult first = Save(Claim("60.00"));
  ASSERT_EQ(first.Outcome, TSaveOutcome::Saved) << first.Error;
  const TClaimSaveResult second = Save(Claim("60.00"));
  EXPECT_EQ(second.Outcome, TSaveOutcome::Failed);
  EXPECT_EQ(second.Refusal,
            "This employee's claims, this inclusive, for the day (120.00) is more than the "
            "maximum allowed per day (100.00)");
  EXPECT_EQ(Claims(), "1");
  // The first save moved the counter from 8 to 9; the refused one took 9 and its rollback restored
  // it.
  EXPECT_EQ(Counter(), "9") << "the refused claim gives its number back";

  for (const char* amount : {"0.00", "-5.00"})
    EXPECT_EQ(Save(Claim(amount)).Refusal, kClaimAmountText);
  EXPECT_EQ(Claims(), "1");

  // A change to another type the employee is not entitled to.
  TClaimEntry changed = Claim("60.00", first.Tranno, 2);
  // Setting Record turns the save into an update. Type 2 has no clmtype2 row, so the differing
  // type is refused at the entitlement, before anything is written.
  changed.Record = first.Record;
  const TClaimEntry before = Claim("60.00", first.Tranno);
  EXPECT_EQ(Save(changed, &before).Refusal, kNotEntitledText);
  EXPECT_EQ(Value("select clmrecno from claim"), "1");

  // A change over the limit is refused; its own amount is not counted twice.
  changed = Claim("100.01", first.Tranno);
  changed.Record = first.Record;
  // During the check the stored amount is already 100.01; it is taken out and added once, giving
  // 100.01. Had the old 60.00 been counted as well, the message would say 160.01.
  EXPECT_EQ(Save(changed, &before).Refusal,
            "This employee's claims, this inclusive, for the day (100.01) is more than the "
            "maximum allowed per day (100.00)");
  // Exactly the maximum passes, which again shows that the old amount is not added to the new one.
  changed.Amt = Currency(100);
  EXPECT_EQ(Save(changed, &before).Outcome, TSaveOutcome::Saved);
  EXPECT_EQ(Value("select amt from claim"), "100");
}

TEST_F(ClaimStoreTest, TwoWorkstationsCannotBothPassADayLimit) {
  // Both clerks' forms passed the amount against the 100 a day; the saves
  // meet at the entitlement row and the later one counts the earlier.
  tolvan::THelper first(LUMEN_HELPER_CLAIMSAVE_HELPER), second(LUMEN_HELPER_CLAIMSAVE_HELPER);
  ASSERT_EQ(first.Ask("open " + Folder), "ok");
  ASSERT_EQ(second.Ask("open " + Folder), "ok");
  std::string answers[2];
  {
    // The threads make the two saves overlap; both are joined at the closing brace, so the answers
    // are complete before they are read.
    std::jthread a([&] { answers[0] = first.Ask("save 60.00"); });
    std::jthread b([&] { answers[1] = second.Ask("save 60.00"); });
  }
  // Either save may win, so the answers are sorted: "refused" comes before "saved".
  std::sort(std::begin(answers), std::end(answers));
  EXPECT_EQ(answers[0],
            "refused This employee's claims, this inclusive, for the day (120.00) is more than "
            "the maximum allowed per day (100.00)");
  EXPECT_EQ(answers[1], "saved");
  EXPECT_EQ(Claims(), "1");
  // Just one number is used up, whichever process was refused.
  EXPECT_EQ(Counter(), "9");
  EXPECT_EQ(first.Quit(), 0);
  EXPECT_EQ(second.Quit(), 0);
}

TEST_F(ClaimStoreTest, NumbersSkipThoseInUseAndNeverRepeat) {
  // Stored directly, so the counter still says 8 and the next save runs into a number in use.
  Sql("insert into claim (tranno, erecno, clmrecno, amt) values ('CLM-00008', 1, 1, 1)");
  const TClaimSaveResult assigned = Save(Claim("1.00"));
  ASSERT_EQ(assigned.Outcome, TSaveOutcome::Saved) << assigned.Error;
  EXPECT_TRUE(assigned.NumberAssigned);
  // CLM-00008 is passed over, CLM-00009 is taken and the counter moves on to 10.
  EXPECT_EQ(assigned.Tranno, "CLM-00009");
  EXPECT_EQ(Counter(), "10");
  EXPECT_EQ(Value("select tranno from claim where record=" + std::to_string(assigned.Record)),
            "CLM-00009");

  TClaimSave save(Temp->dbaData);
  EXPECT_TRUE(save.NumberTaken("CLM-00009", 0));
  // The claim's own row does not count as a duplicate of itself, unlike in the line above, where 0
  // stands for a new claim.
  EXPECT_FALSE(save.NumberTaken("CLM-00009", assigned.Record));
  EXPECT_FALSE(save.NumberTaken("CLM-00010", 0));

  // A typed number stored by another workstation after the form checked it.
  const TClaimSaveResult taken = Save(Claim("1.00", "CLM-00008"));
  EXPECT_EQ(taken.Outcome, TSaveOutcome::Failed);
  EXPECT_EQ(taken.Refusal, kTrannoTakenText);
  EXPECT_EQ(Claims(), "2");

  // A change keeps its own number.
  TClaimEntry changed = Claim("2.00", "CLM-00009");
  changed.Record = assigned.Record;
  const TClaimEntry before = Claim("1.00", "CLM-00009");
  EXPECT_EQ(Save(changed, &before).Outcome, TSaveOutcome::Saved);
  // A change takes no number from the counter, so it is still 10 after this refusal.
  changed.Tranno = "CLM-00008";
  EXPECT_EQ(Save(changed, &before).Refusal, kTrannoTakenText);
  EXPECT_EQ(Counter(), "10");
}

TEST_F(ClaimStoreTest, TheListRowTakesRecordAndNumberOnlyWhenSaved) {
  ASSERT_TRUE(OpenQueries("claim", true));
  tolvan::TTOLVANQuery& list = Qry->qryClaim;
  // Puts the list in insert state, as it must be for Save to fill in and post the row.
  list.Append();
  list.FieldByName("desc")->SetAsString("Taxi");
  TClaimSave save(Temp->dbaData);
  // 100.01 is over the day's 100; the row must stay in insert with the typed text, so that the
  // clerk can correct it and save again.
  EXPECT_EQ(save.Save(Claim("100.01"), nullptr, &list).Outcome, TSaveOutcome::Failed);
  EXPECT_EQ(list.State(), tolvan::dsInsert);
  EXPECT_EQ(list.FieldByName("desc")->AsString(), "Taxi");
  EXPECT_EQ(list.FieldByName("tranno")->AsString(), "");

  const TClaimSaveResult saved = save.Save(Claim("10.00"), nullptr, &list);
  ASSERT_EQ(saved.Outcome, TSaveOutcome::Saved) << saved.Error;
  EXPECT_EQ(list.State(), tolvan::dsBrowse);
  EXPECT_EQ(list.FieldByName("record")->AsInteger(), saved.Record);
  // Still number 8, because the refused save before it gave its number back.
  EXPECT_EQ(list.FieldByName("tranno")->AsString(), "CLM-00008");
  EXPECT_EQ(Claims(), "1");
  OpenQueries("claim", false);
}

TEST_F(ClaimStoreTest, EntitlementRowHeldElsewhereWritesNothing) {
  TOtherWorkstation other(Folder);
  // Holds the same row that a save locks first, so the save fails before it opens its transaction.
  other.Hold("clmtype2", Record("select record from clmtype2"));

  const TClaimSaveResult result = Save(Claim("1.00"));
  EXPECT_EQ(result.Outcome, TSaveOutcome::Failed);
  // An empty refusal tells a held row from a broken rule: the claim itself may be fine and can be
  // saved later.
  EXPECT_EQ(result.Refusal, "");
  EXPECT_FALSE(result.NumberAssigned);
  EXPECT_EQ(Claims(), "0");
  EXPECT_EQ(Counter(), "8");

  other.Release();
  // The same claim goes through once the row is free, with the number the failed save left unused.
  EXPECT_EQ(Save(Claim("1.00")).Tranno, "CLM-00008");
}

TEST_F(ClaimStoreTest, MarksAreWrittenOnlyWhereStillUnset) {
  Sql("insert into mnpsmain (name) values ('aminah'); insert into mnpsmain (name) values ('bob')");
  const int32_t aminah = Record("select record from mnpsmain where name='aminah'");
  const int32_t bob = Record("select record from mnpsmain where name='bob'");
  const int32_t claim = Save(Claim("1.00")).Record;
  TClaimMarks marks(Temp->dbaData);

  // Aminah approves first (verifying it too); Bob read the claim before.
  TMarkResult result = marks.Approve(claim, aminah);
  EXPECT_EQ(result.Outcome, TMarkOutcome::Done);
  EXPECT_EQ(result.VerifyRecno, aminah);
  EXPECT_EQ(result.ApproveRecno, aminah);
  result = marks.Approve(claim, bob);
  EXPECT_EQ(result.Outcome, TMarkOutcome::AlreadyMarked);
  EXPECT_EQ(result.Notice, "This claim has been already been approved by user AMINAH");
  // Aminah never called Verify; the notice names her because her approval set that mark too.
  result = marks.Verify(claim, bob);
  EXPECT_EQ(result.Notice, "This claim has been already been verified by user AMINAH");
  EXPECT_EQ(Value("select approverecno from claim"), std::to_string(aminah));
  EXPECT_EQ(Value("select verifyrecno from claim"), std::to_string(aminah));

  // A change saved afterwards by a form that read no marks keeps them.
  TClaimEntry changed = Claim("2.00", "CLM-00008");
  changed.Record = claim;
  // The update does not write the mark columns, so a form unaware of the approval cannot wipe it.
  EXPECT_EQ(Save(changed).Outcome, TSaveOutcome::Saved);
  EXPECT_EQ(Value("select approverecno from claim"), std::to_string(aminah));

  // The result's Cancelled is read back from the table after the write, not copied from the
  // argument.
  EXPECT_TRUE(marks.SetCancelled(claim, true).Cancelled);
  EXPECT_EQ(Value("select cancelled from claim"), "True");
  EXPECT_FALSE(marks.SetCancelled(claim, false).Cancelled);
  EXPECT_EQ(marks.Delete(claim).Outcome, TMarkOutcome::Done);
  EXPECT_EQ(Claims(), "0");
  // The statement meets no row and the read-back finds no claim, so this is a failure and not a
  // mark already set by someone else.
  result = marks.Verify(claim, bob);
  EXPECT_EQ(result.Outcome, TMarkOutcome::Failed);
  EXPECT_EQ(result.Error, kRecordDeletedText);
}

}  // namespace
}  // namespace lumen
