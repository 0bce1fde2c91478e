// The TP1 header form: one employee's deduction claims or tax exempt
// amounts of a month with their lines, kept in a working list until the
// header is saved; opened from the TP3 form it shows the claims made with
// earlier employers.
#pragma once

#include <QGroupBox>
#include <QTableWidget>

#include "payroll/forms/taxrecordform.h"
#include "payroll/tp1claims.h"
#include "ui/dbedit.h"
#include "ui/dbspinedit.h"
#include "ui/dbtext.h"
#include "ui/navigator.h"

namespace lumen {

class TfrmTp1d : public TTaxRecordForm {
  Q_OBJECT

 public:
  explicit TfrmTp1d(QWidget* parent = nullptr);

  QGroupBox* grpHeader = new QGroupBox("Employee / YearMonth", this);
  ui::TDBEdit* edtEno = new ui::TDBEdit(grpHeader);
  ui::TDBSpinEdit* spnMonthyear = new ui::TDBSpinEdit(grpHeader);
  ui::TDBText* lblEname = new ui::TDBText(grpHeader);
  ui::TDBText* lblIcno = new ui::TDBText(grpHeader);
  ui::TDBText* lblEitaxno = new ui::TDBText(grpHeader);
  ui::TDBText* lblEpassport = new ui::TDBText(grpHeader);
  QTableWidget* tblView = new QTableWidget(0, 3, this);
  ui::TButton* cmdAdd = new ui::TButton("&Add", this);
  ui::TButton* cmdChange = new ui::TButton("&Change", this);
  ui::TButton* cmdDisplay = new ui::TButton("&Display", this);
  ui::TButton* cmdDelete = new ui::TButton("De&lete", this);
  ui::TDBNavigator* dbNav = new ui::TDBNavigator(this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

  const TTp1Lines& Lines() const { return Lines_; }

 protected:
  TMode ModeFromTag(int tag) const override;
  void StartRow() override;
  void PrepareMode() override;
  QString EntityWords() const override;
  QString CaptionText() const override;
  QWidget* FirstField() const override;
  TTaxWriteResult Write() override;
  void TellOpener() override;
  void Refused(const std::string& message) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool TaxExempt() const { return Tag() / 1000 == 802; }
  TTp1Header Header() const;
  void ShowLines();
  int32_t CurrentLine() const;
  bool HeaderMarked() { return Marks().IsMarked(edtEno) || Marks().IsMarked(spnMonthyear); }
  void edtEnoExit();
  void spnMonthyearExit();
  void cmdAddClick(int subCode);
  void cmdDeleteClick();

  TTp1Lines Lines_;
  bool PrevEmployer_ = false;
};

}  // namespace lumen
