// The claim type form: adds or changes one claim type of the browser's
// list, its code (upper case, unique) and name. The save is
// TClaimTypeStore's; the browser reads its list again afterwards.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <string>

#include "core/forms/recordform.h"
#include "ui/dbedit.h"

namespace lumen {

class TfrmClmtyped : public TRecordForm {
  Q_OBJECT

 public:
  explicit TfrmClmtyped(QWidget* parent = nullptr);

  QGroupBox* grpData = new QGroupBox(this);
  QLabel* lblCode = new QLabel("C&ode:", grpData);
  ui::TDBEdit* edtCode = new ui::TDBEdit(grpData);
  QLabel* lblName = new QLabel("N&ame:", grpData);
  ui::TDBEdit* edtName = new ui::TDBEdit(grpData);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

 protected:
  void StartRow() override;
  QString EntityWords() const override { return "Claim Types"; }
  QWidget* FirstField() const override { return edtCode; }
  TRecordStatement Statement() const override { return {}; }
  bool CheckBeforeSave() override;
  TSaveResult SaveRow() override;
  void SaveFailed() override;
  QString SaveFailedText() const override;

 private:
  void edtCodeEnter(ui::TDBEdit* edit);
  void edtCodeExit(ui::TDBEdit* edit);
  // The field's reason to be refused, or empty.
  QString CheckField(ui::TDBEdit* edit) const;
  int32_t OwnRecord() const;

  std::string Refusal_;
};

}  // namespace lumen
