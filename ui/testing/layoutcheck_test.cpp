// The layout check on a window with one fault of each kind beside controls
// that fit: a label, a button, a check box, a group title and a header
// section too narrow for their text, rich-text labels whose lines need
// more room than they have, an elided label, two overlapping
// controls, two visible controls with one access key (a hidden one and a
// label without a buddy take none); and the screenshot that fails the test
// on them.
#include "ui/testing/layoutcheck.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/testing/driver.h"

namespace lumen::ui::testing {
namespace {

template <class W>
W* Placed(QWidget* parent, W* w, const char* name, QRect at) {
  w->setObjectName(name);
  w->setParent(parent);
  w->setGeometry(at);
  return w;
}

TEST(LayoutCheck, FindsClippedTextsAndOverlapsAndLeavesWhatFits) {
  TDriver driver;
  QWidget window;
  window.resize(500, 400);
  Placed(&window, new QLabel("Employee Number:"), "lblFits", {10, 10, 200, 20});
  Placed(&window, new QLabel("Employee Number:"), "lblClipped", {10, 40, 40, 20});
  Placed(&window, new QLabel(QString("LUMEN") + QChar(0x2026) + "yroll+"), "lblElided",
         {10, 70, 200, 20});
  Placed(&window, new QPushButton("&Save"), "cmdFits", {220, 10, 90, 26});
  Placed(&window, new QPushButton("Reset Password"), "cmdClipped", {220, 40, 40, 26});
  Placed(&window, new QCheckBox("Pay Via Bank"), "chkClipped", {220, 70, 40, 20});
  auto* group =
      Placed(&window, new QGroupBox("Leave Entitlement Ranges"), "grpClipped", {320, 10, 60, 60});
  (void)group;
  Placed(&window, new QLineEdit, "edtOne", {10, 100, 100, 22});
  Placed(&window, new QLineEdit, "edtTwo", {90, 110, 100, 22});
  auto* lblName = Placed(&window, new QLabel("&Name:"), "lblName", {320, 80, 60, 20});
  lblName->setBuddy(window.findChild<QLineEdit*>("edtOne"));
  Placed(&window, new QLabel("&Nothing"), "lblNobuddy", {320, 110, 80, 20});
  Placed(&window, new QPushButton("&Next"), "cmdHidden", {320, 140, 80, 26})->hide();
  Placed(&window, new QPushButton("&Next"), "cmdNext", {400, 140, 80, 26});
  // Rich text: wrapped lines that need more height than the label has, and
  // unwrapped lines wider than the label, are clipped.
  const QString tile = "<b>Month/Year:</b> September 2024<br><b>Processing:</b> Not Done";
  Placed(&window, new QLabel(tile), "lblRichFits", {320, 180, 170, 60})->setWordWrap(true);
  Placed(&window, new QLabel(tile), "lblRichTall", {320, 250, 80, 40})->setWordWrap(true);
  Placed(&window, new QLabel(tile), "lblRichWide", {320, 300, 80, 60});
  Placed(&window, new QLabel("<b>Total:</b> 0"), "lblRichShort", {320, 370, 170, 20});
  auto* model = new QStandardItemModel(1, 2, &window);
  model->setHorizontalHeaderLabels({"Part", "Er' Rate For Cut-Off"});
  auto* grid = Placed(&window, new QTableView, "grdParts", {10, 150, 300, 150});
  grid->setModel(model);
  grid->horizontalHeader()->resizeSection(0, 60);
  grid->horizontalHeader()->resizeSection(1, 50);
  driver.Show(window);

  QStringList found;
  for (const TLayoutFault& fault : CheckLayout(&window)) found << fault.Control + ": " + fault.What;
  found.sort();
  const QStringList expected = {
      "QHeaderView section 1: clipped header \"Er' Rate For Cut-Off\"",
      "chkClipped: clipped text \"Pay Via Bank\"",
      "cmdClipped: clipped text \"Reset Password\"",
      "cmdNext: shares its access key Alt+N with lblName",
      "edtOne: overlaps edtTwo",
      "grpClipped: clipped title \"Leave Entitlement Ranges\"",
      "lblClipped: clipped text \"Employee Number:\"",
      QString("lblElided: elided text \"LUMEN") + QChar(0x2026) + "yroll+\"",
      "lblRichTall: clipped text \"Month/Year: September 2024 Processing: Not Done\"",
      "lblRichWide: clipped text \"Month/Year: September 2024 Processing: Not Done\""};
  EXPECT_EQ(found.join("\n").toStdString(), expected.join("\n").toStdString());
  EXPECT_NONFATAL_FAILURE(driver.Screenshot(&window, "layout faults"), "lblClipped");
}

}  // namespace
}  // namespace lumen::ui::testing
