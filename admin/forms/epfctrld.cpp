/*
 * Edits the current row of the EPF parts table through bound controls. The row goes into edit
 * state when the form is shown, each field is checked and normalised when it is left, and Save
 * posts the row. One tracker records whether something was changed and is asked before closing; a
 * row still being edited at close is cancelled, so leaving without Save stores nothing.
 */
#include "admin/forms/epfctrld.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "admin/preferrules.h"
#include "core/datamodu.h"
#include "core/globals.h"
#include "core/workqueries.h"
#include "engine/datasets/field.h"
#include "ui/dialogs.h"
#include "ui/entermoveson.h"
#include "ui/overwritetyping.h"
#include "ui/text.h"

namespace lumen {

namespace {

tolvan::TTOLVANTable& Parts() { return dtaMod->tblEpfctrl; }

}  // namespace

// The tracker is given the address of a global flag, which outlives the form.
TfrmEpfctrld::TfrmEpfctrld(QWidget* parent) : TForm(parent), Tracker_(&Globals().gFieldsChanged2) {
  setWindowTitle("Change EPF Schedule Part Settings");
  auto* form = new QFormLayout;
  form->addRow("Part:", staEpfpart);
  form->addRow("Max. Table Amt.:", staMaxamt);
  form->addRow("Ee' Rate For Amts. Above Maximum:", edtEerate4max);
  form->addRow("Er' Rate For Amts. Above Maximum:", edtErrate4max);
  form->addRow("Wage Cut-Off If Bonus Paid:", edtWagecutoff);
  form->addRow("Er' Rate If Bonus+Wage Above Cut-Off:", edtErrate4bonuswage);
  for (QLabel* label : {static_cast<QLabel*>(staEpfpart), static_cast<QLabel*>(staMaxamt)}) {
    // A label paints the Window colour set below only when it fills its own background.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(0x9E, 0xDA, 0x47));  // lime
    label->setPalette(palette);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addLayout(form);
  layout->addLayout(buttons);

  // Pairs each control with its column; the exit handler later reads the column name back from the
  // control, so the two must match.
  const std::pair<ui::TFieldControl*, const char*> bound[] = {
      {staEpfpart, "epfpart"},       {staMaxamt, "maxamt"},
      {edtEerate4max, "eerate4max"}, {edtErrate4max, "errate4max"},
      {edtWagecutoff, "wagecutoff"}, {edtErrate4bonuswage, "errate4bonuswage"}};
  for (const auto& [control, field] : bound) {
    if (dtaMod != nullptr) control->SetDataSource(&dtaMod->dtsEpfctrl);
    control->SetDataField(field);
  }
  for (ui::TDBEdit* edit : {edtEerate4max, edtErrate4max, edtWagecutoff, edtErrate4bonuswage}) {
    Tracker_.Watch(*edit);
    edit->OnExit = [this, edit] { edtEerate4maxExit(edit); };
  }
  edtErrate4bonuswage->OnEnter = [this] { Marks.Clear(edtErrate4bonuswage); };
  ui::TEnterMovesOn::Install(this);
  ui::TOverwriteTyping::Install(this);
  Marks.AddButton(cmdOK);
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Returns true when the row is in edit state, whether it was already or has just become so.
// FormShow and cmdOKClick both call it, so a row that was held by another workstation at opening
// is tried again on Save.
bool TfrmEpfctrld::BeginEdit() {
  if (Parts().State() == tolvan::dsEdit) return true;
  try {
    Parts().Edit();
    return true;
  } catch (const std::exception& error) {
    // Another workstation holds the row: say so and leave the editor open.
    ui::ShowWarning(this, ui::ToQt(error.what()));
    return false;
  }
}

void TfrmEpfctrld::FormShow() {
  {
    // Entering edit state may refresh the bound controls; the guard covers that step and the Reset
    // after it starts the count of changes from the loaded row.
    ui::TChangeTracker::TGuard loading(Tracker_);
    BeginEdit();
  }
  Tracker_.Reset();
  edtEerate4max->setFocus();
}

void TfrmEpfctrld::edtEerate4maxExit(ui::TDBEdit* field) {
  // One handler serves all four edits, and the control's address selects the rule. The last case
  // stands for edtErrate4bonuswage, so a fifth edit would need its own branch.
  const TEpfRate kind = field == edtEerate4max   ? TEpfRate::Employee
                        : field == edtErrate4max ? TEpfRate::EmployerMax
                        : field == edtWagecutoff ? TEpfRate::WageCutOff
                                                 : TEpfRate::BonusWage;
  std::string stored;
  const std::string message = EpfRateRule(kind, ui::FromQt(field->text()), stored);
  // Writes back only a valid value whose stored form differs from the typed text, and only in edit
  // state. An invalid text stays as typed beside its mark.
  if (message.empty() && stored != ui::FromQt(field->text()) && Parts().State() == tolvan::dsEdit)
    Parts().FieldByName(field->DataField())->SetAsString(stored);
  Marks.Set(field, ui::ToQt(message));
}

void TfrmEpfctrld::cmdOKClick() {
  if (!BeginEdit()) return;
  try {
    PostAndFlush(Parts());
  } catch (const std::exception& error) {
    // The form stays open with the tracker untouched, so the changes still count as unsaved.
    ui::ShowWarning(this, ui::ToQt(error.what()));
    return;
  }
  // Reset comes before accept, so a close query made on the way out finds no unsaved changes.
  Tracker_.Reset();
  accept();
}

bool TfrmEpfctrld::FormCloseQuery() { return Tracker_.MayClose(this, Marks); }

void TfrmEpfctrld::FormClose() {
  // Active is tested first, and the state test leaves a row alone that is no longer being edited.
  if (Parts().Active() && Parts().State() == tolvan::dsEdit) Parts().Cancel();
}

}  // namespace lumen
