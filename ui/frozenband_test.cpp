// The frozen band over a plain table view: the first column stays at the
// left when the view scrolls sideways, follows it up and down, and a model
// reset keeps the band to its columns.
#include "ui/frozenband.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>

#include "ui/testing/driver.h"

namespace lumen::ui {
namespace {

TEST(FrozenBand, TheFirstColumnStaysInViewAndInStep) {
  testing::TDriver driver;
  QTableView view;
  QStandardItemModel model(200, 12);
  for (int r = 0; r < 200; ++r)
    for (int c = 0; c < 12; ++c)
      model.setItem(r, c, new QStandardItem(QString("%1/%2").arg(r).arg(c)));
  view.setModel(&model);
  view.resize(400, 300);
  auto* frozen = new TFrozenBand(&view, 1);
  QTableView* band = frozen->Band();
  driver.Show(view);
  EXPECT_TRUE(band->isVisible());
  for (int c = 0; c < 12; ++c) EXPECT_EQ(band->isColumnHidden(c), c > 0);
  const QRect at = band->geometry();
  EXPECT_EQ(at.width(), view.columnWidth(0) + 1);

  view.setCurrentIndex(model.index(150, 11));
  driver.Settle();
  EXPECT_GT(view.horizontalScrollBar()->value(), 0);
  EXPECT_GT(view.verticalScrollBar()->value(), 0);
  EXPECT_EQ(band->geometry(), at);
  EXPECT_EQ(band->rowAt(0), view.rowAt(0));
  EXPECT_EQ(band->verticalScrollBar()->value(), view.verticalScrollBar()->value());
  EXPECT_EQ(band->currentIndex(), view.currentIndex());  // one selection
  driver.Screenshot(&view, "scrolled to the last column");

  // Back beside the band: a cell under it is scrolled out from under it.
  view.setCurrentIndex(model.index(150, 1));
  driver.Settle();
  EXPECT_GE(view.columnViewportPosition(1), band->width() - 1);

  view.setColumnWidth(0, 90);
  EXPECT_EQ(band->columnWidth(0), 90);
  model.setColumnCount(14);
  EXPECT_TRUE(band->isColumnHidden(13));
}

}  // namespace
}  // namespace lumen::ui
