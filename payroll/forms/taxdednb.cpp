/*
 * Lists the relief and claim codes and shows one of them in a second, modal form. Both forms work
 * on the same query, qryTaxallow, through the same data source, so moving in the display form also
 * moves the browser's current row. The browser opens the query and closes it; the display form
 * only binds its controls and lets them go, and so needs the browser's list to be open.
 */
#include "payroll/forms/taxdednb.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "core/dataqry.h"
#include "core/globals.h"
#include "core/openlists.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

namespace {

ui::TGridColumn Column(const char* field, const char* caption) {
  ui::TGridColumn column;
  column.FieldName = field;
  column.Caption = caption;
  return column;
}

}  // namespace

TfrmTaxdedn::TfrmTaxdedn(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle("Display Relief And Claim Codes");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdAdd);
  buttons->addStretch();
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tblView, 1);
  layout->addLayout(buttons);
  resize(620, 440);
  // Selecting a row in the grid and pressing the button take the same path, including its checks.
  tblView->OnSelect = [this] { cmdAddClick(); };
  connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAddClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmTaxdedn::FormShow() {
  // The code column holds the longest seeded code ("BILLBROADBAND") whole.
  ui::TGridColumn code = Column("code", "Code");
  // Measured in the grid's own font, with two wide letters and 12 pixels to spare.
  code.Width = tblView->fontMetrics().horizontalAdvance("BILLBROADBANDWW") + 12;
  tblView->SetColumns({Column("cat", "Category"), code, Column("shortdesc", "Short Description")});
  tblView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  // Every code: the list's range reaches from below "A" to above "Z".
  tolvan::TTOLVANQuery& list = dtaQry->qryTaxallow;
  // The query is closed before its bounds are set, so that OpenQueries runs it afresh with them.
  // In ASCII "!" is 33 and "z" is 122, on either side of "A" (65) to "Z" (90).
  list.Close();
  list.ParamByName("cCode1")->SetAsString("!!");
  list.ParamByName("cCode2")->SetAsString("zz");
  OpenQueries("taxallow", true);
  tblView->SetDataSource(dtaQry->FindDataSource("dtsQrytaxallow"));
  tblView->setFocus();
}

void TfrmTaxdedn::FormClose() {
  // The grid lets go of the source before the query behind it is closed.
  tblView->SetDataSource(nullptr);
  OpenQueries("taxallow", false);
}

void TfrmTaxdedn::cmdAddClick() {
  tolvan::TTOLVANQuery& list = dtaQry->qryTaxallow;
  // The order matters: the field is read only once the list is known to be open and to have a row.
  // A record number of zero or below opens nothing.
  if (!list.Active() || list.IsEmpty() || list.FieldByName("record")->AsInteger() <= 0) return;
  TGlobals& g = Globals();
  g.gTaxRecordSaved = false;
  g.gLocateKey = list.FieldByName("code")->AsString();
  ui::ShowModalForm<TfrmTaxdednd>(TfrmTaxdednd::kDisplayTag, this);
  // The navigator may have moved the shared list meanwhile. If BILLBROADBAND was opened and the
  // user stepped on to another code, the browser returns to BILLBROADBAND.
  list.Locate("code", tolvan::TVariant(g.gLocateKey), 0);
  tblView->setFocus();
}

TfrmTaxdednd::TfrmTaxdednd(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle("Displaying Relief And Claim Codes");
  auto* fields = new QFormLayout;
  fields->addRow("Categor&y:", cboCat);
  fields->addRow("&Code:", edtCode);
  fields->addRow("&Short Desc.:", edtShortdesc);
  fields->addRow("Full Desc.", memFulldesc);
  fields->addRow("&Limit Type:", cboLimittype);
  fields->addRow("Limit &Amount:", edtLimitamt);
  fields->addRow("Expiry &Date:", datExpdate);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(dbNav);
  buttons->addStretch();
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  resize(520, 380);
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmTaxdednd::FormShow() {
  tolvan::TDataSource* source = dtaQry->FindDataSource("dtsQrytaxallow");
  // The format is set on the query's field, not on the control, and before binding, so the first
  // value shown already has it: 1234.5 appears as 1,234.50.
  dtaQry->qryTaxallow.FieldByName("limitamt")->SetDisplayFormat("#,0.00");
  const std::pair<ui::TFieldControl*, const char*> bound[] = {
      {cboCat, "cat"},           {edtCode, "code"},           {edtShortdesc, "shortdesc"},
      {memFulldesc, "fulldesc"}, {cboLimittype, "limittype"}, {edtLimitamt, "limitamt"},
      {datExpdate, "expdate"}};
  for (const auto& [control, field] : bound) {
    control->SetDataField(field);
    control->SetDataSource(source);
  }
  // The memo is not a QLineEdit and cannot join this list, so it gets the same two settings
  // separately below.
  for (QLineEdit* edit : {cboCat, edtCode, edtShortdesc, cboLimittype, edtLimitamt, datExpdate}) {
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
  }
  memFulldesc->setReadOnly(true);
  memFulldesc->setFocusPolicy(Qt::NoFocus);
  // Only the four moving buttons are offered, which keeps the navigator from inserting, editing or
  // deleting rows.
  dbNav->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
  dbNav->SetDataSource(source);
  cmdCancel->setFocus();
}

// Unbinds the controls but leaves the query open, because the browser underneath still shows it.
void TfrmTaxdednd::FormClose() {
  for (ui::TFieldControl* control : std::initializer_list<ui::TFieldControl*>{
           cboCat, edtCode, edtShortdesc, memFulldesc, cboLimittype, edtLimitamt, datExpdate})
    control->SetDataSource(nullptr);
  dbNav->SetDataSource(nullptr);
}

}  // namespace lumen
