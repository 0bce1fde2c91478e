// The company settings form "Change Preferences": the one settings row on
// five pages (company, overtime and EPF, SOCSO/PCB/leave, child relief,
// miscellaneous), each field checked as it is left, the row locked from the
// first show to the close and stored by Save in one transaction with the
// child relief refresh.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QTabWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "ui/button.h"
#include "ui/changetracker.h"
#include "ui/dbchoice.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbspinedit.h"
#include "ui/fieldmarks.h"
#include "ui/forms.h"

namespace lumen {

class TfrmPrefer : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmPrefer(QWidget* parent = nullptr);

  QTabWidget* pagCtrl = new QTabWidget(this);
  QWidget* tabCompany = new QWidget;
  QWidget* tabOT = new QWidget;
  QWidget* tabOthers = new QWidget;
  QWidget* tabPcb = new QWidget;
  QWidget* tabMisc = new QWidget;
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);
  ui::TButton* cmdNext = new ui::TButton("&Next", this);

  // Company.
  ui::TDBEdit *edtConame, *edtConumber, *edtCoadd1, *edtCoadd2, *edtCoadd3, *edtCotel1, *edtCotel2,
      *edtCofax, *edtCohphone, *edtCocontact, *edtCoposition, *edtCnbranch, *edtCoemail,
      *edtCowebsite, *edtLastday4unpaid, *edtTamcoid;
  ui::TDBDateEdit *datAllowdate1, *datAllowdate2;
  ui::TDBCheckBox *chkFoodb4salary, *chkBranchyes, *chkUsefixedotrate, *chkOtratex;
  // Overtime/EPF.
  ui::TDBEdit *edtOtratenorm, *edtOtratesat, *edtOtratesun, *edtOtrateprctnorm, *edtOtrateprctsat,
      *edtOtrateprctsun, *edtCoepfno, *edtExpepffile, *edtEpfformname;
  ui::TButton* cmdCtrl;
  ui::TDBCheckBox* chkUseepf20;
  QGroupBox* grpEpf;
  QWidget* pnlEpfFixed;  // the fixed-rate EPF items, hidden when shown
  ui::TDBCheckBox *chkUsealtepf, *chkUseepfer13;
  ui::TDBEdit *edtCoepfmax, *edtCoeeepf, *edtCoerepf, *edtCutoffepfer13;
  // Socso/PCB/Leave.
  ui::TDBEdit *edtCosocsono, *edtCoitaxno, *edtCoitaxbranch, *edtCohqitaxno, *edtExpsocfile,
      *edtExpeisfile, *edtComaxpcb, *edtComaxpcbrate, *edtConresidrate, *edtMaxepf4pcb,
      *edtNonresidtaxprct;
  ui::TDBCheckBox* chkCompeis;
  std::vector<ui::TDBEdit*> edtMedlveent;  // 11, 12, 21, 22, 31, 32
  std::vector<ui::TDBEdit*> edtAnnlveent;
  std::vector<ui::TDBSpinEdit*> spnMcleave;  // lines 1 to 3
  std::vector<ui::TDBSpinEdit*> spnAnleave;
  // PCB-Children, in the order of the multiplier columns.
  std::vector<ui::TDBEdit*> edtChild;
  // Miscellaneous.
  ui::TDBSpinEdit *spnKey4rep, *spnClmnextno, *spnClmlpad;
  ui::TDBEdit *edtClmprefix, *edtClmsuffix, *edtHrdfprct;
  ui::TDBCheckBox *chkHrdfyes, *chkShowreset, *chkUplvebymonth, *chkWarneeerepf;

  ui::TFieldMarks Marks;
  // Whether a child multiplier differs from what the form showed.
  bool ChildrenChanged() const;

 protected:
  void FormShow() override;
  bool FormCloseQuery() override;
  void FormClose() override;

 private:
  void BuildCompany();
  void BuildOvertime();
  void BuildOthers();
  void BuildChildren();
  void BuildMisc();
  void Bind(ui::TFieldControl* control, const char* field);
  ui::TDBEdit* Edit(const char* field, bool upper = false);

  void edtConumberChange(ui::TFieldControl* control);
  void pagCtrlChange(int page);
  void cmdNextClick();
  void cmdOKClick();
  void cmdCtrlClick();
  void MarkField(QWidget* field, const std::string& message);
  void edtConameExit();
  void edtLastday4unpaidExit();
  void datAllowdate1Exit(ui::TDBDateEdit* field);
  void spnMcleave1Exit(ui::TDBSpinEdit* field);
  void edtOtratenormExit(ui::TDBEdit* field, bool percent);
  void edtComaxpcbExit(ui::TDBEdit* field);
  void edtExpepffileExit(ui::TDBEdit* field);
  void edtCoitaxnoExit(ui::TDBEdit* field);
  void edtMedlveent11Exit(ui::TDBEdit* field);
  bool BeginEdit();

  ui::TChangeTracker Tracker_;
  std::array<int32_t, 6> ShownChildren_{};
};

}  // namespace lumen
