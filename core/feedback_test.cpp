/*
 * Covers the recorded log with its queued answers, the nesting of the hourglass, and the exchange
 * of the program's feedback. The first two tests work on a local object. The other two change the
 * program-wide slot and set it to null before they end, so that no recording object is left for a
 * later test.
 */
#include "core/feedback.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumen {
namespace {

TEST(FeedbackTest, RecordsCallsAndAnswersQueuedButtons) {
  TRecordingFeedback shown;
  shown.Status = "Ready";
  shown.ShowSplash();
  shown.ShowProgress("Opening BRANCH.DAT...");
  EXPECT_EQ(shown.StatusText(), "Ready") << "on the splash, not in the status panel";
  shown.HideSplash();
  shown.ShowProgress("Opening RACE.DAT...");
  EXPECT_EQ(shown.StatusText(), "Opening RACE.DAT...");
  shown.RestoreStatus("Ready");

  // One answer for two messages: the first takes No, the second finds the queue empty and gets Ok.
  shown.Answers = {TMessageResult::No};
  EXPECT_EQ(shown.ShowMessage("Delete?", TMessageIcon::Question, TMessageButtons::YesNo),
            TMessageResult::No);
  EXPECT_EQ(shown.ShowMessage("Done", TMessageIcon::Information, TMessageButtons::Ok),
            TMessageResult::Ok);
  EXPECT_EQ(shown.Texts("message"), (std::vector<std::string>{"4 2 Delete?", "1 0 Done"}));
  EXPECT_EQ(shown.Texts("progress"),
            (std::vector<std::string>{"Opening BRANCH.DAT...", "Opening RACE.DAT..."}));
}

TEST(FeedbackTest, HourglassNestsAndEndsWhenAnErrorPasses) {
  TRecordingFeedback shown;
  try {
    THourglass outer(shown);
    THourglass inner(shown);
    EXPECT_EQ(shown.HourglassDepth, 2);
    // Unwinding destroys inner, then outer, and each takes one off the depth: 2, 1, 0.
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(shown.HourglassDepth, 0);
}

TEST(FeedbackTest, SilentUntilSetAndAgainAfterNull) {
  EXPECT_EQ(Feedback().ShowMessage("x", TMessageIcon::Error, TMessageButtons::YesNo),
            TMessageResult::Ok);
  auto recording = std::make_unique<TRecordingFeedback>();
  // The slot takes ownership below, so this pointer is good only until SetFeedback(nullptr)
  // destroys the object; the events are checked before that.
  TRecordingFeedback* shown = recording.get();
  SetFeedback(std::move(recording));
  Feedback().ShowPleaseWait("Please wait");
  EXPECT_EQ(shown->Events, std::vector<std::string>{"pleasewait Please wait"});
  SetFeedback(nullptr);
  Feedback().ShowProgress("quiet");
  // The silent feedback draws nothing but still remembers the last progress text.
  EXPECT_EQ(Feedback().StatusText(), "quiet");
}

// A form puts its own feedback in place for a while and the program's back
// afterwards; the gauge shows only where a feedback has one.
TEST(FeedbackTest, ExchangeAnswersTheFeedbackItReplaces) {
  auto program = std::make_unique<TRecordingFeedback>();
  TRecordingFeedback* shown = program.get();
  SetFeedback(std::move(program));
  // Null puts a silent feedback in the slot, while kept now owns the recording one. That keeps
  // shown valid, and its empty log proves that the gauge calls went elsewhere.
  std::unique_ptr<IFeedback> kept = ExchangeFeedback(nullptr);
  EXPECT_EQ(kept.get(), shown);
  Feedback().ShowGauge(40);  // the silent one has no gauge
  Feedback().HideGauge();
  EXPECT_TRUE(shown->Events.empty());
  // Once back in the slot, the same object records the gauge calls again.
  ExchangeFeedback(std::move(kept));
  Feedback().ShowGauge(40);
  Feedback().HideGauge();
  EXPECT_EQ(shown->Events, (std::vector<std::string>{"gauge 40", "gauge hidden"}));
  SetFeedback(nullptr);
}

}  // namespace
}  // namespace lumen
