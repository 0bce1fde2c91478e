// The claims browser on a company database: the columns and row styles;
// an empty list; adding through the real entry form; verifying and
// approving with the questions and access checks; a mark set first by
// another workstation; cancelling and un-cancelling; the refusals for
// branch and cancelled claims; deleting.
#include "hr/forms/claim.h"

#include <gtest/gtest.h>

#include "core/forms/gridstyles.h"
#include "hr/forms/claim_formfixture.h"
#include "hr/forms/clmdet.h"

namespace lumen {
namespace {

// The helpers look at a claim from two sides. Current reads the row the shared qryClaim stands on,
// which is what the form shows, while Verifier and Approver ask for a stored value by record
// number. Tests compare both, so a mark that is written but not read again, or the reverse, fails.
class ClaimBrowser : public ClaimFormTest {
 protected:
  std::string Current(const char* field) { return Qry->qryClaim.FieldByName(field)->AsString(); }
  void StandOn(TfrmClaim& form, int32_t record) {
    tolvan::TTOLVANQuery& list = Qry->qryClaim;
    int row = 0;
    // Counts rows while walking the query, because the click needs a row position and not a record
    // number. This holds as long as the grid shows the rows in the query's order.
    for (list.First(); !list.Eof(); list.Next(), ++row)
      if (list.FieldByName("record")->AsInteger() == record) {
        Driver->ClickRow(form.tblView, row);
        return;
      }
    // FAIL returns from this helper alone; the calling test runs on with whatever row is current.
    FAIL() << record;
  }
  QColor Background(TfrmClaim& form, int row) {
    return form.tblView->model()->index(row, 0).data(Qt::BackgroundRole).value<QColor>();
  }
  // The expected colour comes from the style function itself, so tests name a style and hold no
  // colour values.
  QColor Style(const char* name) {
    ui::TRowStyle row;
    ApplyGridStyle(name, QColor(Qt::black), row);
    return row.Background;
  }
  std::string Verifier(int32_t record) { return Stored("verifyrecno", record); }
  std::string Approver(int32_t record) { return Stored("approverecno", record); }
  std::string User() { return std::to_string(Globals().gUserRecord); }
};

TEST_F(ClaimBrowser, ListsEveryClaimWithTheRowStylesOfItsMarks) {
  const std::string aminah = std::to_string(Aminah);
  AddClaim("C1", Taxi, E001, "2024-03-01", "10");
  // The last argument sets verifier, approver and cancelled, in that order. C2 is therefore only
  // verified, C3 is verified, approved and cancelled, and C4 is verified and approved.
  AddClaim("C2", Taxi, E001, "2024-03-02", "10", aminah + ", 0, False");
  AddClaim("C3", Taxi, E002, "2024-03-03", "10", aminah + ", " + aminah + ", True");
  AddClaim("C4", Taxi, B01, "2024-03-04", "10", aminah + ", " + aminah + ", False");
  TfrmClaim form;
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Manage Claims");
  QAbstractItemModel* model = form.tblView->model();
  ASSERT_EQ(model->rowCount(), 4);
  const char* captions[] = {"Date", "Tran. No.", "Emp. No.", "Emp. Name", "V", "A", "C"};
  for (int c = 0; c < 7; ++c)
    EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), captions[c]);
  // An eighth column exists behind the seven captions and must stay hidden.
  EXPECT_TRUE(form.tblView->isColumnHidden(7));
  EXPECT_EQ(model->index(0, 0).data().toString(), "01/03/2024");
  EXPECT_EQ(Current("tranno"), "C4") << "the latest claim is current";
  // Rows run oldest first, so row 0 is the unmarked C1, row 1 the verified C2, row 2 the cancelled
  // C3 and row 3 the approved C4.
  EXPECT_EQ(Background(form, 0), Style("BlackOnInfobk"));
  EXPECT_EQ(Background(form, 1), Style("YellowOnBlack"));
  // C3 carries both marks as well, but being cancelled it must wear neither the approved nor the
  // verified style.
  EXPECT_NE(Background(form, 2), Style("LimeOnBlack"));
  EXPECT_NE(Background(form, 2), Style("YellowOnBlack"));
  EXPECT_EQ(Background(form, 3), Style("LimeOnBlack"));
  Driver->Screenshot(&form, "claims of every mark");
  Driver->Key(form.tblView, Qt::Key_Escape);
}

