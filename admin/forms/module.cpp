/*
 * Shows a module list as a table of ticks and carries each change straight back into that list.
 * FormShow picks the list, opens and ticks it if that has not been done, and reads the other
 * users' module texts for cloning; Fill then draws the table from the list. Edits go the other way
 * through itemChanged, with Filling_ keeping Fill's own work from being taken for the user's.
 * Table row i stands for list entry i, so the two must keep the same order.
 */
#include "admin/forms/module.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "admin/statements.h"
#include "core/asciitext.h"
#include "core/datamodu.h"
#include "core/globals.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace lumen {

TfrmModule::TfrmModule(QWidget* parent) : TForm(parent) {
  setWindowTitle("Manage Module Access For User");
  tblView->setColumnCount(2);
  tblView->setHorizontalHeaderLabels({"Module Description", "Selected"});
  tblView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  tblView->verticalHeader()->hide();
  tblView->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblView->setSelectionMode(QAbstractItemView::SingleSelection);
  tblView->setMinimumSize(460, 360);
  tblView->verticalHeader()->setDefaultSectionSize(20);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdSeleall);
  buttons->addWidget(cmdSelenone);
  buttons->addStretch();
  buttons->addWidget(cboUsers);
  buttons->addWidget(cmdClone);
  buttons->addWidget(cmdCancel);
  cboUsers->setMinimumWidth(120);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tblView);
  layout->addLayout(buttons);
  layout->addWidget(staBar);
  staBar->setSizeGripEnabled(false);
  // Fires for changes made by code as well as by the user, so the handler has to tell them apart
  // through Filling_.
  connect(tblView, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) { tblViewSelectedPropertiesEditValueChanged(item); });
  connect(cmdSeleall, &QPushButton::clicked, this, [this] { cmdSeleallClick(true); });
  connect(cmdSelenone, &QPushButton::clicked, this, [this] { cmdSeleallClick(false); });
  connect(cmdClone, &QPushButton::clicked, this, [this] { cmdCloneClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// The caption is the only switch for read-only use, so a caller must set it before the form is
// shown.
bool TfrmModule::DisplayMode() const { return windowTitle().startsWith("Display"); }

void TfrmModule::FormShow() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (List_ == nullptr) List_ = &Own_;
  // Ticks of an earlier visit within the same editor stay as they were.
  if (!List_->IsOpen()) {
    // Reached on the first visit only; the ticks then come from the stored text of the current
    // user row, if that table is open.
    List_->Open();
    if (dtaMod != nullptr && dtaMod->tblMnpsmain.Active())
      List_->TickFrom(dtaMod->tblMnpsmain.FieldByName("modules")->AsString());
  }
  Fill();
  const bool display = DisplayMode();
  for (QWidget* w : {static_cast<QWidget*>(cmdSeleall), static_cast<QWidget*>(cmdSelenone),
                     static_cast<QWidget*>(cboUsers), static_cast<QWidget*>(cmdClone)})
    w->setVisible(!display);
  if (!display) {
    tolvan::TTOLVANQuery users;
    users.SetSessionName("Default");
    users.SetDatabaseName("MyData");
    users.SetSQLText(adminsql::kUserModules);
    users.Open();
    // The blank entry is selected at first, and cmdCloneClick does nothing on an empty name.
    cboUsers->addItem(QString());  // no user
    for (; !users.Eof(); users.Next()) {
      const std::string name = users.FieldByName("name")->AsString();
      // The texts are read once here, so a clone uses the rights as they stood when the form was
      // shown.
      UserModules_[name] = users.FieldByName("modules")->AsString();
      cboUsers->addItem(ui::ToQt(name));
    }
  }
  QApplication::restoreOverrideCursor();
  tblView->setFocus();
}

void TfrmModule::Fill() {
  // setItem emits itemChanged; without the flag each redraw would set gFieldsChanged as if the
  // user had ticked something.
  Filling_ = true;
  const auto& rows = List_->Rows();
  tblView->setRowCount(static_cast<int>(rows.size()));
  const bool display = DisplayMode();
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    auto* text = new QTableWidgetItem(ui::ToQt(rows[static_cast<size_t>(i)].Description));
    text->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    tblView->setItem(i, 0, text);
    auto* tick = new QTableWidgetItem;
    // Without ItemIsUserCheckable the tick is still drawn but cannot be toggled.
    tick->setFlags(display ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                           : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    tick->setCheckState(rows[static_cast<size_t>(i)].Selected ? Qt::Checked : Qt::Unchecked);
    tblView->setItem(i, 1, tick);
  }
  // The tick column becomes current, so the space bar toggles the tick at once.
  if (!rows.empty()) tblView->setCurrentCell(0, 1);
  Filling_ = false;
}

void TfrmModule::tblViewSelectedPropertiesEditValueChanged(QTableWidgetItem* item) {
  if (Filling_ || item->column() != 1) return;
  auto& rows = List_->Rows();
  const auto row = static_cast<size_t>(item->row());
  if (row >= rows.size()) return;
  rows[row].Selected = item->checkState() == Qt::Checked;
  Globals().gFieldsChanged = true;
}

// Changes the list first and redraws from it, which puts the current cell back on the first row.
// The handler for single ticks is silent during Fill, so the change is flagged here.
void TfrmModule::cmdSeleallClick(bool selected) {
  List_->SelectAll(selected);
  Fill();
  Globals().gFieldsChanged = true;
  tblView->setFocus();
}

// Ticks the list from the chosen user's module text. The names are compared without regard to
// ASCII case, so "clerk" cannot be cloned onto "CLERK"; with no open user row the edited name is
// empty and matches no choice.
void TfrmModule::cmdCloneClick() {
  const std::string name = ui::FromQt(cboUsers->currentText());
  if (name.empty()) return;
  const std::string editing = dtaMod != nullptr && dtaMod->tblMnpsmain.Active()
                                  ? dtaMod->tblMnpsmain.FieldByName("name")->AsString()
                                  : std::string();
  if (AsciiUpper(name) == AsciiUpper(editing)) {
    ui::ShowError(this, "Cannot clone the same user");
    tblView->setFocus();
    return;
  }
  const auto found = UserModules_.find(name);
  if (found != UserModules_.end()) {
    staBar->showMessage("Cloning. Please wait...");
    // Fill moves to row 0, so the row is remembered and restored.
    const int current = tblView->currentRow();
    List_->TickFrom(found->second);
    Fill();
    if (current >= 0) tblView->setCurrentCell(current, 1);
    staBar->clearMessage();
    Globals().gFieldsChanged = true;
  }
  tblView->setFocus();
}

}  // namespace lumen
