/*
 * Lists the planner items of a range of days and lets the user add, change and delete them in one
 * window. Reload fills Items_ from the store, and a table row's number is also its index there.
 * Editing copies one item into Item_, sets Editing_ and freezes the list until LeaveEditMode.
 * Checks made on leaving a field put refusals in Marks_, which must be empty before cmdOKClick
 * stores anything. Globals supply the starting day and carry gRecordSaved, which tells the rest of
 * the program that something was stored.
 */
#include "hr/forms/mainplan.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPixmap>
#include <QVBoxLayout>
#include <cmath>

#include "core/datatemp.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "core/payrecord.h"
#include "hr/forms/deleplanner.h"
#include "ui/dialogs.h"
#include "ui/entermoveson.h"
#include "ui/text.h"

namespace lumen {

namespace {

// The colours a clerk picks from, as blue-green-red numbers; 0 is none
// (the month view then marks the day yellow).
struct TColourChoice {
  const char* Name;
  // Red is in the lowest byte, so 255 is red and 16711680 is blue.
  int32_t Number;
};
constexpr TColourChoice kColours[] = {
    {"Not selected", 0}, {"Red", 255},          {"Lime", 65280},      {"Yellow", 65535},
    {"Blue", 16711680},  {"Fuchsia", 16711935}, {"Aqua", 16776960},   {"Maroon", 128},
    {"Green", 32768},    {"Olive", 32896},      {"Navy", 8388608},    {"Purple", 8388736},
    {"Teal", 8421376},   {"Gray", 8421504},     {"Silver", 12632256}, {"White", 16777215},
};

// Takes the bytes apart from the low end: 32896 is 128 + 128 * 256, so red 128, green 128 and blue
// 0, which is olive.
QColor ColourOf(int32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// The flags leave out editing and user checking, so the PH box shows a state that a click cannot
// change. The table owns the cell once setItem has taken it.
QTableWidgetItem* Cell(const std::string& text) {
  auto* cell = new QTableWidgetItem(ui::ToQt(text));
  cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return cell;
}

}  // namespace

// Arranges the controls and connects them. No items are read here; that waits for FormShow, when
// the planner day is taken from the globals.
TfrmMainplan::TfrmMainplan(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle("Manage Planner Items");
  auto* filter = new QHBoxLayout;
  filter->addWidget(lblFrom);
  filter->addWidget(datFrom);
  filter->addWidget(lblTo);
  filter->addWidget(datTo);
  filter->addWidget(cmdFilter);
  filter->addStretch();
  lblFrom->setBuddy(datFrom);
  lblTo->setBuddy(datTo);

  tblView->setColumnCount(4);
  tblView->setHorizontalHeaderLabels({"Start Date", "End Date", "Description", "PH"});
  tblView->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblView->setSelectionMode(QAbstractItemView::SingleSelection);
  tblView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblView->verticalHeader()->hide();
  tblView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  tblView->setColumnWidth(0, 100);
  tblView->setColumnWidth(1, 100);
  tblView->setColumnWidth(3, 40);
  tblView->setMinimumSize(560, 180);

  for (const TColourChoice& colour : kColours) {
    QPixmap swatch(16, 16);
    // Number 0 would otherwise be drawn as black, since all its colour bytes are 0.
    swatch.fill(colour.Number == 0 ? QColor(Qt::transparent) : ColourOf(colour.Number));
    // The number goes along as the entry's data; ShowColour searches by it and cmdOKClick stores
    // it.
    cboColour->addItem(QIcon(swatch), colour.Name, colour.Number);
  }
  // The entry fields sit inside grpData, so enabling or disabling that one box switches them
  // together.
  auto* fields = new QFormLayout(grpData);
  auto* dates = new QHBoxLayout;
  dates->addWidget(datStarttime);
  dates->addWidget(lblEndtime);
  dates->addWidget(datEndtime);
  dates->addStretch();
  fields->addRow(lblStarttime, dates);
  fields->addRow(lblSubject, edtSubject);
  fields->addRow(chkNotes, memNotes);
  auto* marks = new QHBoxLayout;
  marks->addWidget(chkPh);
  marks->addSpacing(24);
  marks->addWidget(lblColour);
  marks->addWidget(cboColour);
  marks->addStretch();
  fields->addRow(marks);
  lblStarttime->setBuddy(datStarttime);
  lblEndtime->setBuddy(datEndtime);
  lblSubject->setBuddy(edtSubject);
  lblColour->setBuddy(cboColour);
  edtSubject->setMaxLength(40);
  memNotes->setFixedHeight(60);
  memNotes->setEnabled(false);
  // Without this, Tab would type a tab character and the keyboard could not leave the notes.
  memNotes->setTabChangesFocus(true);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {cmdAdd, cmdChange, cmdDelete, cmdDelrange}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filter);
  layout->addWidget(tblView);
  layout->addWidget(grpData);
  layout->addLayout(buttons);

