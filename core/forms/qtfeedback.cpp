/*
 * Carries the program's feedback to Qt widgets. Status text goes through Put(), which writes to
 * the splash while that is visible and to the sink otherwise; StatusText() looks at the splash in
 * the same way when reading back. Hourglass calls nest by a depth count, and the please-wait
 * window is held by a guarded pointer because it deletes itself.
 */
#include "core/forms/qtfeedback.h"

#include <QApplication>
#include <QCursor>

#include "core/forms/frmabout.h"
#include "core/forms/frmmessage.h"
#include "core/globals.h"
#include "core/startup.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace lumen {

TQtFeedback::TQtFeedback() = default;

// Unwinds hourglass calls still open, since the override cursor belongs to the application and
// would outlast this object.
TQtFeedback::~TQtFeedback() {
  while (Depth_ > 0) SetHourglass(false);
  if (PleaseWait_) PleaseWait_->close();
}

TfrmAbout& TQtFeedback::Splash() {
  if (!Splash_) Splash_ = std::make_unique<TfrmAbout>();
  return *Splash_;
}

bool TQtFeedback::SplashVisible() const { return Splash_ && Splash_->isVisible(); }

void TQtFeedback::Put(const std::string& text) {
  // Kept wherever the text is shown, because StatusText() falls back on it while the splash is up
  // or no source is set.
  Status_ = text;
  if (SplashVisible()) {
    Splash_->lblCompanyName->setText(ui::ToQt(text));
    PaintSplash();
  } else if (Sink_) {
    Sink_(text);
  }
}

std::string TQtFeedback::StatusText() const {
  return Source_ && !SplashVisible() ? Source_() : Status_;
}

void TQtFeedback::ShowProgress(const std::string& text) { Put(text); }

void TQtFeedback::RestoreStatus(const std::string& text) { Put(text); }

TMessageResult TQtFeedback::ShowMessage(const std::string& text, TMessageIcon icon,
                                        TMessageButtons buttons) {
  ui::TMessage message;
  message.Text = ui::ToQt(text);
  message.Caption = buttons == TMessageButtons::YesNo ? "Confirm" : "LUMEN Payroll+";
  switch (icon) {
    case TMessageIcon::Information: message.Icon = ui::TMsgIcon::Information; break;
    case TMessageIcon::Warning: message.Icon = ui::TMsgIcon::Warning; break;
    case TMessageIcon::Error: message.Icon = ui::TMsgIcon::Error; break;
    case TMessageIcon::Question: message.Icon = ui::TMsgIcon::Question; break;
    case TMessageIcon::None: break;
  }
  switch (buttons) {
    case TMessageButtons::Ok: message.Buttons = ui::mbOK; break;
    case TMessageButtons::OkCancel: message.Buttons = ui::mbOK | ui::mbCancel; break;
    case TMessageButtons::YesNo:
      message.Buttons = ui::mbYes | ui::mbNo;
      // No is the default, so a Yes has to be chosen on purpose.
      message.Default = ui::mbNo;
      break;
    case TMessageButtons::YesNoCancel:
      message.Buttons = ui::mbYes | ui::mbNo | ui::mbCancel;
      message.Default = ui::mbNo;
      break;
  }
  // activeWindow() is null when no window of the application is active; the box then has no
  // parent.
  QWidget* parent = SplashVisible() ? Splash_.get() : QApplication::activeWindow();
  switch (ui::MessageBox(parent, message)) {
    case ui::mbYes: return TMessageResult::Yes;
    case ui::mbNo: return TMessageResult::No;
    case ui::mbCancel: return TMessageResult::Cancel;
    case ui::mbOK: break;
  }
  return TMessageResult::Ok;
}

void TQtFeedback::SetHourglass(bool on) {
  if (on) {
    // Only the outermost pair touches the cursor: after two calls with true, the first false
    // lowers the depth to 1 and the second restores the cursor. A false at depth 0 is ignored, so
    // the count cannot go negative.
    if (Depth_++ == 0) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else if (Depth_ > 0 && --Depth_ == 0) {
    QApplication::restoreOverrideCursor();
  }
}

void TQtFeedback::ShowPleaseWait(const std::string& text) {
  // The pointer turns null when the window is deleted, and the next call then makes a new one; an
  // existing window just takes the new text.
  if (!PleaseWait_) PleaseWait_ = new TfrmMessage();  // frees itself once closed
  PleaseWait_->ShowMessageText(ui::ToQt(text));
}

void TQtFeedback::ClosePleaseWait() {
  if (PleaseWait_) PleaseWait_->close();
}

void TQtFeedback::ShowSplash() {
  TfrmAbout& splash = Splash();
  // Set before show(), so that the first paint already has the version.
  splash.lblVersion->setText(ui::ToQt(TrimmedVersion()));
  splash.show();
  PaintSplash();
}

// Start-up runs before the event loop: without letting the window system's
// events through, a shown window stays black until the loop starts. Input
// waits, so nothing is clicked while the start works.
void TQtFeedback::PaintSplash() {
  if (!Splash_) return;
  Splash_->repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TQtFeedback::HideSplash() {
  // Hidden but kept: Put() turns to the sink from here on, and a later ShowSplash() uses the same
  // window again.
  if (Splash_) Splash_->hide();
}

}  // namespace lumen
