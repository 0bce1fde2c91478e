/*
 * Edits one row of the race, religion or branch list in a single form, with the Tag choosing the
 * table and whether a row is added or changed. ShowMode sets Table_, on which IsBranch and the SQL
 * depend, and binds the edits to the list's own query before the base form carries on. Leaving a
 * field runs CheckField on the value already written to that row, and the result becomes the
 * field's mark. Statement later binds the same row's values to an insert or an update.
 */
#include "hr/forms/racedet.h"

#include <QFormLayout>

#include "core/dataqry.h"
#include "core/globals.h"
#include "core/texthelpers.h"
#include "engine/base/locales.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "hr/statements.h"
#include "ui/dialogs.h"

namespace lumen {

namespace {

constexpr const char* kBlankText = "Field cannot be blank";

}  // namespace

TfrmRacedet::TfrmRacedet(QWidget* parent) : TRecordForm(parent) {
  setWindowTitle("Race Data");
  auto* fields = new QFormLayout(grpData);
  fields->addRow(lblCode, edtCode);
  fields->addRow(lblName, edtName);
  lblCode->setBuddy(edtCode);
  lblName->setBuddy(edtName);
  SetOneGroupFrame(cmdOK, cmdCancel, grpData, nullptr);
  UpperCaseTyping(edtCode);
  for (ui::TDBEdit* edit : {edtCode, edtName}) {
    edit->OnEnter = [this, edit] { edtNameEnter(edit); };
    edit->OnExit = [this, edit] { edtNameExit(edit); };
    Tracker.Watch(*edit);
  }
}

// Three tags add, one per table; any other tag changes, so 100205 adds a religion and 100210
// changes one.
TRecordForm::TMode TfrmRacedet::ModeFromTag(int tag) const {
  return tag == 100105 || tag == 100205 || tag == 100305 ? TMode::Adding : TMode::Changing;
}

QString TfrmRacedet::EntityWords() const {
  QString word = QString::fromStdString(Table_);
  if (!word.isEmpty()) word[0] = word[0].toUpper();
  return word;
}

void TfrmRacedet::ShowMode() {
  const int tag = Tag();
  // A tag outside the race and branch ranges falls through to religion, so a new table needs its
  // own range here.
  Table_ = tag >= 100105 && tag <= 100110   ? "race"
           : tag >= 100305 && tag <= 100310 ? "branch"
                                            : "religion";
  tolvan::TTOLVANQuery* list = IsBranch()         ? &dtaQry->qryBranch
                               : Table_ == "race" ? &dtaQry->qryRace
                                                  : &dtaQry->qryReligion;
  SetPending(list);
  tolvan::TDataSource* source = dtaQry->FindDataSource(IsBranch()         ? "dtsQrybranch"
                                                       : Table_ == "race" ? "dtsQryrace"
                                                                          : "dtsQryreligion");
  edtName->SetDataSource(source);
  edtName->SetDataField("name");
  if (IsBranch()) {
    edtCode->SetDataSource(source);
    edtCode->SetDataField("code");
  } else {
    lblCode->hide();
    edtCode->hide();
    adjustSize();
  }
  // Asks ModeFromTag directly because the base ShowMode has not run yet at this point.
  if (ModeFromTag(tag) == TMode::Changing) {
    // FindField may give null for a list without this column; such a list passes as having no
    // branch rows. A brrecno of 2 is refused, 0 is not.
    const tolvan::TField* branch = list->FindField("brrecno");
    if (branch != nullptr && branch->AsInteger() > 0) {
      // Rows imported from a branch are that branch's to change.
      ui::ShowWarning(this, EntityWords() + " data from a branch cannot be changed");
      CloseWithoutQuestion(QDialog::Rejected);
      // Leaves before the base ShowMode, so a refused row never gets as far as being edited.
      return;
    }
  }
  TRecordForm::ShowMode();
}

void TfrmRacedet::StartRow() {
  Pending()->FieldByName("name")->SetAsString("*Change Me");
  if (IsBranch()) Pending()->FieldByName("code")->SetAsString("*CODE");
}

void TfrmRacedet::PrepareMode() {
  if (IsBranch() && Mode() == TMode::Changing) {
    const std::string code = Pending()->FieldByName("code")->AsString();
    // Whole codes are compared, so MAINLAND can still be edited.
    edtCode->setEnabled(code != "ALL" && code != "MAIN");
  }
}

// Relies on PrepareMode having set the enabled state: a disabled code edit cannot take the focus,
// so the name gets it.
QWidget* TfrmRacedet::FirstField() const {
  return IsBranch() && edtCode->isEnabled() ? static_cast<QWidget*>(edtCode) : edtName;
}

void TfrmRacedet::edtNameEnter(ui::TDBEdit* edit) {
  if (edit == edtName) Marks().Clear(edit);
  // With the placeholder selected, the first key replaces "*Change Me" and is not added to it.
  if (Mode() == TMode::Adding) edit->selectAll();
}

void TfrmRacedet::edtNameExit(ui::TDBEdit* edit) { Marks().Set(edit, CheckField(edit)); }

QString TfrmRacedet::CheckField(ui::TDBEdit* edit) {
  // The control has written its text into the field before it is left.
  const std::string fieldName = edit == edtCode ? "code" : "name";
  std::string text = Pending()->FieldByName(fieldName)->AsString();
  if (text.empty()) return kBlankText;
  // For a branch only the code has to be unique; its name is refused when blank and is otherwise
  // kept as typed.
  if (edit == edtName && IsBranch()) return {};
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  if (IsBranch()) {
    query.SetSQLText(hrsql::kBranchByCode);
    query.ParamByName("cCode")->SetAsString(tolvan::AnsiUpperCase(text));
  } else {
    text = ProperCase(text);
    // "orang asli" is written back as "Orang Asli". Text already in proper case is left alone, so
    // the row is not touched without need.
    if (text != Pending()->FieldByName("name")->AsString()) {
      // The form's own rewrite; what the user typed has counted already.
      ui::TChangeTracker::TGuard guard(Tracker);
      Pending()->FieldByName("name")->SetAsString(text);
    }
    query.SetSQLText(hrsql::RowNamed(Table_));
    query.ParamByName("cName")->SetAsString(tolvan::AnsiUpperCase(text));
  }
  // When changing, the row itself is found under its own name; its record number keeps it from
  // counting as a duplicate.
  const int32_t own = Pending()->FieldByName("record")->AsInteger();
  if (DuplicateFound(query, Mode() == TMode::Adding, own))
    return QString("Duplicate ") + (IsBranch() ? "code" : "name") + " found";
  return {};
}

TRecordStatement TfrmRacedet::Statement() const {
  TRecordStatement statement;
  if (Mode() == TMode::Adding) {
    statement.Sql = hrsql::InsertListRow(Table_, IsBranch());
  } else {
    statement.IsUpdate = true;
    statement.Sql = hrsql::UpdateListRow(Table_, IsBranch());
  }
  const bool branch = IsBranch();
  const bool update = statement.IsUpdate;
  tolvan::TDataSet* row = Pending();
  // The lambda copies the two flags but holds only a pointer to the row, so values are read when
  // it runs and the pending data set must still exist then.
  statement.Bind = [branch, update, row](tolvan::TTOLVANQuery& query) {
    if (branch) BindParam(query, "cCode", *row, "code");
    BindParam(query, "cName", *row, "name");
    if (update) BindParam(query, "nRecord", *row, "record");
  };
  return statement;
}

}  // namespace lumen