  grpData->setEnabled(false);
  cmdOK->setEnabled(false);
  Marks_.AddButton(cmdOK);
  ui::TEnterMovesOn::Install(this);

  connect(cmdFilter, &QPushButton::clicked, this, [this] { cmdFilterClick(); });
  connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAddClick(); });
  connect(cmdChange, &QPushButton::clicked, this, [this] { cmdChangeClick(); });
  connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDeleteClick(); });
  connect(cmdDelrange, &QPushButton::clicked, this, [this] { cmdDelrangeClick(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancelClick(); });
  connect(chkNotes, &QCheckBox::clicked, this, [this] { chkNotesClick(); });
  connect(tblView, &QTableWidget::cellDoubleClicked, this, [this] { cmdChangeClick(); });
  connect(tblView, &QTableWidget::currentCellChanged, this, [this](int row) {
    // The row is -1 while the table is emptied, hence the range check. During editing the colour
    // box belongs to the item being edited and must not follow the list.
    if (!Editing_ && row >= 0 && row < static_cast<int>(Items_.size()))
      ShowColour(Items_[row].Colour);
  });
  datFrom->OnExit = [this] { datFromExit(datFrom); };
  datTo->OnExit = [this] { datFromExit(datTo); };
  datStarttime->OnExit = [this] { FieldExit(datStarttime); };
  datEndtime->OnExit = [this] { FieldExit(datEndtime); };
  edtSubject->OnExit = [this] { FieldExit(edtSubject); };
  edtSubject->OnEnter = [this] {
    // A new item starts with a placeholder description; selecting it lets the first key typed
    // replace it.
    if (Editing_ && Item_.Record <= 0) edtSubject->selectAll();
  };
  memNotes->installEventFilter(this);
}

// Both filter dates must be set before Reload, which reads them. The floor drops the time of day.
void TfrmMainplan::FormShow() {
  const TDateTime day = std::floor(Globals().gPlannerDate);
  datFrom->SetDate(day);
  datTo->SetDate(day);
  Reload(0);
  setWindowTitle(ui::ToQt(PlannerCaption(day, day)));
  tblView->setFocus();
}

// An empty filter box counts as the planner day, so callers always get a date.
TDateTime TfrmMainplan::FilterDate(ui::TDBDateEdit* date) const {
  return date->Date() ? *date->Date() : std::floor(Globals().gPlannerDate);
}

