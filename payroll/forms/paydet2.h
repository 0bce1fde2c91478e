// The other-income line form: adds, changes or shows one line of the pay
// record form's list (TPayLines); lines reach payin2 only when the record
// is saved.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <string>

#include "payroll/payentry.h"
#include "ui/button.h"
#include "ui/fieldmarks.h"
#include "ui/forms.h"

namespace lumen {

inline constexpr int kMaxPayLines = 4;

class TfrmPaydet2 : public ui::TForm {
  Q_OBJECT

 public:
  // `number`: the line changed or shown (ignored when adding).
  TfrmPaydet2(TPayLines& lines, int32_t number, QWidget* parent = nullptr);

  // The code of the line saved last, "" when none was saved.
  const std::string& LastSavedCode() const { return LastSaved_; }

  QLabel* lblCode = new QLabel("&Code (F2):", this);
  QLineEdit* edtCode = new QLineEdit(this);
  QLabel* dbtName = new QLabel(this);
  QLabel* lblDesc = new QLabel("&Description:", this);
  QLineEdit* edtDesc = new QLineEdit(this);
  QLabel* lblAmt = new QLabel("&Amount:", this);
  QLineEdit* edtAmt = new QLineEdit(this);
  ui::TButton* cmdOK = new ui::TButton("Sa&ve", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);

 protected:
  void FormShow() override;

 private:
  void StartLine();
  void ShowLine();
  void edtCodeExit(QLineEdit* edit);
  void cmdOKClick();
  void UpdateCaption();

  TPayLines& Lines_;
  TPayLine Pending_;
  QString ModeWord_;
  bool Adding_ = false;
  int Added_ = 1;
  std::string LastSaved_;
  ui::TFieldMarks Marks_;
};

}  // namespace lumen
