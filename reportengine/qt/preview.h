// The "Screen" device: the print preview form, which shows the generated
// pages modally with a tool bar to page, zoom, search, print and close, and
// keys and the mouse wheel to move about the page.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>

#include "reportengine/device.h"
#include "reportengine/qt/pageviewer.h"
#include "reportengine/qt/printerdevice.h"
#include "ui/forms.h"

namespace lumen::report {

class TfrmMyprevue : public ui::TForm {
  Q_OBJECT

 public:
  // `choosePrinter` sets a printer up for the Print button (the print dialog).
  TfrmMyprevue(const TReportDocument& document, TPrinterDevice::TChoosePrinter choosePrinter,
               QWidget* parent = nullptr);

  QWidget* pnlPreviewBar;
  QToolButton* spbPreviewPrint;
  QToolButton* spbAutoSearch;
  QWidget* pnlStandardButtons;
  QToolButton* spbPreviewWhole;
  QToolButton* spbPreviewWidth;
  QToolButton* spbPreview100Percent;
  QLineEdit* mskPreviewPercentage;
  QToolButton* spbPreviewFirst;
  QToolButton* spbPreviewPrior;
  QLineEdit* mskPreviewPage;
  QToolButton* spbPreviewNext;
  QToolButton* spbPreviewLast;
  QToolButton* spbPreviewClose;
  QLineEdit* edtSearch;    // shown when the report offers search
  QTreeWidget* tvOutline;  // shown when the report offers its outline
  TPageViewer* ppViewer1;
  QStatusBar* StatusBar;
  QLineEdit* KeyEdit;  // zero-size: takes the form's keys and the wheel

  bool Printing() const { return Printing_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool FormCloseQuery() override { return !Printing_; }

 private:
  // The form's key handler; true when the key was its own.
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void ViewerPageChanged();
  void PageReturn();
  void PercentageReturn();
  void SearchReturn();
  void PrintClick();
  void CloseClick();
  void SetBusy(bool busy);

  const TReportDocument& Document_;
  TPrinterDevice::TChoosePrinter ChoosePrinter_;
  bool Printing_ = false;
  bool CancelPrint_ = false;
};

// The "Screen" device: shows the pages in the preview form, modally.
class TScreenDevice final : public TReportDevice {
 public:
  explicit TScreenDevice(TPrinterDevice::TChoosePrinter choosePrinter)
      : ChoosePrinter_(std::move(choosePrinter)) {}
  void Output(const TReportDocument& document, const TDeviceJob& job) override;
  // The preview holds every page in memory (about 20 KB a payslip page):
  // this is far above any payroll's pages and well inside memory.
  static constexpr int kMaxPages = 100000;
  int MaxPages() const override { return kMaxPages; }

 private:
  TPrinterDevice::TChoosePrinter ChoosePrinter_;
};

}  // namespace lumen::report