// Reads the items of the filter range again and selects the one whose record is standOn, or the
// first row when that is 0 or no longer in the range. On an error the list is emptied and a
// warning shown, so old rows are not left on screen.
void TfrmMainplan::Reload(int32_t standOn) {
  try {
    Items_ = TPlannerStore(dtaTemp->dbaData).List(FilterDate(datFrom), FilterDate(datTo));
  } catch (const std::exception& error) {
    Items_.clear();
    ui::ShowWarning(this, ui::ToQt(error.what()));
  }
  // Going through 0 rows discards the old cells before the new ones are made.
  tblView->setRowCount(0);
  tblView->setRowCount(static_cast<int>(Items_.size()));
  int current = Items_.empty() ? -1 : 0;
  for (int row = 0; row < static_cast<int>(Items_.size()); ++row) {
    const TPlannerItem& item = Items_[row];
    tblView->setItem(row, 0, Cell(ShortDateText(item.Start)));
    tblView->setItem(row, 1, Cell(ShortDateText(item.End)));
    tblView->setItem(row, 2, Cell(item.Subject));
    QTableWidgetItem* ph = Cell("");
    ph->setCheckState(item.Ph ? Qt::Checked : Qt::Unchecked);
    tblView->setItem(row, 3, ph);
    if (standOn > 0 && item.Record == standOn) current = row;
  }
  if (current >= 0) {
    tblView->setCurrentCell(current, 0);
    ShowColour(Items_[current].Colour);
  } else {
    ShowColour(0);
  }
  // Reload is not enough to enable these two while editing, so LeaveEditMode has to come before
  // it.
  cmdChange->setEnabled(!Editing_ && !Items_.empty());
  cmdDelete->setEnabled(!Editing_ && !Items_.empty());
}

// Gives 0 when no row is selected, which callers take as nothing to change or delete.
int32_t TfrmMainplan::CurrentRecord() const {
  const int row = tblView->currentRow();
  return row >= 0 && row < static_cast<int>(Items_.size()) ? Items_[row].Record : 0;
}

// A number not in the list gets an entry of its own, so saving the item does not replace its
// colour. The entry stays, and the next search finds it instead of adding another.
void TfrmMainplan::ShowColour(int32_t colour) {
  int index = cboColour->findData(colour);
  if (index < 0) {
    // A colour stored by another program keeps its number.
    QPixmap swatch(16, 16);
    swatch.fill(ColourOf(colour));
    cboColour->addItem(QIcon(swatch), QString("Colour %1").arg(colour), colour);
    index = cboColour->count() - 1;
  }
  cboColour->setCurrentIndex(index);
}

void TfrmMainplan::cmdFilterClick() {
  Reload(0);
  setWindowTitle(ui::ToQt(PlannerCaption(FilterDate(datFrom), FilterDate(datTo))));
  tblView->setFocus();
}

void TfrmMainplan::datFromExit(ui::TDBDateEdit* date) {
  if (!date->Date()) date->SetDate(std::floor(Globals().gPlannerDate));
}

// Description and notes both start as the placeholder, by which FieldExit later recognises notes
// nobody has written.
void TfrmMainplan::cmdAddClick() {
  TPlannerItem item;
  item.Start = item.End = std::floor(Globals().gPlannerDate);
  item.Subject = item.Notes = kNewPlannerDescription;
  EnterEditMode(item, "Adding Items");
}

void TfrmMainplan::cmdChangeClick() {
  const int row = tblView->currentRow();
  // Double-clicking the table also leads here. A record of 1 or more proves that the row lies
  // within Items_, so the index below is valid.
  if (Editing_ || CurrentRecord() < 1) {
    tblView->setFocus();
    return;
  }
  EnterEditMode(Items_[row], "Changing Item");
}

// Keeps the untouched item in Item_ for comparison when saving, and disables the list and its
// buttons so the selection cannot move meanwhile.
void TfrmMainplan::EnterEditMode(const TPlannerItem& item, const char* caption) {
  Editing_ = true;
  Item_ = item;
  grpData->setTitle(caption);
  datStarttime->SetDate(std::floor(item.Start));
  datEndtime->SetDate(std::floor(item.End));
  edtSubject->setText(ui::ToQt(item.Subject));
  memNotes->setPlainText(ui::ToQt(item.Notes));
  chkPh->setChecked(item.Ph);
  ShowColour(item.Colour);
  for (QWidget* w : std::initializer_list<QWidget*>{datFrom, datTo, cmdFilter, cmdAdd, cmdChange,
                                                    cmdDelete, cmdDelrange, tblView})
    w->setEnabled(false);
  grpData->setEnabled(true);
  cmdOK->setEnabled(Marks_.Count() == 0);
  cmdCancel->setText("Cancel");
  // The start date is edited only while the list shows a range of days.
  const bool range = std::floor(FilterDate(datFrom)) != std::floor(FilterDate(datTo));
  // With 5 March in both filter boxes the start date is locked and the cursor goes to the end
  // date, because a disabled field cannot take the focus.
  lblStarttime->setEnabled(range);
  datStarttime->setEnabled(range);
  if (range) {
    datStarttime->setFocus();
  } else {
    datEndtime->setFocus();
  }
}

