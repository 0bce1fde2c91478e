/*
 * Edits one claim type through the pending row of a shared dataset: both edits are bound to that
 * row, and leaving one checks the row's value and marks the edit. Saving repeats the checks, hands
 * the row's text to TClaimTypeStore and keeps the store's refusal, which SaveFailed and
 * SaveFailedText read afterwards, so SaveRow has to run before them.
 */
#include "hr/forms/clmtyped.h"

#include <QFormLayout>

#include "core/dataqry.h"
#include "core/datatemp.h"
#include "engine/datasets/field.h"
#include "hr/claimtypes.h"
#include "ui/changetracker.h"
#include "ui/text.h"

namespace lumen {

TfrmClmtyped::TfrmClmtyped(QWidget* parent) : TRecordForm(parent) {
  setWindowTitle("Claim Types");
  auto* fields = new QFormLayout(grpData);
  fields->addRow(lblCode, edtCode);
  fields->addRow(lblName, edtName);
  lblCode->setBuddy(edtCode);
  lblName->setBuddy(edtName);
  edtCode->setMaxLength(10);
  edtName->setMaxLength(50);
  edtName->setMinimumWidth(320);
  SetOneGroupFrame(cmdOK, cmdCancel, grpData, nullptr);
  SetPending(&dtaQry->qryClmtype);
  tolvan::TDataSource* source = dtaQry->FindDataSource("dtsQryclmtype");
  UpperCaseTyping(edtCode);
  for (ui::TDBEdit* edit : {edtCode, edtName}) {
    edit->SetDataSource(source);
    edit->SetDataField(edit == edtCode ? "code" : "name");
    edit->OnEnter = [this, edit] { edtCodeEnter(edit); };
    edit->OnExit = [this, edit] { edtCodeExit(edit); };
    Tracker.Watch(*edit);
  }
}

void TfrmClmtyped::StartRow() {
  Pending()->FieldByName("code")->SetAsString("*NEW CODE");
  Pending()->FieldByName("name")->SetAsString("*NEW NAME");
}

int32_t TfrmClmtyped::OwnRecord() const {
  // A row being added has no record of its own yet, so 0 goes to the store.
  return Mode() == TMode::Adding ? 0 : Pending()->FieldByName("record")->AsInteger();
}

void TfrmClmtyped::edtCodeEnter(ui::TDBEdit* edit) {
  if (edit == edtName) Marks().Clear(edtName);
  // Selecting the whole text lets the first key typed replace a place-holder such as *NEW CODE.
  if (Mode() == TMode::Adding) edit->selectAll();
}

void TfrmClmtyped::edtCodeExit(ui::TDBEdit* edit) { Marks().Set(edit, CheckField(edit)); }

QString TfrmClmtyped::CheckField(ui::TDBEdit* edit) const {
  const std::string text = Pending()->FieldByName(edit->DataField())->AsString();
  if (text.empty()) return "Field cannot be blank";
  // Passing the own record lets a type keep its code: leaving TRAVEL unchanged in its own row is
  // no duplicate.
  if (edit == edtCode && TClaimTypeStore(dtaTemp->dbaData).CodeTaken(text, OwnRecord()))
    return kClaimTypeCodeTakenText;
  return {};
}

bool TfrmClmtyped::CheckBeforeSave() {
  // Both fields are checked again, since another workstation may have stored the code after it was
  // left.
  for (ui::TDBEdit* edit : {edtCode, edtName}) edtCodeExit(edit);
  return Marks().Count() == 0;
}

TSaveResult TfrmClmtyped::SaveRow() {
  tolvan::TDataSet& row = *Pending();
  const TClaimTypeResult saved = TClaimTypeStore(dtaTemp->dbaData)
                                     .SaveType(OwnRecord(), row.FieldByName("code")->AsString(),
                                               row.FieldByName("name")->AsString());
  // Overwritten at each save, so an earlier refusal can't colour a later failure.
  Refusal_ = saved.Refusal;
  TSaveResult result{saved.Outcome, Mode() == TMode::Adding ? saved.Record : OwnRecord(),
                     saved.Error};
  if (saved.Outcome == TSaveOutcome::Saved) {
    // The browser reads its list again: the pending row only stood in.
    ui::TChangeTracker::TGuard guard(Tracker);
    // Only a saved row is dropped; after a failure it stays pending and the typed values remain
    // for another try.
    row.Cancel();
  }
  return result;
}

void TfrmClmtyped::SaveFailed() {
  if (!Refusal_.empty()) Marks().Set(edtCode, ui::ToQt(Refusal_));
}

QString TfrmClmtyped::SaveFailedText() const {
  return Refusal_.empty() ? QString(kSaveFailedText) : ui::ToQt(Refusal_);
}

}  // namespace lumen
