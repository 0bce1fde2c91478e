/*
 * Compares the message builders with the literal texts, line breaks included, so a change of
 * wording has to be made here as well. The cases cover singular and plural, and texts with and
 * without a cause.
 */
#include "admin/backuptexts.h"

#include <gtest/gtest.h>

namespace lumen {
namespace {

TEST(BackupTexts, CountOneIsSingularAndOthersPlural) {
  EXPECT_EQ(BackupDoneText(1), "Backup of 1 data file completed");
  EXPECT_EQ(BackupDoneText(3), "Backup of 3 data files completed");
  // Zero takes the plural, like every count but 1.
  EXPECT_EQ(RestoreDoneText(0), "Restore of 0 data files completed");
  EXPECT_EQ(RestoreDoneText(1), "Restore of 1 data file completed");
  EXPECT_EQ(RestoreInUseText(1, "In use elsewhere: claim"),
            "Restore process NOT COMPLETE! 1 data file was not restored.\r\n"
            "It is probably because someone has the file opened.\r\n"
            "Please fix the problem and perform the restore again.\r\n"
            "No data file was restored.\r\n"
            "In use elsewhere: claim");
  // With an empty cause the text must stop after "restored.", without a trailing line break.
  EXPECT_EQ(RestoreInUseText(3, ""),
            "Restore process NOT COMPLETE! 3 data files were not restored.\r\n"
            "It is probably because someone has the files opened.\r\n"
            "Please fix the problem and perform the restore again.\r\n"
            "No data file was restored.");
}

TEST(BackupTexts, FailuresEndWithTheirCause) {
  EXPECT_EQ(BackupFailedText(false, "disk full"),
            "The backup process WAS NOT successful! Please correct the problem and try "
            "again.\r\ndisk full");
  // The first 26 characters reach just past "NOT", enough to show that export mode replaces the
  // word "backup".
  EXPECT_EQ(BackupFailedText(true, "").substr(0, 26), "The export process WAS NOT");
  EXPECT_EQ(RestoreDamagedText("The archive x cannot be read"),
            std::string(kRestoreDamagedText) + "\r\nThe archive x cannot be read");
}

}  // namespace
}  // namespace lumen
