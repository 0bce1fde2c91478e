/*
 * Builds the print preview form and ties its controls to one page viewer. Buttons, keys, the
 * outline and the search box call the viewer, whose PageChanged signal leads back to
 * ViewerPageChanged, where the boxes, zoom buttons and status line are refreshed. The keyboard
 * normally rests on an edit of no size, whose events the form filters and turns into viewer calls.
 * Printing runs inside the click handler while events are still processed, so one flag bars a
 * second print and another carries the wish to cancel.
 */
#include "reportengine/qt/preview.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "reportengine/reporterror.h"
#include "ui/dialogs.h"

namespace lumen::report {

namespace {

// Makes a flat button owned by its parent. It takes no focus, so a click leaves the keyboard where
// it was, normally with KeyEdit.
QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& text,
                         const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QLineEdit* NumberEdit(QWidget* parent, const char* name, const QString& allowed, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  // Five characters are just enough for "999 %", the longest percentage shown.
  edit->setMaxLength(5);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(allowed), edit));
  edit->setFixedWidth(width);
  edit->setAlignment(Qt::AlignRight);
  edit->setFocusPolicy(Qt::ClickFocus);  // outside the tab order
  return edit;
}

// The digits typed in an edit; -1 when there are none.
int NumberIn(const QString& text) {
  // Other characters are skipped, so "75 %" gives 75; with no digit left, toInt fails on the empty
  // string.
  QString digits;
  for (QChar c : text)
    if (c.isDigit()) digits += c;
  bool ok = false;
  const int value = digits.toInt(&ok);
  return ok ? value : -1;
}

}  // namespace

