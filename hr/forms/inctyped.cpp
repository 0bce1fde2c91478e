/*
 * Edits the current or a new row of qryInctype through controls bound to the pending row, and
 * writes it with an insert or update statement built here. The tag picks the mode, StartRow fills
 * a new row, and PrepareMode decides whether only the flags may change, which FirstField then
 * relies on. Leaving an edit runs CheckField and marks the control. SaveRow takes the payroll lock
 * around the base class's save, which uses Statement and AlsoInTransaction.
 */
#include "hr/forms/inctyped.h"

#include <QFormLayout>
#include <QHBoxLayout>

#include "core/dataqry.h"
#include "core/globals.h"
#include "core/payrollbusy.h"
#include "core/workqueries.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "hr/statements.h"

namespace lumen {

TfrmInctyped::TfrmInctyped(QWidget* parent) : TRecordForm(parent) {
  setWindowTitle("Income Types");
  chkEpfyes->setText("&EPF");
  chkSocsoyes->setText("S&ocso/EIS");
  chkPcbyes->setText("&PCB");
  chkHrdfyes->setText("&HRDF");
  edtCode->setMaxLength(6);
  cboType->SetItems({{"Normal", "Normal"}, {"Additional", "Additional"}, {"Exempt", "Exempt"}});
  auto* fields = new QFormLayout(grpData);
  fields->addRow(lblCode, edtCode);
  fields->addRow(lblName, edtName);
  fields->addRow(lblType, cboType);
  auto* checks = new QHBoxLayout;
  for (QWidget* check : {chkEpfyes, chkSocsoyes, chkPcbyes, chkHrdfyes}) checks->addWidget(check);
  fields->addRow(lblSubject, checks);
  fields->addRow(lblMapfield, edtMapfield);
  lblCode->setBuddy(edtCode);
  lblName->setBuddy(edtName);
  lblType->setBuddy(cboType);
  SetOneGroupFrame(cmdOK, cmdCancel, grpData, dbNav);
  SetPending(&dtaQry->qryInctype);
  tolvan::TDataSource* source = dtaQry->FindDataSource("dtsQryinctype");
  dbNav->SetDataSource(source);
  // Codes are kept in capitals, so "ot" typed here meets an existing "OT" in the duplicate check.
  UpperCaseTyping(edtCode);
  const std::pair<ui::TFieldControl*, const char*> bound[] = {
      {edtCode, "code"},       {edtName, "name"},         {cboType, "type"},
      {chkEpfyes, "epfyes"},   {chkSocsoyes, "socsoyes"}, {chkPcbyes, "pcbyes"},
      {chkHrdfyes, "hrdfyes"}, {edtMapfield, "mapfield"}};
  for (const auto& [control, field] : bound) {
    control->SetDataSource(source);
    control->SetDataField(field);
  }
  ShowReadOnlyLime(edtMapfield);
  // Only the text edits have rules to check on leaving; the category and the boxes offer nothing
  // but valid values. The lambdas copy the pointer, since the loop variable is gone when they run.
  for (ui::TDBEdit* edit : {edtCode, edtName, edtMapfield}) {
    edit->OnEnter = [this, edit] { edtCodeEnter(edit); };
    edit->OnExit = [this, edit] { edtCodeExit(edit); };
  }
  // The map field is read-only in every mode, so it can hold no change of the user's to track.
  for (const auto& [control, field] : bound)
    if (control != edtMapfield) Tracker.Watch(*control);
}

// Any tag other than these two, such as the browser's 100415, only displays.
TRecordForm::TMode TfrmInctyped::ModeFromTag(int tag) const {
  return tag == 100405 ? TMode::Adding : tag == 100410 ? TMode::Changing : TMode::Displaying;
}

// The defaults pass the blank and asterisk checks, so a new type can be saved as it stands. There
// is no box for eisyes; what is stored for it comes from socsoyes in Statement.
void TfrmInctyped::StartRow() {
  tolvan::TDataSet& row = *Pending();
  row.FieldByName("code")->SetAsString("CODE");
  row.FieldByName("name")->SetAsString("NEW NAME");
  row.FieldByName("type")->SetAsString("Normal");
  for (const char* flag : {"epfyes", "socsoyes", "eisyes", "pcbyes", "hrdfyes"})
    row.FieldByName(flag)->SetAsBoolean(true);
  row.FieldByName("mapfield")->SetAsString("otincome");
}

void TfrmInctyped::PrepareMode() {
  // rfind with position 0 matches at the start only, so "*BONUS" is a program type and "A*B" is
  // not. A displayed program type leaves the flag false.
  ProgramType_ =
      Mode() == TMode::Changing && Pending()->FieldByName("code")->AsString().rfind('*', 0) == 0;
  if (!ProgramType_) return;
  for (QWidget* control : {static_cast<QWidget*>(edtCode), static_cast<QWidget*>(edtName),
                           static_cast<QWidget*>(cboType)})
    ShowReadOnlyLime(control);
  // The captions lose their "&" and the labels their buddies, so no Alt key leads into a field
  // that cannot be changed.
  lblCode->setText("Code:");
  lblName->setText("Name:");
  lblType->setText("Category:");
  for (QLabel* label : {lblCode, lblName, lblType}) label->setBuddy(nullptr);
}

QWidget* TfrmInctyped::FirstField() const {
  return ProgramType_ ? static_cast<QWidget*>(chkEpfyes) : edtCode;
}

// The placeholder is selected whole, so the first key typed replaces "CODE" or "NEW NAME".
void TfrmInctyped::edtCodeEnter(ui::TDBEdit* edit) {
  if (Mode() == TMode::Adding && edit != edtMapfield) edit->selectAll();
}

void TfrmInctyped::edtCodeExit(ui::TDBEdit* edit) {
  if (edit->isReadOnly()) return;
  Marks().Set(edit, CheckField(edit));
}

// Returns the hint to show, or an empty string when the field is good. The blank test comes first
// because text[0] is read further down, and the asterisk test comes before the query, so "*BONUS"
// is refused for its asterisk even though that code exists.
QString TfrmInctyped::CheckField(ui::TDBEdit* edit) const {
  const std::string text = Pending()->FieldByName(edit->DataField())->AsString();
  if (text.empty()) return "Field cannot be blank";
  if (edit != edtCode) return {};
  if (text[0] == '*') return "Codes beginning with an asterisk (*) are not allowed";
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(hrsql::kIncomeTypeByCode);
  query.ParamByName("cCode")->SetAsString(text);
  // A new row's own record is none of the table's: every row found counts.
  if (DuplicateFound(query, false, Pending()->FieldByName("record")->AsInteger()))
    return "Code already entered";
  return {};
}

TRecordStatement TfrmInctyped::Statement() const {
  TRecordStatement statement;
  statement.IsUpdate = Mode() != TMode::Adding;
  statement.Sql = statement.IsUpdate ? hrsql::kUpdateIncomeType : hrsql::kInsertIncomeType;
  const bool update = statement.IsUpdate;
  tolvan::TDataSet* row = Pending();
  // The lambda holds copies of the flag and the row pointer, not references to locals, so it can
  // run after this method has returned. Values are read from the row when it runs.
  statement.Bind = [update, row](tolvan::TTOLVANQuery& query) {
    BindParam(query, "cCode", *row, "code");
    BindParam(query, "cName", *row, "name");
    BindParam(query, "cType", *row, "type");
    BindParam(query, "lEpfyes", *row, "epfyes");
    // EIS follows SOCSO: one box decides both.
    BindParam(query, "lSocsoyes", *row, "socsoyes");
    BindParam(query, "lEisyes", *row, "socsoyes");
    BindParam(query, "lPcbyes", *row, "pcbyes");
    BindParam(query, "lHrdfyes", *row, "hrdfyes");
    BindParam(query, "cMapfield", *row, "mapfield");
    // The insert is given no record number; the update needs it to find its row.
    if (update) BindParam(query, "nRecord", *row, "record");
  };
  return statement;
}

void TfrmInctyped::AlsoInTransaction() {
  // A changed type can change what processing computes, open payroll or not.
  OpenWorkQuery(hrsql::kPayrollNeedsProcessing, "MyData");
}

// The code is copied before the base class saves, because AfterSave has the pending row cancelled
// and its values are gone by then.
TSaveResult TfrmInctyped::SaveRow() {
  // The browser reads its list again and stands on the code saved.
  const std::string code = Pending()->FieldByName("code")->AsString();
  // Held through the commit, so that no payroll run computes the open
  // rows between this save and the mark it sets.
  TPayrollSaveLock busy;
  if (!busy.Held()) return {TSaveOutcome::Failed, 0, kProcessingInProgressText};
  const TSaveResult result = TRecordForm::SaveRow();
  // Set on success alone, so a failed save leaves the browser's key as it was.
  if (result.Outcome == TSaveOutcome::Saved) Globals().gLocateKey = code;
  return result;
}

}  // namespace lumen