void TfrmMainplan::LeaveEditMode() {
  // Dropped first, so that a field losing the focus when its group is disabled finds FieldExit
  // doing nothing.
  Editing_ = false;
  for (QWidget* field : std::initializer_list<QWidget*>{datStarttime, datEndtime, edtSubject})
    Marks_.Clear(field);
  for (QWidget* w :
       std::initializer_list<QWidget*>{datFrom, datTo, cmdFilter, cmdAdd, cmdDelrange, tblView})
    w->setEnabled(true);
  cmdChange->setEnabled(CurrentRecord() > 0);
  cmdDelete->setEnabled(CurrentRecord() > 0);
  grpData->setEnabled(false);
  grpData->setTitle(QString());
  cmdOK->setEnabled(false);
  cmdCancel->setText("Close");
  tblView->setFocus();
}

// Checks a field as it is left and marks it when refused. An empty date is filled with the planner
// day instead.
void TfrmMainplan::FieldExit(QWidget* field) {
  if (!Editing_) return;
  const TDateTime day = std::floor(Globals().gPlannerDate);
  if (field == datStarttime || field == datEndtime) {
    auto* date = static_cast<ui::TDBDateEdit*>(field);
    if (!date->Date()) date->SetDate(day);
    const TDateTime start = *datStarttime->Date(), end = *datEndtime->Date();
    // The two dates are judged as a pair, so both marks go first; a refusal then stands only on
    // the date just left, and correcting either one clears it.
    Marks_.Clear(datStarttime);
    Marks_.Clear(datEndtime);
    Marks_.Set(field, ui::ToQt(PlannerDateRefusal(field == datStarttime, start, end)));
    return;
  }
  const std::string subject = ui::FromQt(edtSubject->text());
  Marks_.Set(edtSubject, subject.empty() ? "Field cannot be blank" : "");
  const std::string notes = ui::FromQt(memNotes->toPlainText());
  // Copies the description into notes that are blank or still the placeholder: with "Audit" as
  // description they become "Audit". Notes with text of their own are kept.
  if (!subject.empty() && subject != kNewPlannerDescription &&
      (notes.find_first_not_of(" \t\r\n") == std::string::npos || notes == kNewPlannerDescription))
    memNotes->setPlainText(edtSubject->text());
}

void TfrmMainplan::chkNotesClick() {
  // Unticking does nothing here; the box is disabled while the notes are open and eventFilter
  // gives it back.
  if (!chkNotes->isChecked()) return;
  memNotes->setEnabled(true);
  memNotes->setToolTip("Tab to exit");
  chkNotes->setEnabled(false);
  memNotes->setFocus();
}