TEST_F(ClaimBrowser, AnEmptyListOnlyAdds) {
  TfrmClaim form;
  Driver->Show(form);
  for (ui::TButton* button : {form.cmdChange, form.cmdDisplay, form.cmdDelete, form.cmdCanclm,
                              form.cmdVerify, form.cmdApprove, form.cmdList})
    Driver->Click(button);
  // With no row to act on, the buttons stop before any message and before any access code is
  // asked.
  EXPECT_TRUE(Driver->Messages().empty());
  EXPECT_TRUE(Access->Codes.empty());
  Driver->Screenshot(&form, "no claims");
  // The script for the entry form is set up before the click on Add, since the dialog runs inside
  // that click.
  Driver->AnswerForm("TfrmClmdet", [this](QDialog& dialog) {
    auto& entry = static_cast<TfrmClmdet&>(dialog);
    EXPECT_EQ(entry.Tag(), 600205);
    // The type goes in before the employee: the form's employee check needs a valid type in the
    // row and otherwise asks for the type first.
    Driver->Type(entry.edtCode, "TAXI");
    Driver->Leave(entry.edtCode);
    Driver->Type(entry.edtEno, "E002");
    Driver->Leave(entry.edtEno);
    // No number was typed, so saving assigns one and says so.
    Driver->AnswerMessage(kNumberAssignedText);
    Driver->Click(entry.cmdOK);
    // After Save the adding form is still open and has to be cancelled. The script for a change
    // further down ends with Save alone.
    Driver->Click(entry.cmdCancel);
  });
  Driver->Click(form.cmdAdd);
  EXPECT_EQ(Access->Codes, std::vector<int32_t>{600205});
  ASSERT_EQ(form.tblView->model()->rowCount(), 1);
  EXPECT_EQ(Current("tranno"), "CLM-00008");
  EXPECT_EQ(Current("ename"), "Beng");
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimBrowser, ApprovingAnUnverifiedClaimVerifiesItWithTheRightToVerify) {
  const int32_t claim = AddClaim("C1", Taxi, E001, "2024-03-01", "10");
  TfrmClaim form;
  Driver->Show(form);
  // Only the right to verify is refused. Approving asks for its own code 600235 first, then for
  // 600230, and the second refusal must leave the claim without an approver.
  Access->Refused = {600230};
  Driver->AnswerMessage("This claim has not been verified yet. Do you have the access rights",
                        ui::mbYes);
  Driver->Click(form.cmdApprove);
  EXPECT_EQ(Access->Codes, (std::vector<int32_t>{600235, 600230}));
  EXPECT_EQ(Approver(claim), "0");

  Access->Refused.clear();
  Driver->AnswerMessage("not been verified yet", ui::mbYes);
  // Both rights are granted now, but No to the last question must still write nothing.
  Driver->AnswerMessage("Are you sure you want to VERIFY AND APPROVE this claim?", ui::mbNo);
  Driver->Click(form.cmdApprove);
  EXPECT_EQ(Approver(claim), "0");
  Driver->AnswerMessage("not been verified yet", ui::mbYes);
  Driver->AnswerMessage("Are you sure you want to VERIFY AND APPROVE this claim?", ui::mbYes);
  Driver->Click(form.cmdApprove);
  // One click sets both marks, and both carry the same user.
  EXPECT_EQ(Approver(claim), User());
  EXPECT_EQ(Verifier(claim), User());
  EXPECT_EQ(Current("lApproved"), "True");
  EXPECT_EQ(Current("verifyname"), "Bob");
  EXPECT_NE(Background(form, 0), Style("BlackOnInfobk"));
  // A mark that is already there is refused by naming its owner. The expected message has BOB
  // where the row holds Bob.
  Driver->AnswerMessage("This claim has been already been verified by user BOB");
  Driver->Click(form.cmdVerify);
  Driver->AnswerMessage("This claim has been already been approved by user BOB");
  Driver->Click(form.cmdApprove);
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimBrowser, VerifyingAndApprovingInTurn) {
  const int32_t claim = AddClaim("C1", Taxi, E001, "2024-03-01", "10");
  TfrmClaim form;
  Driver->Show(form);
  Driver->AnswerMessage("Are you sure you want to VERIFY this claim?", ui::mbYes);
  Driver->Click(form.cmdVerify);
  EXPECT_EQ(Verifier(claim), User());
  EXPECT_EQ(Background(form, 0), Style("YellowOnBlack"));
  Driver->Screenshot(&form, "a verified claim");
  // A claim already verified gets the plain approve question, not the combined one.
  Driver->AnswerMessage("Are you sure you want to APPROVE this claim?", ui::mbYes);
  Driver->Click(form.cmdApprove);
  EXPECT_EQ(Approver(claim), User());
  EXPECT_EQ(Current("approvename"), "Bob");
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimBrowser, AMarkSetFirstByAnotherWorkstationIsKept) {
  const int32_t claim = AddClaim("C1", Taxi, E001, "2024-03-01", "10");
  TfrmClaim form;
  Driver->Show(form);
  // The other process writes after the form has read its list, so the form still holds an unmarked
  // row and goes through its questions as if nobody had acted. Only then does it meet the stored
  // approval.
  EXPECT_EQ(OtherProcess().Ask("approve " + std::to_string(claim) + " " + std::to_string(Aminah)),
            "ok");
  Driver->AnswerMessage("not been verified yet", ui::mbYes);
  Driver->AnswerMessage("VERIFY AND APPROVE", ui::mbYes);
  Driver->AnswerMessage("This claim has been already been approved by user AMINAH");
  Driver->Click(form.cmdApprove);
  // Both marks stay Aminah's although Bob answered Yes twice.
  EXPECT_EQ(Approver(claim), std::to_string(Aminah));
  EXPECT_EQ(Verifier(claim), std::to_string(Aminah));
  EXPECT_EQ(Current("approvename"), "aminah") << "the row is read again";

  // A change saved afterwards keeps the marks.
  Driver->AnswerForm("TfrmClmdet", [this](QDialog& dialog) {
    auto& entry = static_cast<TfrmClmdet&>(dialog);
    EXPECT_EQ(entry.Tag(), 600210);
    EXPECT_EQ(entry.dbtApprovename->text(), "aminah");
    Driver->Screenshot(&entry, "changing an approved claim");
    Driver->Clear(entry.edtAmt);
    Driver->Type(entry.edtAmt, "20");
    Driver->Leave(entry.edtAmt);
    Driver->Click(entry.cmdOK);
  });
  Driver->Click(form.cmdChange);
  EXPECT_EQ(Stored("amt", claim), "20");
  EXPECT_EQ(Approver(claim), std::to_string(Aminah));
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimBrowser, CancelledAndBranchClaimsRefuseWhatTheyMayNotDo) {
  const int32_t own = AddClaim("C1", Taxi, E001, "2024-03-01", "10");
  const int32_t branch = AddClaim("C2", Taxi, B01, "2024-03-02", "10");
  TfrmClaim form;
  Driver->Show(form);
  // The later claim C2 is current when the form opens, so the test must move to C1 first.
  StandOn(form, own);
  Driver->AnswerMessage(
      "This claim is current;y NOT CANCELLED. Are you sure you want to CANCEL "
      "this claim?",
      ui::mbYes);
  Driver->Click(form.cmdCanclm);
  EXPECT_EQ(Stored("cancelled", own), "True");
  EXPECT_EQ(Current("cancelled"), "True");
  Driver->Screenshot(&form, "a cancelled claim");
  Driver->AnswerMessage("Cancelled claims cannot be changed");
  Driver->Click(form.cmdChange);
  Driver->AnswerMessage("Cancelled claims cannot be deleted");
  Driver->Click(form.cmdDelete);
  // The same button works both ways; the question depends on the state the claim is in now.
  Driver->AnswerMessage(
      "This claim is current;y CANCELLED. Are you sure you want to UN-CANCEL "
      "this claim?",
      ui::mbYes);
  Driver->Click(form.cmdCanclm);
  EXPECT_EQ(Stored("cancelled", own), "False");

  StandOn(form, branch);
  Driver->AnswerMessage("Claims from branch employees cannot be changed");
  Driver->Click(form.cmdChange);
  Driver->AnswerMessage("Claims data for branch employees cannot be verified");
  Driver->Click(form.cmdVerify);
  Driver->AnswerMessage("Claims data for branch employees cannot be approved");
  Driver->Click(form.cmdApprove);
  Driver->AnswerForm("TfrmClmdet", [](QDialog& entry) {
    EXPECT_EQ(static_cast<ui::TForm&>(entry).Tag(), 600215);
    entry.reject();
  });
  Driver->Click(form.cmdDisplay);
  // Branch claims may be displayed and deleted, though not changed, verified or approved. Their
  // delete question carries an extra caution that the question for C1 below does not have.
  Driver->AnswerMessage(
      "Are you sure you want to DELETE this claim?\r\n(CAUTION! Deleted branch records can be "
      "restored by imported data)",
      ui::mbYes);
  Driver->Key(form.tblView, Qt::Key_Delete);
  EXPECT_EQ(Value("select count(*) from claim"), "1");
  EXPECT_EQ(form.tblView->model()->rowCount(), 1);
  EXPECT_EQ(Current("tranno"), "C1");
  Driver->AnswerMessage("Are you sure you want to DELETE this claim?", ui::mbYes);
  Driver->Click(form.cmdDelete);
  EXPECT_EQ(Value("select count(*) from claim"), "0");
  EXPECT_EQ(form.tblView->model()->rowCount(), 0);
  // Two cancel clicks, one display and two deletes. The refused change, delete, verify and approve
  // clicks left no code, so those refusals come before the access check.
  EXPECT_EQ(Access->Codes, (std::vector<int32_t>{600220, 600220, 600215, 600225, 600225}));
  Driver->Click(form.cmdCancel);
}

TEST_F(ClaimBrowser, TheClaimsListOpensTheReportsForm) {
  AddClaim("C1", Taxi, E001, "2024-03-01", "10");
  TfrmClaim form;
  Driver->Show(form);
  // A plain form is registered under the reports class name, which is why the answer below waits
  // for TForm.
  ui::RegisterFormClass("TfrmReports", [] { return std::make_unique<ui::TForm>(); });
  Driver->AnswerForm("TForm", [](QDialog& reports) {
    EXPECT_EQ(static_cast<ui::TForm&>(reports).Tag(), 600240);
    reports.reject();
  });
  Driver->Click(form.cmdList);
  // The empty factory takes the registration back, so that later tests do not find it.
  ui::RegisterFormClass("TfrmReports", {});
  EXPECT_EQ(Access->Codes, std::vector<int32_t>{600240});
  Driver->Click(form.cmdCancel);
}

}  // namespace
}  // namespace lumen
