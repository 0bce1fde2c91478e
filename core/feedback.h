// What the core routines show while they work (progress lines, messages, the
// hourglass, the please-wait window, the splash), behind one interface that
// the main window fills; core/ itself draws nothing. A recording one serves
// the tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace lumen {

enum class TMessageIcon { None, Information, Warning, Error, Question };
enum class TMessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class TMessageResult { Ok, Cancel, Yes, No };

class IFeedback {
 public:
  virtual ~IFeedback() = default;

  // The progress line: on the start-up splash while it is shown, else in
  // status panel 0. StatusText gives what panel 0 holds now, so that a
  // routine can put it back with RestoreStatus when it is done.
  virtual std::string StatusText() const = 0;
  virtual void ShowProgress(const std::string& text) = 0;
  virtual void RestoreStatus(const std::string& text) = 0;
  // The gauge beside the progress line: shown at `percent` (0..100), then
  // hidden and back at 0. A feedback without a gauge ignores both.
  virtual void ShowGauge(int percent) { (void)percent; }
  virtual void HideGauge() {}

  // A modal message box; answers the button pressed.
  virtual TMessageResult ShowMessage(const std::string& text, TMessageIcon icon,
                                     TMessageButtons buttons) = 0;

  // The hourglass cursor; calls nest, the cursor returns at the last off.
  virtual void SetHourglass(bool on) = 0;

  // The please-wait window and the plain splash.
  virtual void ShowPleaseWait(const std::string& text) = 0;
  virtual void ClosePleaseWait() = 0;
  virtual void ShowSplash() = 0;
  virtual void HideSplash() = 0;
};

// Shows the hourglass for the life of the object, also when an exception
// passes.
class THourglass {
 public:
  explicit THourglass(IFeedback& feedback) : Feedback_(feedback) { Feedback_.SetHourglass(true); }
  ~THourglass() { Feedback_.SetHourglass(false); }
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;

 private:
  IFeedback& Feedback_;
};

// Keeps every call as one line of text ("progress Opening BRANCH.DAT...",
// "message 3 0 There was a problem ...", "hourglass on") and answers each
// message with the next queued answer (Ok when none is queued).
class TRecordingFeedback : public IFeedback {
 public:
  std::string StatusText() const override { return Status; }
  void ShowProgress(const std::string& text) override;
  void RestoreStatus(const std::string& text) override;
  void ShowGauge(int percent) override;
  void HideGauge() override;
  TMessageResult ShowMessage(const std::string& text, TMessageIcon icon,
                             TMessageButtons buttons) override;
  void SetHourglass(bool on) override;
  void ShowPleaseWait(const std::string& text) override;
  void ClosePleaseWait() override;
  void ShowSplash() override;
  void HideSplash() override;

  // Only the texts of the calls of one kind ("progress", "message", ...).
  std::vector<std::string> Texts(const std::string& kind) const;

  std::vector<std::string> Events;
  std::vector<TMessageResult> Answers;
  std::string Status;
  bool SplashShown = false;
  int HourglassDepth = 0;
};

// The program's feedback; until one is set (and after a null is set), a
// silent one that answers Ok.
IFeedback& Feedback();
void SetFeedback(std::unique_ptr<IFeedback> feedback);
// Sets `feedback` as SetFeedback does and answers the one it replaces, so
// that a form can show the progress of its work and put the program's
// feedback back afterwards.
std::unique_ptr<IFeedback> ExchangeFeedback(std::unique_ptr<IFeedback> feedback);

}  // namespace lumen
