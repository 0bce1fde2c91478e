// What the tax record forms add to the record-form base: the save goes
// through the tax record units (which check again within their
// transaction), a refusal shows its own text, a row another user deleted
// closes the form, and the opener learns the saved row's employee and
// period.
#pragma once

#include <string>

#include "core/forms/recordform.h"
#include "payroll/taxrecords.h"

namespace lumen {

class TTaxRecordForm : public TRecordForm {
  Q_OBJECT

 protected:
  using TRecordForm::TRecordForm;

  // Writes the pending row through its unit.
  virtual TTaxWriteResult Write() = 0;
  // The key the opener finds the saved row by: the employee's number and
  // the year or "yyyymm".
  virtual void TellOpener() {}
  // A refusal of the unit (a duplicate stored meanwhile): the form marks
  // the field it concerns.
  virtual void Refused(const std::string& /*message*/) {}

  TSaveResult SaveRow() override;
  QString SaveFailedText() const override { return QString::fromStdString(FailText_); }
  // The statement is the unit's; the base never runs it.
  TRecordStatement Statement() const override { return {}; }
  TPendingAfterSave AfterSave() const override { return TPendingAfterSave::Cancel; }

 private:
  std::string FailText_ = kTaxSaveFailedText;
};

}  // namespace lumen
