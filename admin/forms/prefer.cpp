/*
 * Edits the preferences row on five tab pages whose boxes are bound straight to the fields of
 * tblPrefer. FormShow opens the tables and puts the row into edit state, which lasts until the
 * form closes. While the user types, changes go to Tracker_, and leaving a box runs its exit
 * handler, which may fill in a default and marks the box when its rule fails. cmdOKClick makes the
 * checks that span several boxes, saves, and copies the values other modules use into Globals();
 * FormClose cancels whatever was not saved. The data module must exist before the form is shown.
 */
#include "admin/forms/prefer.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "admin/forms/epfctrl.h"
#include "admin/forms/uppercase.h"
#include "admin/preferrules.h"
#include "core/datamodu.h"
#include "core/datehelpers.h"
#include "core/globals.h"
#include "core/openlists.h"
#include "core/texthelpers.h"
#include "engine/datasets/field.h"
#include "ui/dialogs.h"
#include "ui/entermoveson.h"
#include "ui/overwritetyping.h"
#include "ui/text.h"

namespace lumen {

namespace {

// Dereferences dtaMod without a test, so it may be called only once the data module exists; Bind,
// which runs in the constructor, makes its own test.
tolvan::TTOLVANTable& Prefer() { return dtaMod->tblPrefer; }

tolvan::TField* FieldOf(ui::TFieldControl* control) {
  return Prefer().FieldByName(control->DataField());
}

// The exit handlers that write to a field ask this first, because a field can be set only while
// its row is in edit or insert state.
bool Editing() {
  return Prefer().Active() &&
         (Prefer().State() == tolvan::dsEdit || Prefer().State() == tolvan::dsInsert);
}

// A caption whose access letter moves the focus to `buddy`.
QLabel* Caption(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setBuddy(buddy);
  return label;
}

QLabel* Note(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// Ties a control to one field and sends its changes to edtConumberChange. Without a data module
// the control gets no source, so the form can still be built.
void TfrmPrefer::Bind(ui::TFieldControl* control, const char* field) {
  if (dtaMod != nullptr) control->SetDataSource(&dtaMod->dtsPrefer);
  control->SetDataField(field);
  control->OnChange = [this, control] { edtConumberChange(control); };
}

// The box is made without a parent; the layout it is put into gives it one, or setParent does so
// for boxes that stay hidden.
ui::TDBEdit* TfrmPrefer::Edit(const char* field, bool upper) {
  auto* edit = new ui::TDBEdit;
  Bind(edit, field);
  if (upper) MakeUpperCase(edit);
  return edit;
}

TfrmPrefer::TfrmPrefer(QWidget* parent) : TForm(parent), Tracker_(&Globals().gFieldsChanged) {
  setWindowTitle("Change Preferences");
  pagCtrl->addTab(tabCompany, "Company");
  pagCtrl->addTab(tabOT, "Overtime/EPF");
  pagCtrl->addTab(tabOthers, "Socso/PCB/Leave");
  pagCtrl->addTab(tabPcb, "PCB-Children");
  pagCtrl->addTab(tabMisc, "Miscellaneous");
  BuildCompany();
  BuildOvertime();
  BuildOthers();
  BuildChildren();
  BuildMisc();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  buttons->addWidget(cmdNext);
  auto* layout = new QVBoxLayout(this);
  // The dialog keeps to the size its layout asks for, so it follows when FormShow hides a panel.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(pagCtrl);
  layout->addLayout(buttons);

  ui::TEnterMovesOn::Install(this);
  ui::TOverwriteTyping::Install(this);
  Marks.AddButton(cmdOK);
  // Connected only after the pages are built: adding the first tab already emits currentChanged,
  // and pagCtrlChange reads edtChild[0], which does not exist until BuildChildren has run.
  connect(pagCtrl, &QTabWidget::currentChanged, this, [this](int page) { pagCtrlChange(page); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(cmdNext, &QPushButton::clicked, this, [this] { cmdNextClick(); });
  connect(cmdCtrl, &QPushButton::clicked, this, [this] { cmdCtrlClick(); });
}

void TfrmPrefer::BuildCompany() {
  edtConame = Edit("coname");  // at most 50 characters, as the field holds
  edtConumber = Edit("conumber");
  edtCoadd1 = Edit("coadd1");
  edtCoadd2 = Edit("coadd2");
  edtCoadd3 = Edit("coadd3");
  edtCotel1 = Edit("cotel1");
  edtCotel2 = Edit("cotel2");
  edtCofax = Edit("cofax");
  edtCohphone = Edit("cohphone");
  edtCocontact = Edit("cocontact");
  edtCoposition = Edit("coposition");
  edtCnbranch = Edit("cnbranch", true);
  edtCoemail = Edit("coemail");
  edtCowebsite = Edit("cowebsite");
  edtLastday4unpaid = Edit("lastday4unpaid");
  edtTamcoid = Edit("tamcoid");
  datAllowdate1 = new ui::TDBDateEdit;
  datAllowdate2 = new ui::TDBDateEdit;
  Bind(datAllowdate1, "allowdate1");
  Bind(datAllowdate2, "allowdate2");
  chkFoodb4salary = new ui::TDBCheckBox;
  chkBranchyes = new ui::TDBCheckBox;
  chkUsefixedotrate = new ui::TDBCheckBox;
  chkOtratex = new ui::TDBCheckBox;
  Bind(chkFoodb4salary, "foodb4salary");
  Bind(chkBranchyes, "branchyes");
  Bind(chkUsefixedotrate, "usefixedotrate");
  Bind(chkOtratex, "otratex");

  auto* form = new QFormLayout(tabCompany);
  form->addRow("Company Na&me:", edtConame);
  form->addRow("Compan&y No.:", edtConumber);
  form->addRow("&Address:", edtCoadd1);
  form->addRow(QString(), edtCoadd2);
  form->addRow(QString(), edtCoadd3);
  auto* tel = new QHBoxLayout;
  tel->addWidget(edtCotel1);
  tel->addWidget(Caption("&2:", edtCotel2));
  tel->addWidget(edtCotel2);
  // For a row whose field is a layout, addRow cannot set the label's buddy, so Caption does it and
  // the access letter keeps working.
  form->addRow(Caption("Telephone &1:", edtCotel1), tel);
  form->addRow("&Facsimile:", edtCofax);
  form->addRow("&Handphone:", edtCohphone);
  form->addRow("&Contact Person:", edtCocontact);
  form->addRow("Contact's &Position:", edtCoposition);
  form->addRow("Contact's &Branch:", edtCnbranch);
  form->addRow("&E-Mail:", edtCoemail);
  form->addRow("&Web Site:", edtCowebsite);
  auto* day = new QHBoxLayout;
  day->addWidget(edtLastday4unpaid);
  day->addWidget(Note("(Must be <= 28 or 0 for the end of processing month)"), 1);
  edtLastday4unpaid->setMaximumWidth(60);
  form->addRow(Caption("Last Day (&U/P Lve.):", edtLastday4unpaid), day);
  auto* dates = new QHBoxLayout;
  dates->addWidget(datAllowdate1);
  dates->addWidget(new QLabel("To"));
  dates->addWidget(datAllowdate2);
  form->addRow(Caption("A&llowed Dates:", datAllowdate1), dates);
  // The box's own text says what its ticked state does.
  chkFoodb4salary->setText("Overtime and food allowance were paid before the salary");
  form->addRow(Caption("F&ood Allowance/OT:", chkFoodb4salary), chkFoodb4salary);
  form->addRow("Enable B&ranches:", chkBranchyes);
  // On the layout but never shown.
  for (QWidget* w : {static_cast<QWidget*>(edtTamcoid), static_cast<QWidget*>(chkUsefixedotrate),
                     static_cast<QWidget*>(chkOtratex)}) {
    // These boxes go into no row, so setParent gives them an owner that deletes them with the
    // page; they remain bound to their fields.
    w->setParent(tabCompany);
    w->hide();
  }
  edtConame->OnExit = [this] { edtConameExit(); };
  edtLastday4unpaid->OnExit = [this] { edtLastday4unpaidExit(); };
  // Both dates share one handler, which is told the box being left so that it can choose the
  // default and place the mark.
  for (ui::TDBDateEdit* date : {datAllowdate1, datAllowdate2})
    date->OnExit = [this, date] { datAllowdate1Exit(date); };
}

void TfrmPrefer::BuildOvertime() {
  edtOtratenorm = Edit("otratenorm");
  edtOtratesat = Edit("otratesat");
  edtOtratesun = Edit("otratesun");
  edtOtrateprctnorm = Edit("otrateprctnorm");
  edtOtrateprctsat = Edit("otrateprctsat");
  edtOtrateprctsun = Edit("otrateprctsun");
  auto* ot = new QGroupBox("Overtime Rates");
  auto* grid = new QGridLayout(ot);
  grid->addWidget(new QLabel("Fixed"), 0, 1);
  grid->addWidget(new QLabel("% Of Basic"), 0, 2);
  // Each line pairs a fixed amount with a percentage of basic pay; the flag given to the exit
  // handler tells the rule which of the two it is judging.
  const std::pair<const char*, std::pair<ui::TDBEdit*, ui::TDBEdit*>> rows[] = {
      {"&Weekdays:", {edtOtratenorm, edtOtrateprctnorm}},
      {"&Saturdays:", {edtOtratesat, edtOtrateprctsat}},
      {"S&undays/Holidays:", {edtOtratesun, edtOtrateprctsun}}};
  int row = 1;
  for (const auto& [caption, fields] : rows) {
    auto* label = new QLabel(caption);
    label->setBuddy(fields.first);
    grid->addWidget(label, row, 0);
    grid->addWidget(fields.first, row, 1);
    grid->addWidget(fields.second, row, 2);
    // Before C++20 a lambda cannot portably capture a structured binding, so the pointers are
    // copied to locals, and each handler keeps the box of its own row.
    ui::TDBEdit* fixed = fields.first;
    ui::TDBEdit* percent = fields.second;
    fixed->OnExit = [this, fixed] { edtOtratenormExit(fixed, false); };
    percent->OnExit = [this, percent] { edtOtratenormExit(percent, true); };
    ++row;
  }

  edtCoepfno = Edit("coepfno", true);
  edtExpepffile = Edit("expepffile", true);
  edtEpfformname = Edit("epfformname", true);
  cmdCtrl = new ui::TButton("Part Settings");
  chkUseepf20 = new ui::TDBCheckBox;
  Bind(chkUseepf20, "useepf20");
  grpEpf = new QGroupBox("EPF");
  auto* epf = new QVBoxLayout(grpEpf);
  auto* form = new QFormLayout;
  form->addRow("Num&ber:", edtCoepfno);
  form->addRow("E&xport File Name:", edtExpepffile);
  form->addRow("Export F&orm Name:", edtEpfformname);
  form->addRow(QString(), cmdCtrl);
  // Ticked: the 9% schedule; clear: today's 11%.
  chkUseepf20->setText("&Employee EPF at 9% (2021 rate)");
  form->addRow(QString(), chkUseepf20);
  epf->addLayout(form);
  // The panel is filled and bound like the rest, but FormShow hides it, so its values stay in the
  // row without being offered for change.
  pnlEpfFixed = new QWidget;
  chkUsealtepf = new ui::TDBCheckBox;
  chkUseepfer13 = new ui::TDBCheckBox;
  Bind(chkUsealtepf, "usealtepf");
  Bind(chkUseepfer13, "useepfer13");
  edtCoepfmax = Edit("coepfmax");
  edtCoeeepf = Edit("coeeepf");
  edtCoerepf = Edit("coerepf");
  edtCutoffepfer13 = Edit("cutoffepfer13");
  auto* fixed = new QFormLayout(pnlEpfFixed);
  fixed->addRow("Use &8% Ee' Rate", chkUsealtepf);
  fixed->addRow("&Max. Amt. In Table:", edtCoepfmax);
  fixed->addRow("&Ee' Rate For >Max.: (%)", edtCoeeepf);
  fixed->addRow("Er' R&ate For >Max.: (%)", edtCoerepf);
  fixed->addRow(Note("* If wages less than amt. below and bonus+wages is more than amt. below:-"));
  fixed->addRow("*Cut O&ff For Er' 13:", edtCutoffepfer13);
  fixed->addRow("Enable 1&3% Er' ", chkUseepfer13);
  epf->addWidget(pnlEpfFixed);
  for (ui::TDBEdit* name : {edtExpepffile, edtEpfformname})
    name->OnExit = [this, name] { edtExpepffileExit(name); };

  auto* layout = new QHBoxLayout(tabOT);
  layout->addWidget(ot, 0, Qt::AlignTop);
  layout->addWidget(grpEpf, 0, Qt::AlignTop);
}

void TfrmPrefer::BuildOthers() {
  edtCosocsono = Edit("cosocsono", true);
  edtCoitaxno = Edit("coitaxno", true);
  edtCoitaxbranch = Edit("coitaxbranch");
  edtCohqitaxno = Edit("cohqitaxno", true);
  edtExpsocfile = Edit("expsocfile", true);
  edtExpeisfile = Edit("expeisfile", true);
  chkCompeis = new ui::TDBCheckBox;
  Bind(chkCompeis, "compeis");
  chkCompeis->setText("Compute EI&S");
  auto* left = new QFormLayout;
  left->addRow("S&ocso No.:", edtCosocsono);
  left->addRow("&Income Tax No.:", edtCoitaxno);
  left->addRow("I/Tax Branc&h:", edtCoitaxbranch);
  left->addRow("H&Q Income Tax No.:", edtCohqitaxno);
  left->addRow("Socso Expor&t File Name:", edtExpsocfile);
  left->addRow("EIS Export File Name:", edtExpeisfile);
  left->addRow(QString(), chkCompeis);
  for (ui::TDBEdit* tax : {edtCoitaxno, edtCoitaxbranch, edtCohqitaxno})
    tax->OnExit = [this, tax] { edtCoitaxnoExit(tax); };
  // Each of these two names is also checked against the other, which edtExpepffileExit arranges.
  for (ui::TDBEdit* name : {edtExpsocfile, edtExpeisfile})
    name->OnExit = [this, name] { edtExpepffileExit(name); };

  edtComaxpcb = Edit("comaxpcb");
  edtComaxpcbrate = Edit("comaxpcbrate");
  edtConresidrate = Edit("conresidrate");
  edtMaxepf4pcb = Edit("maxepf4pcb");
  edtNonresidtaxprct = Edit("nonresidtaxprct");
  auto* rates = new QGroupBox("Rates");
  auto* rateForm = new QFormLayout(rates);
  rateForm->addRow("Max. PC&B Amt.:", edtComaxpcb);
  rateForm->addRow("Max. P&CB Rate: (%)", edtComaxpcbrate);
  rateForm->addRow("Max. N&R PCB Rate: (%)", edtConresidrate);
  rateForm->addRow("Max. &EPF For PCB:", edtMaxepf4pcb);
  rateForm->addRow("NR Tax Rate: (%)", edtNonresidtaxprct);
  for (ui::TDBEdit* number :
       {edtComaxpcb, edtComaxpcbrate, edtConresidrate, edtMaxepf4pcb, edtNonresidtaxprct})
    number->OnExit = [this, number] { edtComaxpcbExit(number); };

  auto* leave = new QGroupBox("Leave Entitlement");
  auto* grid = new QGridLayout(leave);
  grid->addWidget(new QLabel("Medical: From / To / Days"), 0, 1, 1, 3);
  grid->addWidget(new QLabel("Annual: From / To / Days"), 0, 4, 1, 3);
  const char* suffix[] = {"11", "12", "21", "22", "31", "32"};
  for (int i = 0; i < 6; ++i) {
    edtMedlveent.push_back(Edit(("medlveent" + std::string(suffix[i])).c_str()));
    edtAnnlveent.push_back(Edit(("annlveent" + std::string(suffix[i])).c_str()));
    edtMedlveent.back()->setMaximumWidth(56);
    edtAnnlveent.back()->setMaximumWidth(56);
  }
  for (int line = 0; line < 3; ++line) {
    auto* mc = new ui::TDBSpinEdit;
    auto* an = new ui::TDBSpinEdit;
    mc->SetRange(0, 99);
    an->SetRange(0, 99);
    mc->setMinimumWidth(56);
    an->setMinimumWidth(56);
    Bind(mc, ("mcleave" + std::to_string(line + 1)).c_str());
    Bind(an, ("anleave" + std::to_string(line + 1)).c_str());
    mc->OnExit = [this, mc] { spnMcleave1Exit(mc); };
    an->OnExit = [this, an] { spnMcleave1Exit(an); };
    spnMcleave.push_back(mc);
    spnAnleave.push_back(an);
    grid->addWidget(new QLabel(QString("%1.").arg(line + 1)), line + 1, 0);
    grid->addWidget(edtMedlveent[static_cast<size_t>(line * 2)], line + 1, 1);
    grid->addWidget(edtMedlveent[static_cast<size_t>(line * 2 + 1)], line + 1, 2);
    grid->addWidget(mc, line + 1, 3);
    grid->addWidget(edtAnnlveent[static_cast<size_t>(line * 2)], line + 1, 4);
    grid->addWidget(edtAnnlveent[static_cast<size_t>(line * 2 + 1)], line + 1, 5);
    grid->addWidget(an, line + 1, 6);
  }
  for (ui::TDBEdit* month : edtMedlveent)
    month->OnExit = [this, month] { edtMedlveent11Exit(month); };
  for (ui::TDBEdit* month : edtAnnlveent)
    month->OnExit = [this, month] { edtMedlveent11Exit(month); };

  // The empty row below the three lines takes up spare height, so the lines stay together at the
  // top.
  grid->setRowStretch(4, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(rates);
  right->addWidget(leave);
  right->addStretch();
  auto* layout = new QHBoxLayout(tabOthers);
  layout->addLayout(left);
  layout->addLayout(right);
}

// Pairs each text with the column of the same index in kChildMultiplierColumns, so the two lists
// must keep the same order. edtChild is filled in that order too, and edtComaxpcbExit uses it to
// recognise a child multiplier.
void TfrmPrefer::BuildChildren() {
  const char* categories[] = {
      "Children less than 18 years old and unmarried",
      "Children 18 years and above receiving full-time instruction at any university, college or "
      "higher education institution, or serving under articles or indentures for a trade or "
      "profession",
      "Children 18 years and above receiving full-time instruction at diploma level onwards in an "
      "institution of higher education in Malaysia",
      "Children 18 years and above receiving full-time instruction at degree level onwards in an "
      "institution of higher education outside Malaysia",
      "Disabled children as certified by the Department of Social Welfare",
      "Disabled children receiving further instruction at diploma level onwards in Malaysia or at "
      "degree level onwards outside Malaysia"};
  auto* group = new QGroupBox("Children (Equivalent Count)");
  auto* grid = new QGridLayout(group);
  for (size_t i = 0; i < 6; ++i) {
    ui::TDBEdit* edit = Edit(kChildMultiplierColumns[i]);
    edit->setMaximumWidth(60);
    edit->OnExit = [this, edit] { edtComaxpcbExit(edit); };
    edtChild.push_back(edit);
    auto* label = Note(categories[i]);
    label->setMinimumWidth(480);
    grid->addWidget(edit, static_cast<int>(i), 0, Qt::AlignTop);
    grid->addWidget(label, static_cast<int>(i), 1);
  }
  auto* caution =
      Note("CAUTION: Do not change these values unless advised by the IRB or technical support");
  QPalette red = caution->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  caution->setPalette(red);
  auto* layout = new QVBoxLayout(tabPcb);
  layout->addWidget(group);
  layout->addWidget(caution);
  layout->addStretch();
}

void TfrmPrefer::BuildMisc() {
  spnKey4rep = new ui::TDBSpinEdit;
  // The report writer is called with Shift and a function key, so the range offers F9 to F12.
  spnKey4rep->SetRange(9, 12);
  spnClmnextno = new ui::TDBSpinEdit;
  spnClmnextno->SetRange(1, 999999);
  spnClmlpad = new ui::TDBSpinEdit;
  // Six is enough for the largest claim number allowed above, 999999, which has six digits.
  spnClmlpad->SetRange(0, 6);
  for (ui::TDBSpinEdit* spin : {spnKey4rep, spnClmnextno, spnClmlpad}) spin->setMinimumWidth(70);
  Bind(spnKey4rep, "key4rep");
  Bind(spnClmnextno, "clmnextno");
  Bind(spnClmlpad, "clmlpad");
  for (ui::TDBSpinEdit* spin : {spnClmnextno, spnClmlpad})
    spin->OnExit = [this, spin] { spnMcleave1Exit(spin); };
  edtClmprefix = Edit("clmprefix", true);
  edtClmsuffix = Edit("clmsuffix", true);
  edtHrdfprct = Edit("hrdfprct");
  edtHrdfprct->OnExit = [this] { edtComaxpcbExit(edtHrdfprct); };
  // The mark goes when the user comes back to correct the rate; leaving the box judges it afresh.
  edtHrdfprct->OnEnter = [this] { Marks.Clear(edtHrdfprct); };
  chkHrdfyes = new ui::TDBCheckBox;
  chkShowreset = new ui::TDBCheckBox;
  chkUplvebymonth = new ui::TDBCheckBox;
  chkWarneeerepf = new ui::TDBCheckBox;
  Bind(chkHrdfyes, "hrdfyes");
  Bind(chkShowreset, "showreset");
  Bind(chkUplvebymonth, "uplvebymonth");
  Bind(chkWarneeerepf, "warneeerepf");

  auto* report = new QGroupBox("Report Writer");
  auto* reportForm = new QFormLayout(report);
  auto* key = new QHBoxLayout;
  key->addWidget(spnKey4rep);
  key->addWidget(new QLabel("(Used with SHIFT key)"));
  reportForm->addRow(Caption("Fn. &Key To Call It:", spnKey4rep), key);
  auto* source = new QGroupBox("Source Document");
  auto* grid = new QGridLayout(source);
  const char* heads[] = {"Prefix", "Next No.", "Left Pad", "Suffix"};
  for (int i = 0; i < 4; ++i) grid->addWidget(new QLabel(heads[i]), 0, i + 1);
  grid->addWidget(Caption("Clai&ms:", edtClmprefix), 1, 0);
  grid->addWidget(edtClmprefix, 1, 1);
  grid->addWidget(spnClmnextno, 1, 2);
  grid->addWidget(spnClmlpad, 1, 3);
  grid->addWidget(edtClmsuffix, 1, 4);
  auto* hrdf = new QGroupBox("HRDF");
  auto* hrdfForm = new QFormLayout(hrdf);
  hrdfForm->addRow("&Rate: (%)", edtHrdfprct);
  hrdfForm->addRow("&Enable:", chkHrdfyes);
  auto* control = new QGroupBox("Control");
  auto* controlForm = new QFormLayout(control);
  controlForm->addRow("Sho&w Reset Menu:", chkShowreset);
  auto* others = new QGroupBox("Others");
  auto* othersForm = new QFormLayout(others);
  othersForm->addRow("&Up. Lve By Month:", chkUplvebymonth);
  auto* warn = new QHBoxLayout;
  warn->addWidget(chkWarneeerepf);
  warn->addWidget(Note("(Before payroll processing, confirm use of EPF rates, if present)"), 1);
  othersForm->addRow(Caption("EPF Rates B&y Emp.:", chkWarneeerepf), warn);
  auto* layout = new QGridLayout(tabMisc);
  layout->addWidget(report, 0, 0);
  layout->addWidget(source, 0, 1);
  layout->addWidget(hrdf, 1, 0);
  layout->addWidget(control, 1, 1);
  layout->addWidget(others, 2, 0, 1, 2);
  layout->setRowStretch(3, 1);
}

// Returns at once when the row is already being edited, so it can be called again before saving. A
// failing Edit() becomes a warning and false, not an exception that leaves the form.
bool TfrmPrefer::BeginEdit() {
  if (Editing()) return true;
  try {
    Prefer().Edit();
    return true;
  } catch (const std::exception& error) {
    ui::ShowWarning(this, ui::ToQt(error.what()));
    return false;
  }
}

// Prepares the form in a fixed order: load and hold the row, refresh and check the boxes, then
// take the state against which later changes are measured. If the row cannot be held, the form
// still opens, the handlers that write do nothing, and cmdOKClick tries to hold it again.
void TfrmPrefer::FormShow() {
  {
    // Loading fills the bound boxes, which report changes of their own; the guard keeps these from
    // counting as the user's.
    ui::TChangeTracker::TGuard loading(Tracker_);
    OpenTables("prefer,epfctrl", true, false);
    // The overtime rates show with the two decimals they are kept in
    // ("1.50", not "1.5").
    for (const char* rate : {"otratenorm", "otratesat", "otratesun", "otrateprctnorm",
                             "otrateprctsat", "otrateprctsun"})
      Prefer().FieldByName(rate)->SetDisplayFormat("0.00");
    // Held from here to the close: a claim number taken meanwhile by
    // another workstation cannot be written back over.
    BeginEdit();
  }
  for (ui::TDBEdit* rate : {edtOtratenorm, edtOtratesat, edtOtratesun, edtOtrateprctnorm,
                            edtOtrateprctsat, edtOtrateprctsun})
    rate->Link().Reset();
  pnlEpfFixed->hide();
  grpEpf->adjustSize();
  // These checks only read the text and set marks, so they can run on the loaded values and show a
  // missing name or tax number before the user has visited the box.
  for (ui::TDBEdit* tax : {edtCoitaxno, edtCohqitaxno, edtCoitaxbranch}) edtCoitaxnoExit(tax);
  edtConameExit();
  // The page comes first: a page switch moves the focus through pagCtrlChange, and the next line
  // must have the last word.
  pagCtrl->setCurrentWidget(tabCompany);
  edtConame->setFocus();
  // The guard has ended by now, so anything noted while the boxes were refreshed is wiped here and
  // the user starts with no change pending.
  Tracker_.Reset();
  // Keeps the child multipliers as loaded; ChildrenChanged compares the row with them when saving.
  for (size_t i = 0; i < 6; ++i)
    ShownChildren_[i] = Prefer().FieldByName(kChildMultiplierColumns[i])->AsInteger();
}

// Every bound control reports here. Ticking or clearing chkHrdfyes changes what the rate rule is
// given, so the rate is judged again although its box was not touched.
void TfrmPrefer::edtConumberChange(ui::TFieldControl* control) {
  Tracker_.NoteChange();
  if (control == chkHrdfyes) edtComaxpcbExit(edtHrdfprct);
}

// Compares with the values taken in FormShow, so a multiplier changed and then put back counts as
// unchanged.
bool TfrmPrefer::ChildrenChanged() const {
  if (!Prefer().Active()) return false;
  for (size_t i = 0; i < 6; ++i)
    if (Prefer().FieldByName(kChildMultiplierColumns[i])->AsInteger() != ShownChildren_[i])
      return true;
  return false;
}

void TfrmPrefer::pagCtrlChange(int page) {
  // One box for each tab, in the order the tabs were added; a new or moved page needs a change
  // here and in the count of 5 used by cmdNextClick.
  QWidget* first[] = {edtConumber, edtOtratenorm, edtCosocsono, edtChild[0], spnKey4rep};
  if (page >= 0 && page < 5) first[page]->setFocus();
}

// Wraps around: from the last page, index 4, (4 + 1) % 5 gives 0, the first page.
void TfrmPrefer::cmdNextClick() { pagCtrl->setCurrentIndex((pagCtrl->currentIndex() + 1) % 5); }

// The rules return an empty message when the value passes, so their result can be handed on as it
// is; an empty message is also how callers take a mark away.
void TfrmPrefer::MarkField(QWidget* field, const std::string& message) {
  Marks.Set(field, ui::ToQt(message));
}

void TfrmPrefer::edtConameExit() {
  MarkField(edtConame, CompanyNameRule(ui::FromQt(edtConame->text())));
}

// An empty box is stored as 0, which the note beside it explains as the end of the processing
// month. The rule then judges the text in the box.
void TfrmPrefer::edtLastday4unpaidExit() {
  if (!Editing()) return;
  tolvan::TField* field = FieldOf(edtLastday4unpaid);
  if (edtLastday4unpaid->text().trimmed().isEmpty()) field->SetAsInteger(0);
  MarkField(edtLastday4unpaid, CutOffDayRule(ui::FromQt(edtLastday4unpaid->text())));
}

// An emptied date falls back to the edge of the payroll year: for a payroll date in 2024 the start
// becomes 1 January 2024 and the end 31 December 2024. The dates are then judged as a pair.
void TfrmPrefer::datAllowdate1Exit(ui::TDBDateEdit* date) {
  if (!Editing()) return;
  if (!date->Date()) {
    const int32_t year = YearOfDate(Globals().gPayrollDate);
    const TDateTime value =
        date == datAllowdate1 ? EncodeDate(year, 1, 1) : EncodeDate(year, 12, 31);
    FieldOf(date)->SetAsDateTime(value);
  }
  // Correcting either date can settle the pair, so both marks are cleared and only the date just
  // left can be marked again.
  MarkField(datAllowdate1, "");
  MarkField(datAllowdate2, "");
  const tolvan::TField* start = FieldOf(datAllowdate1);
  const tolvan::TField* end = FieldOf(datAllowdate2);
  if (!start->IsNull() && !end->IsNull())
    MarkField(date, AllowedDatesRule(start->AsDateTime(), end->AsDateTime()));
}

// An emptied spin box still has a number behind it; storing Value() keeps the field from staying
// blank.
void TfrmPrefer::spnMcleave1Exit(ui::TDBSpinEdit* spin) {
  if (Editing() && spin->Text().trimmed().isEmpty()) FieldOf(spin)->SetAsInteger(spin->Value());
}

// Serves the six overtime boxes. An empty one is stored as 0, and the percent flag picks the
// limits that OvertimeRateRule applies.
void TfrmPrefer::edtOtratenormExit(ui::TDBEdit* field, bool percent) {
  if (!Editing()) return;
  if (field->text().trimmed().isEmpty()) FieldOf(field)->SetAsFloat(0);
  MarkField(field, OvertimeRateRule(StrToFloatSafe(ui::FromQt(field->text())), percent));
}

// Serves the plain amounts, the HRDF and non-resident rates and the child multipliers. The box
// decides the kind, and the kind decides both the value stored for an empty box and the rule; a
// box not named here counts as Plain.
void TfrmPrefer::edtComaxpcbExit(ui::TDBEdit* field) {
  if (!Editing()) return;
  TNumberField kind = TNumberField::Plain;
  if (field == edtHrdfprct) kind = TNumberField::HrdfRate;
  if (field == edtNonresidtaxprct) kind = TNumberField::NonResidentRate;
  for (ui::TDBEdit* child : edtChild)
    if (field == child) kind = TNumberField::ChildMultiplier;
  tolvan::TField* value = FieldOf(field);
  if (value->IsNull() || field->text().trimmed().isEmpty())
    value->SetAsFloat(NumberFieldMinimum(kind));
  // The field's value is judged, not the text, so a minimum just filled in is what the rule sees.
  MarkField(field, NumberRule(kind, value->AsFloat(), chkHrdfyes->isChecked()));
}

// Checks an export file or form name. The Socso and EIS names also get each other's text for the
// rule to compare; the EPF names pass nullptr, meaning there is no partner. Nothing is written, so
// no edit state is needed.
void TfrmPrefer::edtExpepffileExit(ui::TDBEdit* field) {
  const std::string text = ui::FromQt(field->text());
  std::string other;
  if (field == edtExpsocfile) other = ui::FromQt(edtExpeisfile->text());
  if (field == edtExpeisfile) other = ui::FromQt(edtExpsocfile->text());
  const bool paired = field == edtExpsocfile || field == edtExpeisfile;
  MarkField(field, ExportNameRule(text, paired ? &other : nullptr));
}

// The branch only has to hold something other than spaces; the two tax numbers go to
// TaxNumberRule, which is told whether it has the head office's number. FormShow calls this as
// well, so it must not write to the row.
void TfrmPrefer::edtCoitaxnoExit(ui::TDBEdit* field) {
  const std::string text = ui::FromQt(field->text());
  if (field == edtCoitaxbranch)
    MarkField(field, text.find_first_not_of(' ') == std::string::npos ? kFieldBlank : "");
  else
    MarkField(field, TaxNumberRule(text, field == edtCohqitaxno));
}

// Checks one month of the leave table against the other five of its group, medical or annual. An
// empty or negative month is stored as 0.
void TfrmPrefer::edtMedlveent11Exit(ui::TDBEdit* field) {
  if (!Editing()) return;
  tolvan::TField* value = FieldOf(field);
  if (field->text().trimmed().isEmpty()) value->SetAsInteger(0);
  // Kept before a negative value is replaced, so a typed "-3" is stored as 0 but still reaches
  // MonthRule as "-3".
  const std::string typed = field->text().trimmed().isEmpty() ? "0" : ui::FromQt(field->text());
  if (value->AsInteger() < 0) value->SetAsInteger(0);
  const bool medical =
      std::find(edtMedlveent.begin(), edtMedlveent.end(), field) != edtMedlveent.end();
  const std::vector<ui::TDBEdit*>& group = medical ? edtMedlveent : edtAnnlveent;
  std::array<std::string, 6> texts;
  // Gathers the group in box order, with the captured text standing in for the box being left.
  // Marks across the group are cleared because one corrected month can settle a clash marked on
  // another; a negative entry settles nothing and leaves them.
  for (size_t i = 0; i < 6; ++i) {
    texts[i] = group[i] == field ? typed : ui::FromQt(group[i]->text());
    if (StrToIntSafe(typed) >= 0) MarkField(group[i], "");
  }
  MarkField(field, MonthRule(typed, texts, medical));
}

void TfrmPrefer::cmdCtrlClick() {
  {
    TfrmEpfctrl parts(this);
    ui::ShowModal(parts);
  }
  edtCoepfno->setFocus();
}

// Saves in steps that each may stop it: the company name, the leave ranges, the hold on the row
// and the store itself. Until the store succeeds no global is changed, so after a refusal the rest
// of the program still works with the old preferences.
void TfrmPrefer::cmdOKClick() {
  edtConameExit();
  if (Marks.IsMarked(edtConame)) {
    // The page is switched before the focus is set, because the switch itself sends the focus to
    // the page's first box.
    pagCtrl->setCurrentWidget(tabCompany);
    edtConame->setFocus();
    return;
  }
  // Read from the fields, not the boxes, so months that were emptied count with the 0 stored for
  // them.
  std::array<int32_t, 6> medical{}, annual{};
  for (size_t i = 0; i < 6; ++i) {
    medical[i] = FieldOf(edtMedlveent[i])->AsInteger();
    annual[i] = FieldOf(edtAnnlveent[i])->AsInteger();
  }
  const TLeaveRangeResult range = LeaveRangeCheck(medical, annual);
  if (!range.Message.empty()) {
    pagCtrl->setCurrentWidget(tabOthers);
    (range.MedicalPassed ? edtAnnlveent[0] : edtMedlveent[0])->setFocus();
    ui::ShowWarning(this, ui::ToQt(range.Message));
    return;
  }
  if (!BeginEdit()) {
    pagCtrl->setCurrentWidget(tabCompany);
    edtConumber->setFocus();
    return;
  }
  // Asked once before saving: the answer tells SavePreferences about the multipliers and later
  // decides whether the extra message is shown.
  const bool childrenChanged = ChildrenChanged();
  try {
    SavePreferences(Prefer(), childrenChanged);
  } catch (const std::exception& error) {
    // Nothing was stored; the form stays with everything typed.
    ui::ShowWarning(this, ui::ToQt(error.what()));
    return;
  }
  TGlobals& g = Globals();
  // The window caption, reports and files follow the new name at once.
  g.gCompanyName = Prefer().FieldByName("coname")->AsString();
  g.gRecordSaved = true;
  g.gBranchSupport = Prefer().FieldByName("branchyes")->AsBoolean();
  g.gShowReset = Prefer().FieldByName("showreset")->AsBoolean();
  g.gEpfSchedule21 = Prefer().FieldByName("useepf20")->AsBoolean();
  // Cleared before accept(), so that the closing check in FormCloseQuery finds no unsaved change.
  Tracker_.Reset();
  g.gDataSaved = true;
  if (childrenChanged)
    ui::ShowInformation(
        this,
        "Children equivalent count and eligible claim amounts for employees updated successfully");
  accept();
}

bool TfrmPrefer::FormCloseQuery() { return Tracker_.MayClose(this, Marks); }

// Runs after a save as well as after Cancel. A row still in edit state was not saved, so its
// changes are dropped before the tables that FormShow opened are closed.
void TfrmPrefer::FormClose() {
  if (Editing()) Prefer().Cancel();
  OpenTables("prefer,epfctrl", false, false);
}

}  // namespace lumen