// Creates the controls first and connects them last, because the handlers use the boxes, the
// viewer and the status bar.
TfrmMyprevue::TfrmMyprevue(const TReportDocument& document,
                           TPrinterDevice::TChoosePrinter choosePrinter, QWidget* parent)
    : ui::TForm(parent), Document_(document), ChoosePrinter_(std::move(choosePrinter)) {
  setObjectName("frmMyprevue");
  setWindowTitle("Print Preview");
  setFont(QFont("Verdana", font().pointSize()));
  resize(651, 320);
  setWindowState(Qt::WindowMaximized);

  pnlPreviewBar = new QWidget(this);
  pnlPreviewBar->setObjectName("pnlPreviewBar");
  pnlPreviewBar->setFixedHeight(26);
  auto* bar = new QHBoxLayout(pnlPreviewBar);
  bar->setContentsMargins(2, 0, 2, 0);
  bar->setSpacing(0);
  spbPreviewPrint = SpeedButton(pnlPreviewBar, "spbPreviewPrint", "Print", "Print Report");
  spbAutoSearch = SpeedButton(pnlPreviewBar, "spbAutoSearch", "Search", "Auto Search");
  spbAutoSearch->hide();  // no report asks for the auto-search dialog
  bar->addWidget(spbPreviewPrint);
  bar->addWidget(spbAutoSearch);

  // With the auto-search button hidden, the standard buttons take its place.
  pnlStandardButtons = new QWidget(pnlPreviewBar);
  pnlStandardButtons->setObjectName("pnlStandardButtons");
  auto* buttons = new QHBoxLayout(pnlStandardButtons);
  buttons->setContentsMargins(4, 0, 0, 0);
  buttons->setSpacing(1);
  spbPreviewWhole = SpeedButton(pnlStandardButtons, "spbPreviewWhole", "Whole", "Whole Page");
  spbPreviewWidth = SpeedButton(pnlStandardButtons, "spbPreviewWidth", "Width", "Page Width");
  spbPreview100Percent = SpeedButton(pnlStandardButtons, "spbPreview100Percent", "100%", "100 %");
  mskPreviewPercentage =
      NumberEdit(pnlStandardButtons, "mskPreviewPercentage", "[0-9]{0,3} ?%?", 52);
  const QStyle* style = this->style();
  spbPreviewFirst = SpeedButton(pnlStandardButtons, "spbPreviewFirst", "|<", "First Page");
  spbPreviewPrior = SpeedButton(pnlStandardButtons, "spbPreviewPrior", "<", "Prior Page");
  mskPreviewPage = NumberEdit(pnlStandardButtons, "mskPreviewPage", "[0-9]{0,5}", 48);
  spbPreviewNext = SpeedButton(pnlStandardButtons, "spbPreviewNext", ">", "Next Page");
  spbPreviewLast = SpeedButton(pnlStandardButtons, "spbPreviewLast", ">|", "Last Page");
  spbPreviewFirst->setIcon(style->standardIcon(QStyle::SP_MediaSkipBackward));
  spbPreviewPrior->setIcon(style->standardIcon(QStyle::SP_MediaSeekBackward));
  spbPreviewNext->setIcon(style->standardIcon(QStyle::SP_MediaSeekForward));
  spbPreviewLast->setIcon(style->standardIcon(QStyle::SP_MediaSkipForward));
  // These buttons form no exclusive group; ViewerPageChanged and the click handlers keep their
  // checked states in step.
  for (QToolButton* zoom : {spbPreviewWhole, spbPreviewWidth, spbPreview100Percent}) {
    zoom->setCheckable(true);
    buttons->addWidget(zoom);
  }
  buttons->addWidget(mskPreviewPercentage);
  buttons->addSpacing(8);
  for (QWidget* w : {static_cast<QWidget*>(spbPreviewFirst), static_cast<QWidget*>(spbPreviewPrior),
                     static_cast<QWidget*>(mskPreviewPage), static_cast<QWidget*>(spbPreviewNext),
                     static_cast<QWidget*>(spbPreviewLast)})
    buttons->addWidget(w);
  edtSearch = new QLineEdit(pnlStandardButtons);
  edtSearch->setObjectName("edtSearch");
  edtSearch->setPlaceholderText("Find text");
  edtSearch->setFixedWidth(140);
  edtSearch->setVisible(Document_.OutlineAndSearch);
  buttons->addSpacing(8);
  buttons->addWidget(edtSearch);
  bar->addWidget(pnlStandardButtons);
  bar->addStretch();
  spbPreviewClose = new QToolButton(pnlPreviewBar);
  spbPreviewClose->setObjectName("spbPreviewClose");
  spbPreviewClose->setText("Close");
  spbPreviewClose->setFocusPolicy(Qt::NoFocus);
  // Sized for the longer of its two captions, so the button keeps its width when SetBusy swaps
  // "Close" for "Cancel".
  spbPreviewClose->setMinimumWidth(spbPreviewClose->fontMetrics().horizontalAdvance("Cancel") + 30);
  bar->addWidget(spbPreviewClose);

  tvOutline = new QTreeWidget(this);
  tvOutline->setObjectName("tvOutline");
  tvOutline->setHeaderHidden(true);
  for (const TOutlineEntry& entry : Document_.Outline) {
    auto* item = new QTreeWidgetItem(tvOutline, {QString::fromStdString(entry.Text)});
    // The page number travels in the item's user data, where the click handler below reads it
    // back.
    item->setData(0, Qt::UserRole, entry.Page);
  }
  tvOutline->setVisible(Document_.OutlineAndSearch && !Document_.Outline.empty());
  ppViewer1 = new TPageViewer(Document_, this);
  ppViewer1->setObjectName("ppViewer1");
  auto* pages = new QSplitter(this);
  pages->addWidget(tvOutline);
  pages->addWidget(ppViewer1);
  // Extra width goes to the pages rather than to the outline.
  pages->setStretchFactor(1, 1);
  pages->setSizes({180, 1000});
  StatusBar = new QStatusBar(this);
  StatusBar->setSizeGripEnabled(false);

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->addWidget(pnlPreviewBar);
  form->addWidget(pages, 1);
  form->addWidget(StatusBar);

  // Has no visible area but holds the focus, so that keys meant for the form arrive in one place,
  // the event filter.
  KeyEdit = new QLineEdit(this);
  KeyEdit->setObjectName("KeyEdit");
  KeyEdit->setGeometry(0, 0, 0, 0);
  for (QObject* o : {static_cast<QObject*>(KeyEdit), static_cast<QObject*>(mskPreviewPage),
                     static_cast<QObject*>(mskPreviewPercentage), static_cast<QObject*>(edtSearch)})
    o->installEventFilter(this);

  connect(spbPreviewPrint, &QToolButton::clicked, this, &TfrmMyprevue::PrintClick);
  connect(spbPreviewClose, &QToolButton::clicked, this, &TfrmMyprevue::CloseClick);
  // A click toggles a checkable button before this runs. SetZoomSetting emits PageChanged even for
  // an unchanged setting, so ViewerPageChanged checks the button again after a repeated click.
  connect(spbPreviewWhole, &QToolButton::clicked, this,
          [this] { ppViewer1->SetZoomSetting(TZoomSetting::WholePage); });
  connect(spbPreviewWidth, &QToolButton::clicked, this,
          [this] { ppViewer1->SetZoomSetting(TZoomSetting::PageWidth); });
  connect(spbPreview100Percent, &QToolButton::clicked, this, [this] {
    ppViewer1->SetZoomPercent(100);
    // Has to follow SetZoomPercent: a second click has just toggled the button off, and
    // ViewerPageChanged does not switch it back on.
    spbPreview100Percent->setChecked(true);
  });
  connect(spbPreviewFirst, &QToolButton::clicked, this, [this] { ppViewer1->GotoPage(1); });
  // Stepping beyond either end needs no test here or below, since GotoPage holds the number to the
  // pages there are.
  connect(spbPreviewPrior, &QToolButton::clicked, this,
          [this] { ppViewer1->GotoPage(ppViewer1->Page() - 1); });
  connect(spbPreviewNext, &QToolButton::clicked, this,
          [this] { ppViewer1->GotoPage(ppViewer1->Page() + 1); });
  connect(spbPreviewLast, &QToolButton::clicked, this,
          [this] { ppViewer1->GotoPage(ppViewer1->PageCount()); });
  connect(tvOutline, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    ppViewer1->GotoPage(item->data(0, Qt::UserRole).toInt());
  });
  connect(ppViewer1, &TPageViewer::PageChanged, this, &TfrmMyprevue::ViewerPageChanged);
  // The viewer's constructor emits nothing, so the first display is filled in by hand.
  ViewerPageChanged();
  KeyEdit->setFocus();
}

