// The report form: opened with a catalogue Tag, it shows that report's
// caption and criteria and prints it. A Tag the program cannot print yet is
// refused with a message before any table is touched.
#pragma once

#include <QPushButton>

#include "reports/catalogue.h"
#include "ui/forms.h"

namespace lumen {

class TfrmReports : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmReports(QWidget* parent = nullptr);

  // The catalogue entry of the Tag, once shown; null when refused.
  const TCatalogueEntry* Entry() const { return Entry_; }

  QPushButton* cmdPrint;
  QPushButton* cmdCancel;

 protected:
  void FormShow() override;

 private:
  const TCatalogueEntry* Entry_ = nullptr;
};

}  // namespace lumen
