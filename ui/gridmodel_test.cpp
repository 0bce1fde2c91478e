// The grid model's columns and row styles over rows read from a second
// dataset: captions, hidden columns, column formats, check boxes, styles
// from a callback that may read fields no column shows, and the window of
// rows it keeps.
#include "ui/gridmodel.h"

#include <gtest/gtest.h>

#include <QFont>

#include "engine/datasets/arraydataset_fixture.h"

namespace lumen::ui {
namespace {

using namespace tolvan;

std::unique_ptr<TArrayDataSet> Branches(int rows) {
  auto data =
      std::make_unique<TArrayDataSet>(nullptr, std::vector<TColumn>{{"code", ftString, 8},
                                                                    {"amount", ftBCD, 2},
                                                                    {"active", ftBoolean},
                                                                    {"brrecno", ftInteger}});
  data->Open();
  for (int i = 0; i < rows; ++i) {
    data->Append();
    data->FieldByName("code")->SetAsString("B" + std::to_string(i));
    data->FieldByName("amount")->SetAsString(std::to_string(1000 * i) + ".5");
    data->FieldByName("active")->SetAsBoolean(i % 2 == 0);
    data->FieldByName("brrecno")->SetAsInteger(i == 1 ? 7 : 0);
    data->Post();
  }
  data->FieldByName("code")->SetDisplayLabel("Branch");
  data->First();
  return data;
}

TEST(GridModel, ColumnsShowCaptionsFormatsCheckBoxesAndStyledRows) {
  std::unique_ptr<TArrayDataSet> original = Branches(3);
  TGridModel model;
  model.SetColumns({{"code", "", 60, true, "", false},
                    {"amount", "Amount", 80, true, "#,0.00", false},
                    {"active", "Active", 40, true, "", true},
                    {"brrecno", "", 0, false, "", false}});
  model.SetRows(std::make_unique<TGridRows>(*original, Branches(3)));
  model.SetRowStyle([](const auto& value, TRowStyle& style) {
    if (std::stoi(value("brrecno")) > 0) {  // a branch's row: lime on black
      style.Foreground = Qt::green;
      style.Background = Qt::black;
      style.Bold = true;
    }
  });
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Branch");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Amount");
  EXPECT_EQ(model.index(2, 1).data().toString(), "2,000.50");
  EXPECT_EQ(model.index(2, 1).data(Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_EQ(model.index(0, 2).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
  EXPECT_EQ(model.index(1, 2).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  EXPECT_FALSE(model.index(0, 2).data().isValid());  // a check box shows no text
  EXPECT_EQ(model.index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::black));
  EXPECT_TRUE(model.index(1, 0).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(model.index(0, 0).data(Qt::BackgroundRole).isValid());
  // The bookmark of a row finds the row again.
  EXPECT_EQ(model.RowOf(model.BookmarkOf(2)), 2);
}

TEST(GridModel, KeepsAWindowOfBlocksAndReadsEachBlockOnce) {
  std::unique_ptr<TArrayDataSet> original = Branches(2000);
  TGridModel model;
  model.SetColumns({{"code", "", 0, true, "", false}});
  model.SetRows(std::make_unique<TGridRows>(*original, Branches(2000)));
  for (int r = 0; r < 2000; ++r)
    ASSERT_EQ(model.index(r, 0).data().toString(), QString("B%1").arg(r));
  EXPECT_EQ(model.RowsRead(), 2000);
  const size_t window = model.MemoryBytes();
  for (int r = 0; r < 64; ++r) model.index(r, 0).data();  // back to the first block: read again
  EXPECT_EQ(model.RowsRead(), 2064);
  EXPECT_LE(model.MemoryBytes(), window + window / 4);
  EXPECT_EQ(original->RecNo(), 1);  // the original never moved
}

}  // namespace
}  // namespace lumen::ui