// Reads everything back from the viewer, which alone holds the page and zoom. Typed text is
// thereby overwritten with the value really in force, such as 999 % after a larger entry is
// limited.
void TfrmMyprevue::ViewerPageChanged() {
  const TZoomSetting setting = ppViewer1->ZoomSetting();
  spbPreviewWhole->setChecked(setting == TZoomSetting::WholePage);
  spbPreviewWidth->setChecked(setting == TZoomSetting::PageWidth);
  // This button is only ever cleared here. A percentage can come from the button or from the box,
  // and this method cannot tell which.
  if (setting != TZoomSetting::Percentage) spbPreview100Percent->setChecked(false);
  mskPreviewPage->setText(QString::number(ppViewer1->Page()));
  mskPreviewPercentage->setText(QString("%1 %").arg(ppViewer1->ZoomPercent()));
  StatusBar->showMessage(
      QString("Page %1 of %2").arg(ppViewer1->Page()).arg(ppViewer1->PageCount()));
}

void TfrmMyprevue::PageReturn() {
  const int page = NumberIn(mskPreviewPage->text());
  // A typed 0 goes through and ends up as page 1; only the -1 for no digits is held back.
  if (page >= 0) ppViewer1->GotoPage(page);
  ViewerPageChanged();  // an empty box shows the page again
}

void TfrmMyprevue::PercentageReturn() {
  const int percent = NumberIn(mskPreviewPercentage->text());
  // A box without digits means 100 percent, and a typed 5 is raised to 10 by the viewer.
  ppViewer1->SetZoomPercent(percent < 0 ? 100 : percent);
  // Typing a percentage leaves the 100% button off, even when the number is 100.
  spbPreview100Percent->setChecked(false);
  ViewerPageChanged();
}

void TfrmMyprevue::SearchReturn() {
  const std::string needle = edtSearch->text().toStdString();
  if (needle.empty()) return;
  // Starting behind the current page makes each further Return move to the next match, and the
  // search wraps round to earlier pages.
  const int page = SearchPages(Document_, needle, ppViewer1->Page() + 1);
  if (page > 0)
    ppViewer1->GotoPage(page);
  else
    StatusBar->showMessage("\"" + edtSearch->text() + "\" was not found");
}

// Returns whether the key was used. With Ctrl, the keys turn pages; without it, they scroll within
// the current page by one visible area. Other Ctrl combinations are refused before the second
// switch, so Ctrl+Up does not scroll.
bool TfrmMyprevue::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  const bool ctrl = modifiers & Qt::ControlModifier;
  if (ctrl) {
    switch (key) {
      case Qt::Key_PageUp: ppViewer1->GotoPage(ppViewer1->Page() - 1); return true;
      case Qt::Key_PageDown: ppViewer1->GotoPage(ppViewer1->Page() + 1); return true;
      case Qt::Key_Home: ppViewer1->GotoPage(1); return true;
      case Qt::Key_End: ppViewer1->GotoPage(ppViewer1->PageCount()); return true;
      default: return false;
    }
  }
  switch (key) {
    case Qt::Key_Escape: CloseClick(); return true;
    case Qt::Key_Up:
    case Qt::Key_PageUp: ppViewer1->ScrollPages(-1, 0); return true;
    case Qt::Key_Down:
    case Qt::Key_PageDown: ppViewer1->ScrollPages(1, 0); return true;
    case Qt::Key_Left: ppViewer1->ScrollPages(0, -1); return true;
    case Qt::Key_Right: ppViewer1->ScrollPages(0, 1); return true;
    default: return false;
  }
}

