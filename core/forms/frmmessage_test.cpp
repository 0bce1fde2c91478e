// The please-wait window: it shows its text and stays while the work runs,
// and is gone one timer tick after the work says it is done.
#include <gtest/gtest.h>

#include <QPointer>

#include "core/coredata_fixture.h"
#include "core/forms/frmmessage.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

TEST(PleaseWait, ClosesItselfOneTickAfterTheWorkIsDone) {
  InitializeGlobals(std::make_unique<TFixedEnvironment>());
  ui::testing::TDriver driver;
  Globals().gMessageDone = false;
  QPointer<TfrmMessage> window = new TfrmMessage;
  window->ShowMessageText("Opening <EMPDATA>...");
  driver.Screenshot(window, "showing");
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->pnlMsg->text().contains("Opening &lt;EMPDATA&gt;..."));
  driver.FireTimers(window);
  driver.Settle();
  ASSERT_FALSE(window.isNull());
  EXPECT_TRUE(window->isVisible());
  Globals().gMessageDone = true;
  driver.FireTimers(window);
  driver.Settle();
  EXPECT_TRUE(window.isNull());
  FinalizeGlobals();
}

}  // namespace
}  // namespace lumen
