// The export form "Export Payroll Data" of a branch: writes the whole company
// database into LMNWGEXP.ZIP in the data folder through the backup form, then
// says where the file lies and opens the mail program with a prepared
// message to the main office.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>

#include "ui/button.h"
#include "ui/forms.h"

namespace lumen {

class TfrmExppay : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmExppay(QWidget* parent = nullptr);

  QLabel* lblMessage = new QLabel(this);
  QLineEdit* staFilename = new QLineEdit(this);
  QLineEdit* edtEmailto = new QLineEdit(this);
  ui::TButton* cmdOK = new ui::TButton("Start", this);
  ui::TButton* cmdCancel = new ui::TButton("Cancel", this);
  QStatusBar* staBar = new QStatusBar(this);
  QTimer* tmrTimer = new QTimer(this);

  void cmdOKClick();
  void tmrTimerTimer();

 protected:
  void FormShow() override;

 private:
  void edtEmailtoExit();
};

}  // namespace lumen
