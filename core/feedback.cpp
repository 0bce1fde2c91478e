/*
 * Owns the program's one feedback and implements the two kinds that draw nothing. Access goes
 * through the slot in Current(), which starts with a silent feedback, and replacing it goes
 * through ExchangeFeedback. The recording kind logs calls in Events as they come and keeps the
 * status text, splash flag and hourglass depth beside them.
 */
#include "core/feedback.h"

namespace lumen {

namespace {

class TSilentFeedback : public IFeedback {
 public:
  std::string StatusText() const override { return Status_; }
  // Kept though nothing is drawn, so that a routine can still read the status and put it back.
  void ShowProgress(const std::string& text) override { Status_ = text; }
  void RestoreStatus(const std::string& text) override { Status_ = text; }
  TMessageResult ShowMessage(const std::string&, TMessageIcon, TMessageButtons) override {
    return TMessageResult::Ok;
  }
  void SetHourglass(bool) override {}
  void ShowPleaseWait(const std::string&) override {}
  void ClosePleaseWait() override {}
  void ShowSplash() override {}
  void HideSplash() override {}

 private:
  std::string Status_;
};

std::unique_ptr<IFeedback>& Current() {
  static std::unique_ptr<IFeedback> current = std::make_unique<TSilentFeedback>();
  return current;
}

}  // namespace

void TRecordingFeedback::ShowProgress(const std::string& text) {
  Events.push_back("progress " + text);
  // With the splash up the line belongs there, and Status keeps what the panel holds.
  if (!SplashShown) Status = text;
}

void TRecordingFeedback::ShowGauge(int percent) {
  Events.push_back("gauge " + std::to_string(percent));
}

void TRecordingFeedback::HideGauge() { Events.push_back("gauge hidden"); }

void TRecordingFeedback::RestoreStatus(const std::string& text) {
  Events.push_back("restore " + text);
  Status = text;
}

TMessageResult TRecordingFeedback::ShowMessage(const std::string& text, TMessageIcon icon,
                                               TMessageButtons buttons) {
  // Icon and buttons are written as their enum numbers: Question with YesNo gives "message 4 2
  // ...", so reordering either enum changes the recorded lines.
  Events.push_back("message " + std::to_string(static_cast<int>(icon)) + " " +
                   std::to_string(static_cast<int>(buttons)) + " " + text);
  if (Answers.empty()) return TMessageResult::Ok;
  const TMessageResult answer = Answers.front();
  Answers.erase(Answers.begin());
  return answer;
}

void TRecordingFeedback::SetHourglass(bool on) {
  HourglassDepth += on ? 1 : -1;
  Events.push_back(on ? "hourglass on" : "hourglass off");
}

void TRecordingFeedback::ShowPleaseWait(const std::string& text) {
  Events.push_back("pleasewait " + text);
}
void TRecordingFeedback::ClosePleaseWait() { Events.push_back("pleasewait closed"); }
void TRecordingFeedback::ShowSplash() {
  SplashShown = true;
  Events.push_back("splash shown");
}
void TRecordingFeedback::HideSplash() {
  SplashShown = false;
  Events.push_back("splash hidden");
}

std::vector<std::string> TRecordingFeedback::Texts(const std::string& kind) const {
  std::vector<std::string> texts;
  // The blank makes the kind match as a whole word: "please" does not pick up "pleasewait ...".
  const std::string prefix = kind + " ";
  for (const std::string& event : Events) {
    if (event.rfind(prefix, 0) == 0) texts.push_back(event.substr(prefix.size()));
  }
  return texts;
}

IFeedback& Feedback() { return *Current(); }

// The answered feedback is dropped here and destroyed, so a reference taken earlier from
// Feedback() must not be used after this call.
void SetFeedback(std::unique_ptr<IFeedback> feedback) { ExchangeFeedback(std::move(feedback)); }

std::unique_ptr<IFeedback> ExchangeFeedback(std::unique_ptr<IFeedback> feedback) {
  std::unique_ptr<IFeedback> previous = std::move(Current());
  // Feedback() dereferences the slot without a test, so a null is turned into a silent feedback.
  // The old one was moved out first, or this assignment would destroy it.
  Current() = feedback ? std::move(feedback) : std::make_unique<TSilentFeedback>();
  return previous;
}

}  // namespace lumen
