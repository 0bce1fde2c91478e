// The program's feedback on Qt: the start-up splash (TfrmAbout) with its
// status line and gauge, message boxes through ui/dialogs.h, the hourglass
// as the application's override cursor, the please-wait window, and the
// status line of the main window once the splash is gone.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "core/feedback.h"

namespace lumen {

class TfrmAbout;
class TfrmMessage;

class TQtFeedback : public IFeedback {
 public:
  TQtFeedback();
  ~TQtFeedback() override;

  // The status line as it stands: the main window's panel 0 once that
  // shows it (which the window also writes itself), the last text put
  // before.
  std::string StatusText() const override;
  void ShowProgress(const std::string& text) override;
  void RestoreStatus(const std::string& text) override;
  TMessageResult ShowMessage(const std::string& text, TMessageIcon icon,
                             TMessageButtons buttons) override;
  void SetHourglass(bool on) override;
  void ShowPleaseWait(const std::string& text) override;
  void ClosePleaseWait() override;
  void ShowSplash() override;
  void HideSplash() override;

  // The splash, made on first use; it lives as long as this object.
  TfrmAbout& Splash();
  bool SplashVisible() const;
  // Repaints the splash and lets the window system's pending events (its
  // exposure among them) through, user input excepted.
  void PaintSplash();
  // Where the status line goes while no splash shows (the main window's
  // panel 0).
  void SetStatusSink(std::function<void(const std::string&)> sink) { Sink_ = std::move(sink); }
  // What the status line reads where the sink puts it; none: the last text
  // put.
  void SetStatusSource(std::function<std::string()> source) { Source_ = std::move(source); }
  int HourglassDepth() const { return Depth_; }

 private:
  void Put(const std::string& text);

  std::unique_ptr<TfrmAbout> Splash_;
  QPointer<TfrmMessage> PleaseWait_;
  std::function<void(const std::string&)> Sink_;
  std::function<std::string()> Source_;
  std::string Status_;
  int Depth_ = 0;
};

}  // namespace lumen