// Sees the events of the four watched edits before they do. Returning true keeps an event from the
// edit; returning false lets the edit handle it.
bool TfrmMyprevue::eventFilter(QObject* watched, QEvent* event) {
  // The wheel is passed on because KeyEdit has the focus but nothing of its own to scroll.
  if (event->type() == QEvent::Wheel && watched == KeyEdit) {
    ppViewer1->Wheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
    return true;
  }
  if (event->type() != QEvent::KeyPress) return ui::TForm::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (enter) {
    if (watched == mskPreviewPage) PageReturn();
    if (watched == mskPreviewPercentage) PercentageReturn();
    if (watched == edtSearch) SearchReturn();
    return true;  // Return never reaches the dialog's default button
  }
  // The search box keeps its own keys but Escape; the number boxes share the
  // form's keys, arrows included.
  if (watched == edtSearch && key->key() != Qt::Key_Escape) return false;
  // KeyEdit swallows even unused keys, so no text collects in it. The number boxes still receive
  // what the form did not use, such as digits and Backspace.
  return FormKeyDown(key->key(), key->modifiers()) || watched == KeyEdit;
}

// Handles keys that reach the form itself in the same way as those caught by the filter; the rest
// go to the base class.
void TfrmMyprevue::keyPressEvent(QKeyEvent* event) {
  if (FormKeyDown(event->key(), event->modifiers()))
    event->accept();
  else
    ui::TForm::keyPressEvent(event);
}

// Switches the form between printing and idle. The buttons stay enabled: Close must work as
// Cancel, and PrintClick turns away further clicks through Printing_.
void TfrmMyprevue::SetBusy(bool busy) {
  Printing_ = busy;
  mskPreviewPercentage->setEnabled(!busy);
  mskPreviewPage->setEnabled(!busy);
  for (QWidget* w :
       {pnlPreviewBar, static_cast<QWidget*>(ppViewer1), static_cast<QWidget*>(StatusBar)})
    busy ? w->setCursor(Qt::WaitCursor) : w->unsetCursor();
  // A child with no cursor of its own shows its parent's, so the button needs an arrow to stand
  // out from the bar's wait cursor.
  busy ? spbPreviewClose->setCursor(Qt::ArrowCursor) : spbPreviewClose->unsetCursor();
  spbPreviewClose->setText(busy ? "Cancel" : "Close");
}

void TfrmMyprevue::PrintClick() {
  // Events processed during printing can deliver another click while the first call is still
  // running.
  if (Printing_) return;
  // Cleared for each print, or a cancel from an earlier one would stop this one at its first
  // check.
  CancelPrint_ = false;
  SetBusy(true);
  TPrinterDevice printer([this](QPrinter& p, const TReportDocument& d) {
    return ChoosePrinter_ && ChoosePrinter_(p, d);
  });
  TDeviceJob job;
  // Between pages the form answers its Cancel button and Escape.
  job.Cancelled = [this] {
    // A Cancel click or Escape handled here runs CloseClick, which sets the flag returned next.
    QCoreApplication::processEvents();
    return CancelPrint_;
  };
  try {
    printer.Output(Document_, job);
  } catch (const TReportCancelled&) {
    StatusBar->showMessage("Printing cancelled");
  } catch (const TReportError& e) {
    // A cancel is the user's own choice and only gets a status message; a failure is shown in a
    // dialog.
    ui::ShowError(this, QString::fromStdString(e.what()));
  }
  SetBusy(false);
  // A number box that had the focus lost it when SetBusy disabled it, so the keyboard is handed
  // back to KeyEdit.
  KeyEdit->setFocus();
}

// Serves both the button and Escape. During printing it only sets the flag, because PrintClick is
// still running and goes on using the form; a further call once it is idle closes the form.
void TfrmMyprevue::CloseClick() {
  if (Printing_)
    CancelPrint_ = true;
  else
    reject();
}

// The job passed in is not used; printing from the preview builds its own in PrintClick.
void TScreenDevice::Output(const TReportDocument& document, const TDeviceJob&) {
  ui::ShowModalForm<TfrmMyprevue>(0, document, ChoosePrinter_);
}

}  // namespace lumen::report
