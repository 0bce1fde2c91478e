/*
 * Checks that table-mapped, Latin-1 and unassigned bytes survive both conversions, and that a
 * character without a byte falls back to "?".
 */
#include "ui/text.h"

#include <gtest/gtest.h>

namespace lumen::ui {
namespace {

TEST(QtText, Windows1252RoundTripsAndUnknownCharactersBecomeQuestionMarks) {
  const std::string bytes = "RM \x80 5 \x96 caf\xE9 \x81";
  const QString text = ToQt(bytes);
  EXPECT_EQ(text, QString::fromUtf8("RM \u20AC 5 \u2013 caf\u00E9 \u0081"));
  EXPECT_EQ(FromQt(text), bytes);
  EXPECT_EQ(FromQt(QString::fromUtf8("\u4E2D")), "?");
}

}  // namespace
}  // namespace lumen::ui
