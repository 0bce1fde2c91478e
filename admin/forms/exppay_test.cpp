/*
 * Checks the mail link on its own and then the whole export with two nested modal forms. Export
 * queues the answers from the outside in: the export form's callback registers the backup form's
 * answer before clicking Start, and the message answers before firing the timer. The launcher in
 * force decides whether the mail step succeeds.
 */
#include "admin/forms/exppay.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "admin/exportmail.h"
#include "admin/forms/adminforms_fixture.h"
#include "core/globals.h"
#include "ui/launcher.h"

namespace lumen {
namespace {

TEST(ExportMailLink, EncodesEveryCharacterThatMeansSomethingInALink) {
  // The plus sign becomes %2B because some programs read a bare one as a space, and %0D%0A is a
  // line break.
  const std::string tail =
      "?subject=Exported%20LUMEN%20Payroll%2B%20File%20From%20Branch"
      "&body=The%20file%20%28LMNWGEXP.ZIP%29%20is%20attached.%0D%0A";
  EXPECT_EQ(ExportMailLink("hq@x.com", "LMNWGEXP.ZIP"), "mailto:hq@x.com" + tail);
  // Left bare, an ampersand would separate parameters and a question mark would begin them; the @
  // stays as it is.
  EXPECT_EQ(ExportMailLink("a&b@x.com", "LMNWGEXP.ZIP"), "mailto:a%26b@x.com" + tail);
  EXPECT_EQ(ExportMailLink("a?b@x.com", "LMNWGEXP.ZIP"), "mailto:a%3Fb@x.com" + tail);
}

class ExportFormTest : public AdminFormTest {
 protected:
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(Globals().gExportArchiveName, ignored);
    AdminFormTest::TearDown();
  }
  // Runs the export with the address `address` and the launcher in force.
  void Export(const char* address, const char* shot, bool mailFails = false) {
    Driver->AnswerForm("TfrmExppay", [&, this](QDialog& dialog) {
      auto& form = static_cast<TfrmExppay&>(dialog);
      Enter(form.edtEmailto, address);
      Driver->Screenshot(&form, shot);
      Driver->AnswerForm("TfrmBackup", [this](QDialog& backup) { Driver->FireTimers(&backup); });
      Driver->Click(form.cmdOK);
      Driver->AnswerMessage("attach the file LMNWGEXP.ZIP from ");
      if (mailFails) Driver->AnswerMessage("Cannot find program to send e-mail.");
      // Runs the mail step at once instead of waiting out its one-second delay.
      Driver->FireTimers(&form);
      Driver->Click(form.cmdCancel);
    });
    ui::ShowModalForm<TfrmExppay>(0);
  }
};

TEST_F(ExportFormTest, WritesTheArchiveAndOpensTheMailProgram) {
  Export("a&b@x.com", "address typed");
  EXPECT_TRUE(std::filesystem::exists(Folder + "/LMNWGEXP.ZIP"));
  // An ASSERT, because the next line reads the first entry and must not run on an empty list.
  ASSERT_EQ(Driver->Launched().size(), 1);
  EXPECT_TRUE(Driver->Launched()[0].startsWith("mailto:a%26b@x.com?subject="));
}

class TNoMailProgram : public ui::ILauncher {
 public:
  bool Open(const QString&) override { return false; }
};

TEST_F(ExportFormTest, WithoutAMailProgramSaysSo) {
  TNoMailProgram none;
  ui::ILauncher* before = ui::SetLauncher(&none);
  Export("hq@x.com", "no mail program", true);
  ui::SetLauncher(before);
  EXPECT_EQ(Driver->Messages().back().Text, "Cannot find program to send e-mail.");
}

}  // namespace
}  // namespace lumen
