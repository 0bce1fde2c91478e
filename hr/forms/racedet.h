// The race, religion and branch row form: adds or changes one row of the
// lookup list the browser shows (its query result is the pending row). Race
// and religion names are stored in proper case; a branch code in upper case,
// the codes ALL and MAIN fixed.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <string>

#include "core/forms/recordform.h"
#include "ui/dbedit.h"

namespace lumen {

class TfrmRacedet : public TRecordForm {
  Q_OBJECT

 public:
  explicit TfrmRacedet(QWidget* parent = nullptr);

  QGroupBox* grpData = new QGroupBox(this);
  QLabel* lblCode = new QLabel("&Code:", grpData);
  ui::TDBEdit* edtCode = new ui::TDBEdit(grpData);
  QLabel* lblName = new QLabel("N&ame:", grpData);
  ui::TDBEdit* edtName = new ui::TDBEdit(grpData);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

  // "race", "religion" or "branch", from the Tag.
  const std::string& TableName() const { return Table_; }

 protected:
  TMode ModeFromTag(int tag) const override;
  void ShowMode() override;
  void StartRow() override;
  void PrepareMode() override;
  QString EntityWords() const override;
  QWidget* FirstField() const override;
  TRecordStatement Statement() const override;

 private:
  void edtNameEnter(ui::TDBEdit* edit);
  void edtNameExit(ui::TDBEdit* edit);
  // The field's reason to be refused, or empty.
  QString CheckField(ui::TDBEdit* edit);
  bool IsBranch() const { return Table_ == "branch"; }

  std::string Table_;
};

}  // namespace lumen
