/*
 * Edits one employee's entitlement directly in the browser's current employee row. ShowMode notes
 * the claim type and binds the controls, StartRow fills a new row, and PrepareMode picks up the
 * employee already in an existing one. Leaving a field runs its check, which sets or clears marks,
 * and CheckBeforeSave repeats the checks and passes only with no mark left. SaveRow stores the
 * values through TClaimTypeStore and then posts the browser's row to match. Employee_ comes from
 * the employee check and Refusal_ from the last save, so both depend on that order.
 */
#include "hr/forms/clmempd.h"

#include <QFormLayout>
#include <QGridLayout>

#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/forms/picklist.h"
#include "core/globals.h"
#include "engine/datasets/field.h"
#include "hr/claimrules.h"
#include "hr/claimtypes.h"
#include "ui/changetracker.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace lumen {

namespace {

// One index serves this list, Maxima_, the labels and the maxima given to CheckClaimMaxima: 1 is
// per day throughout. A change of order must be made in all of them.
constexpr const char* kMaxFields[] = {"maxperclaim", "maxperday", "maxperweek", "maxpermonth",
                                      "maxperyear"};

// Asked before the checks and the save write to the row, which may not be in an editing state at
// that moment.
bool Editing(const tolvan::TDataSet& row) {
  return row.State() == tolvan::dsEdit || row.State() == tolvan::dsInsert;
}

}  // namespace

// Maxima_ copies the edits' pointers, which works because the class declares the edits before it
// and members are initialised in order of declaration.
TfrmClmempd::TfrmClmempd(QWidget* parent)
    : TRecordForm(parent),
      Maxima_{edtMaxperclaim, edtMaxperday, edtMaxperweek, edtMaxpermonth, edtMaxperyear} {
  setWindowTitle("Employees For Claim Type");
  auto* maxima = new QFormLayout(grpMaxima);
  maxima->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  QLabel* labels[] = {lblMaxperclaim, lblMaxperday, lblMaxperweek, lblMaxpermonth, lblMaxperyear};
  for (size_t i = 0; i < Maxima_.size(); ++i) {
    labels[i]->setBuddy(Maxima_[i]);
    maxima->addRow(labels[i], Maxima_[i]);
    Maxima_[i]->setAlignment(Qt::AlignRight);
    Maxima_[i]->setMaxLength(9);
    Maxima_[i]->setFixedWidth(110);
  }
  auto* fields = new QGridLayout(grpData);
  fields->addWidget(lblEno, 0, 0);
  fields->addWidget(edtEno, 0, 1);
  fields->addWidget(dbtEname, 0, 2);
  fields->addWidget(lblAllow, 1, 0);
  fields->addWidget(chkAllow, 1, 1);
  fields->addWidget(grpMaxima, 2, 0, 1, 3);
  fields->setColumnStretch(2, 1);
  lblEno->setBuddy(edtEno);
  lblAllow->setBuddy(chkAllow);
  edtEno->setMaxLength(10);
  dbtEname->setMinimumWidth(260);
  SetOneGroupFrame(cmdOK, cmdCancel, grpData, dbNav);

  UpperCaseTyping(edtEno);
  PickListOnF2(edtEno, 1100, [this] {
    // edtEnoExit reads the number from the row and not from the control, so the chosen key has to
    // be put there first.
    Pending()->FieldByName("eno")->SetAsString(ui::FromQt(edtEno->text()));
    edtEnoExit();
  });
  edtEno->OnEnter = [this] {
    if (Mode() == TMode::Adding) edtEno->selectAll();
  };
  edtEno->OnExit = [this] { edtEnoExit(); };
  for (size_t i = 0; i < Maxima_.size(); ++i)
    Maxima_[i]->OnExit = [this, i] { edtMaxperclaimExit(i); };
  edtMaxperyear->OnEnter = [this] { Marks().Clear(edtMaxperyear); };
  for (ui::TFieldControl* control :
       std::initializer_list<ui::TFieldControl*>{edtEno, chkAllow, edtMaxperclaim, edtMaxperday,
                                                 edtMaxperweek, edtMaxpermonth, edtMaxperyear})
    Tracker.Watch(*control);
}

