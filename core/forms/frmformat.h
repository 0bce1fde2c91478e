// The report designer's access control: one masked field for the access
// code. Enter checks the code (exactly, letter case included) and closes;
// Escape closes granting nothing. Each showing starts without access.
#pragma once

#include <QLabel>
#include <QLineEdit>

#include "ui/forms.h"

namespace lumen {

class TfrmFormat : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmFormat(QWidget* parent = nullptr);

  QLabel* lblPassword = new QLabel("Enter &Password:", this);
  QLineEdit* edtFormatpassword = new QLineEdit(this);

 protected:
  void FormShow() override;

 private:
  void edtFormatpasswordEnter();
};

}  // namespace lumen
