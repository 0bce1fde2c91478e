// The entitlement form: adds, changes or shows one employee entitled to
// the browser's current claim type, with the employee's five claim limits
// (whole amounts rising from per claim to per year; 999999 is no limit).
// Its pending row is the browser's employee list's; the checks and the
// save are TClaimTypeStore's.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <array>
#include <cstdint>
#include <string>

#include "core/forms/recordform.h"
#include "ui/dbchoice.h"
#include "ui/dbedit.h"
#include "ui/dbtext.h"
#include "ui/navigator.h"

namespace lumen {

class TfrmClmempd : public TRecordForm {
  Q_OBJECT

 public:
  explicit TfrmClmempd(QWidget* parent = nullptr);

  QGroupBox* grpData = new QGroupBox(this);
  QLabel* lblEno = new QLabel("Em&p. No. (F2):", grpData);
  ui::TDBEdit* edtEno = new ui::TDBEdit(grpData);
  ui::TDBText* dbtEname = new ui::TDBText(grpData);
  QLabel* lblAllow = new QLabel("Claims &Allowed:", grpData);
  ui::TDBCheckBox* chkAllow = new ui::TDBCheckBox(grpData);
  QGroupBox* grpMaxima = new QGroupBox("Maximum Claim Amounts", grpData);
  QLabel* lblMaxperclaim = new QLabel("Per Clai&m:", grpMaxima);
  ui::TDBEdit* edtMaxperclaim = new ui::TDBEdit(grpMaxima);
  QLabel* lblMaxperday = new QLabel("Per Da&y:", grpMaxima);
  ui::TDBEdit* edtMaxperday = new ui::TDBEdit(grpMaxima);
  QLabel* lblMaxperweek = new QLabel("Per &Week:", grpMaxima);
  ui::TDBEdit* edtMaxperweek = new ui::TDBEdit(grpMaxima);
  QLabel* lblMaxpermonth = new QLabel("Per M&onth:", grpMaxima);
  ui::TDBEdit* edtMaxpermonth = new ui::TDBEdit(grpMaxima);
  QLabel* lblMaxperyear = new QLabel("Per Y&ear:", grpMaxima);
  ui::TDBEdit* edtMaxperyear = new ui::TDBEdit(grpMaxima);
  ui::TDBNavigator* dbNav = new ui::TDBNavigator(this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

  // The employee the row names, as last checked (0: none).
  int32_t Employee() const { return Employee_; }

 protected:
  TMode ModeFromTag(int tag) const override;
  void ShowMode() override;
  void StartRow() override;
  void PrepareMode() override;
  QString EntityWords() const override;
  QWidget* FirstField() const override { return edtEno; }
  TRecordStatement Statement() const override { return {}; }
  bool CheckBeforeSave() override;
  TSaveResult SaveRow() override;
  void SaveFailed() override;
  QString SaveFailedText() const override;

 private:
  void edtEnoExit();
  void edtMaxperclaimExit(size_t field);
  int32_t OwnRecord() const;

  std::array<ui::TDBEdit*, 5> Maxima_;
  int32_t Type_ = 0;
  std::string TypeName_;
  int32_t Employee_ = 0;
  std::string Refusal_;
};

}  // namespace lumen
