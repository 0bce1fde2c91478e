// The splash and about box: the trimmed version, the gauge hidden until a
// progress is reported and then at the percentage reported, Escape closing.
#include <gtest/gtest.h>

#include "core/coredata_fixture.h"
#include "core/forms/frmabout.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ui::testing::TDriver;

// Each test gets its own globals and driver; the driver is destroyed before the globals are
// finalised.
class About : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeGlobals(std::make_unique<TFixedEnvironment>());
    // Set after InitializeGlobals, with blanks on both sides, so the label shows whether the text
    // was trimmed.
    Globals().gProgramVersion = "  Version 3.2.1       ";
  }
  void TearDown() override {
    Driver.reset();
    FinalizeGlobals();
  }
  std::unique_ptr<TDriver> Driver = std::make_unique<TDriver>();
};

TEST_F(About, GaugeStaysHiddenUntilAProgressIsReported) {
  TfrmAbout form;
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "About This Program");
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_EQ(form.lblVersion->text(), "Version 3.2.1");
  EXPECT_EQ(form.lblCompanyName->text(), "Loading Files...");
  EXPECT_FALSE(form.gauPrg->isVisible());
  Driver->Screenshot(&form, "loading, no progress yet");
  form.TableProgress(40);
  EXPECT_TRUE(form.gauPrg->isVisible());
  EXPECT_EQ(form.gauPrg->value(), 40);
  form.lblCompanyName->setText("Checking Tables...");
  Driver->Screenshot(&form, "progress 40");
  // The step's name is not displayed; only the percentage reaches the gauge.
  form.TableStepProgress("Rebuilding indexes", 75);
  EXPECT_EQ(form.gauPrg->value(), 75);
  Driver->Key(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

// The answer is queued first because ShowModalForm returns only once the dialog is closed. The
// queued handler checks the form while it is open and then presses Escape, which rejects the
// dialog and gives the result expected at the end.
TEST_F(About, AboutBoxOpensModallyWithItsTag) {
  Driver->AnswerForm("TfrmAbout", [&](QDialog& dialog) {
    auto& form = static_cast<TfrmAbout&>(dialog);
    EXPECT_TRUE(form.isModal());
    EXPECT_FALSE(form.gauPrg->isVisible());
    Driver->Screenshot(&form, "about box");
    Driver->Key(&form, Qt::Key_Escape);
  });
  EXPECT_EQ(ui::ShowModalForm<TfrmAbout>(TfrmAbout::kAboutBoxTag), QDialog::Rejected);
}

}  // namespace
}  // namespace lumen