TRecordForm::TMode TfrmClmempd::ModeFromTag(int tag) const {
  // A tag other than these two only displays, so an unexpected one cannot start an edit.
  return tag == 600135 ? TMode::Adding : tag == 600140 ? TMode::Changing : TMode::Displaying;
}

QString TfrmClmempd::EntityWords() const {
  return "Employees For Claim Type \"" + ui::ToQt(TypeName_) + "\"";
}

void TfrmClmempd::ShowMode() {
  // The browser's current claim type; opened without its lists the form
  // shows nothing.
  tolvan::TTOLVANQuery& types = dtaQry->qryClmtype;
  if (types.Active() && !types.IsEmpty()) {
    Type_ = types.FieldByName("record")->AsInteger();
    TypeName_ = types.FieldByName("name")->AsString();
  }
  tolvan::TTOLVANQuery& row = dtaQry->qryClmemp;
  if (!row.Active() && ModeFromTag(Tag()) != TMode::Displaying) {
    ui::ShowWarning(this, "There is no claim type to entitle employees to.");
    CloseWithoutQuestion(QDialog::Rejected);
    return;
  }
  // Whole amounts shown with thousands separators, edited without.
  for (const char* name : kMaxFields) {
    // When displaying, the row may be closed and have no such fields, so they are looked up in a
    // way that allows for none.
    if (tolvan::TField* field = row.FindField(name); field != nullptr) {
      field->SetDisplayFormat("#,0");
      field->SetEditFormat("0");
    }
  }
  SetPending(&row);
  tolvan::TDataSource* source = dtaQry->FindDataSource("dtsQryclmemp");
  const std::pair<ui::TFieldControl*, const char*> bound[] = {{edtEno, "eno"},
                                                              {dbtEname, "ename"},
                                                              {chkAllow, "allow"},
                                                              {edtMaxperclaim, "maxperclaim"},
                                                              {edtMaxperday, "maxperday"},
                                                              {edtMaxperweek, "maxperweek"},
                                                              {edtMaxpermonth, "maxpermonth"},
                                                              {edtMaxperyear, "maxperyear"}};
  for (const auto& [control, field] : bound) {
    control->SetDataSource(source);
    control->SetDataField(field);
  }
  dbNav->SetDataSource(source);
  // Comes after the type, the pending row and the bindings are set, since StartRow writes Type_
  // into Pending().
  TRecordForm::ShowMode();
}

// A new entitlement starts as allowed and without limits. The employee stays 0 until a number has
// been checked.
void TfrmClmempd::StartRow() {
  tolvan::TDataSet& row = *Pending();
  row.FieldByName("clmrecno")->SetAsInteger(Type_);
  row.FieldByName("erecno")->SetAsInteger(0);
  row.FieldByName("allow")->SetAsBoolean(true);
  for (const char* name : kMaxFields) row.FieldByName(name)->SetAsInteger(kNoClaimLimit);
  Employee_ = 0;
}

void TfrmClmempd::PrepareMode() {
  // A closed or empty list has no record to read, and then Employee_ keeps its value.
  if (Pending()->Active() && !Pending()->IsEmpty())
    Employee_ = Pending()->FieldByName("erecno")->AsInteger();
  if (Mode() == TMode::Displaying) {
    cmdCancel->setFocusPolicy(Qt::StrongFocus);
    cmdCancel->setFocus();
  }
}

// 0 stands for a row not stored yet. For a stored one, its own number keeps the duplicate check
// from finding the row itself.
int32_t TfrmClmempd::OwnRecord() const {
  return Mode() == TMode::Adding ? 0 : Pending()->FieldByName("record")->AsInteger();
}