void TfrmMainplan::cmdOKClick() {
  // The checks of the fields left run once more on the values as they
  // stand, so a field never left is not stored unchecked.
  FieldExit(datStarttime);
  // Also fills empty notes from the description, so it has to run before the notes are read below.
  FieldExit(edtSubject);
  if (Marks_.Count() > 0) return;
  // Works on a copy, so Item_ still holds the original values if the save fails, and the record
  // number carries over.
  TPlannerItem item = Item_;
  // A day left as it was keeps the item's own time of day.
  if (std::floor(*datStarttime->Date()) != std::floor(Item_.Start))
    item.Start = *datStarttime->Date();
  // An end stored as 5 March 18:00 shows as 5 March; if that day is kept, so is 18:00. Another day
  // comes from the box.
  if (std::floor(*datEndtime->Date()) != std::floor(Item_.End)) item.End = *datEndtime->Date();
  item.Subject = ui::FromQt(edtSubject->text());
  item.Notes = ui::FromQt(memNotes->toPlainText());
  item.User = Globals().gUserRecord;
  item.Ph = chkPh->isChecked();
  item.Colour = cboColour->currentData().toInt();
  const TSaveResult result = TPlannerStore(dtaTemp->dbaData).Save(item);
  if (result.Outcome == TSaveOutcome::Failed) {
    // Nothing was written: the values stay for another try.
    ui::ShowWarning(this, kSaveFailedText);
    return;
  }
  // The item was deleted elsewhere in the meantime, so there is nothing left to change; editing
  // ends and the list is read again.
  if (result.Outcome == TSaveOutcome::Deleted) {
    ui::ShowWarning(this, kRecordDeletedText);
    LeaveEditMode();
    Reload(0);
    return;
  }
  Globals().gRecordSaved = true;
  // Editing ends before the list is read, because Reload enables Change and Delete only outside
  // editing.
  LeaveEditMode();
  Reload(result.Record);
  cmdChange->setEnabled(CurrentRecord() > 0);
  cmdDelete->setEnabled(CurrentRecord() > 0);
}

void TfrmMainplan::cmdDeleteClick() {
  const int32_t record = CurrentRecord();
  if (Editing_ || record < 1) return;
  grpData->setTitle("Deleting Item");
  if (ui::Confirm(this, "Are you sure you want to delete this item?")) {
    const TSaveResult result = TPlannerStore(dtaTemp->dbaData).Delete(record);
    if (result.Outcome == TSaveOutcome::Failed) {
      ui::ShowWarning(this, kPlannerDeleteFailedText);
    } else {
      // An item already gone still refreshes the list, but only a deletion made here raises the
      // flag.
      if (result.Outcome == TSaveOutcome::Saved) Globals().gRecordSaved = true;
      Reload(0);
    }
  }
  grpData->setTitle(QString());
  tblView->setFocus();
}

void TfrmMainplan::cmdDelrangeClick() {
  if (!ModuleAccess().CheckModuleAccess(999985)) return;
  // The flag is borrowed to learn whether the range dialog deleted something, then joined with its
  // old value. If an item was saved before and the dialog changes nothing, there is no reload, yet
  // the flag ends up true again.
  const bool savedBefore = Globals().gRecordSaved;
  Globals().gRecordSaved = false;
  ui::ShowModalForm<TfrmDeleplanner>(999985);
  if (Globals().gRecordSaved) Reload(0);
  Globals().gRecordSaved = Globals().gRecordSaved || savedBefore;
  tblView->setFocus();
}

void TfrmMainplan::cmdCancelClick() {
  // While editing, the button gives up the entry and returns to the list; a second click closes
  // the window.
  if (Editing_) {
    LeaveEditMode();
    return;
  }
  accept();
}

bool TfrmMainplan::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the notes gives the check box back, unticked.
  if (watched == memNotes && event->type() == QEvent::FocusOut) {
    chkNotes->setEnabled(true);
    chkNotes->setChecked(false);
  }
  return ui::TForm::eventFilter(watched, event);
}

void TfrmMainplan::keyPressEvent(QKeyEvent* event) {
  // Delete removes an item only when the list has the focus; the key is used up even when the
  // button is disabled.
  if (!Editing_ && tblView->hasFocus() && event->key() == Qt::Key_Delete) {
    if (cmdDelete->isEnabled()) cmdDeleteClick();
    return;
  }
  // Escape ends the editing first, so it does not close the window with an entry still open.
  if (event->key() == Qt::Key_Escape && Editing_) {
    LeaveEditMode();
    return;
  }
  ui::TForm::keyPressEvent(event);
}

}  // namespace lumen