void TfrmClmempd::edtEnoExit() {
  if (Mode() == TMode::Displaying) return;
  tolvan::TDataSet& row = *Pending();
  // Reset first, so that a blank or unknown number cannot leave the previous employee to be saved.
  Employee_ = 0;
  const std::string eno = row.FieldByName("eno")->AsString();
  if (eno.empty()) {
    Marks().Set(edtEno, "Field cannot be blank");
    return;
  }
  TClaimTypeStore store(dtaTemp->dbaData);
  const TEntitledEmployee employee = store.FindEmployee(eno);
  Employee_ = employee.Record;
  // Done for an unknown number too, which puts 0 in erecno, so the row does not go on pointing at
  // the earlier employee.
  if (Editing(row)) {
    row.FieldByName("erecno")->SetAsInteger(employee.Record);
    row.FieldByName("ename")->SetAsString(employee.Name);
    row.FieldByName("brrecno")->SetAsInteger(employee.Brrecno);
  }
  if (employee.Record == 0) {
    Marks().Set(edtEno, "Employee number is not valid");
  } else if (store.EntitlementTaken(Type_, employee.Record, OwnRecord())) {
    Marks().Set(edtEno, kEntitlementTakenText);
  } else {
    Marks().Clear(edtEno);
  }
}

void TfrmClmempd::edtMaxperclaimExit(size_t field) {
  if (Mode() == TMode::Displaying) return;
  tolvan::TDataSet& row = *Pending();
  tolvan::TField* left = row.FieldByName(kMaxFields[field]);
  // An emptied maximum means no limit, so the row gets that value instead of a null.
  if (left->IsNull() && Editing(row)) left->SetAsInteger(kNoClaimLimit);
  TClaimMaxima maxima{};
  for (size_t i = 0; i < maxima.size(); ++i)
    maxima[i] = row.FieldByName(kMaxFields[i])->AsInteger();
  // Changing one maximum can settle a conflict marked on another, so all five marks go before the
  // field just left is judged. If per day was marked for being below per claim, lowering per claim
  // removes that mark. An empty text from the check leaves the field unmarked.
  for (ui::TDBEdit* edit : Maxima_) Marks().Clear(edit);
  Marks().Set(Maxima_[field], ui::ToQt(CheckClaimMaxima(maxima, field)));
}

// The loop stops at the first mark, because the next pass would clear the marks of all five maxima
// and lose it. A mark on the employee keeps it from starting.
bool TfrmClmempd::CheckBeforeSave() {
  edtEnoExit();
  // Every maximum as if each were left, so that none out of order is
  // stored whatever the order the fields were visited in.
  for (size_t i = 0; i < Maxima_.size() && Marks().Count() == 0; ++i) edtMaxperclaimExit(i);
  return Marks().Count() == 0;
}

TSaveResult TfrmClmempd::SaveRow() {
  tolvan::TDataSet& row = *Pending();
  TEntitlement entitlement;
  entitlement.Record = OwnRecord();
  entitlement.Clmrecno = Type_;
  entitlement.Erecno = Employee_;
  entitlement.Allow = row.FieldByName("allow")->AsBoolean();
  for (size_t i = 0; i < entitlement.Maxima.size(); ++i)
    entitlement.Maxima[i] = row.FieldByName(kMaxFields[i])->AsInteger();
  const TClaimTypeResult saved = TClaimTypeStore(dtaTemp->dbaData).SaveEntitlement(entitlement);
  // Replaced at each save, so a refusal from an earlier try does not linger. SaveFailed and
  // SaveFailedText both read it.
  Refusal_ = saved.Refusal;
  const int32_t record = entitlement.Record > 0 ? entitlement.Record : saved.Record;
  if (saved.Outcome == TSaveOutcome::Saved && Editing(row)) {
    // The browser's list shows the row as stored, with its record number.
    ui::TChangeTracker::TGuard guard(Tracker);
    // The entitlement is already stored by now, so a failure here only cancels the browser's row
    // and does not change the outcome returned.
    try {
      row.FieldByName("record")->SetAsInteger(record);
      row.FieldByName("clmrecno")->SetAsInteger(Type_);
      row.Post();
    } catch (const std::exception&) {
      // The browser reads its list again after the form.
      if (Editing(row)) row.Cancel();
    }
  }
  return {saved.Outcome, record, saved.Error};
}

void TfrmClmempd::SaveFailed() {
  // Without a refusal the failure is not about the employee, so no field is marked and the general
  // text is shown.
  if (!Refusal_.empty()) Marks().Set(edtEno, ui::ToQt(Refusal_));
}

QString TfrmClmempd::SaveFailedText() const {
  return Refusal_.empty() ? QString(kSaveFailedText) : ui::ToQt(Refusal_);
}

}  // namespace lumen
