// The rows a grid shows, read through a second dataset of its own over the
// same rows as the form's dataset (the same table with its index, range and
// filter, or the same query run again), by position and a block at a time,
// so that showing and scrolling the grid never moves the form's dataset.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/dataset.h"

namespace lumen::ui {

struct TGridRow {
  tolvan::TBookmark Bookmark;
  std::vector<std::string> Texts;   // each field's display text
  std::vector<std::string> Values;  // each field's plain text
};

class TGridRows {
 public:
  // Reads through `second`, an open dataset over the rows `original` shows;
  // fields of the same name take the original's display masks.
  TGridRows(tolvan::TDataSet& original, std::unique_ptr<tolvan::TDataSet> second);
  ~TGridRows();

  tolvan::TDataSet& DataSet() { return *Second_; }
  int Count();
  // Rows first .. first + count - 1 (fewer at the end).
  std::vector<TGridRow> Read(int first, int count);
  // The row of a bookmark of the original; -1 when it is not among the rows.
  int RowOf(const tolvan::TBookmark& bookmark);
  // The rows changed (posted, refreshed): read them anew.
  void Refresh();
  int FieldIndex(const std::string& name) const;
  // Whether the original still reads the rows this reader was made for
  // (the same index, filter, range or query text and parameters).
  bool SameShape() const;

 private:
  void CopyMasks();
  // Stands the second dataset on row `row`: by position where the dataset
  // numbers its rows, else by walking from the nearest row whose bookmark
  // was noted (every AnchorRows rows).
  bool Seek(int row);
  bool Numbered() const;
  static constexpr int AnchorRows = 64;
  std::map<int, tolvan::TBookmark> Anchors_;
  tolvan::TDataSet& Original_;
  std::unique_ptr<tolvan::TDataSet> Second_;
  std::string Shape_;
};

// What decides which rows `data` reads, as one text.
std::string ShapeOf(tolvan::TDataSet& data);

// A second dataset over the rows of `data` (a table or a query), opened;
// null for a dataset of another kind or a closed one.
std::unique_ptr<TGridRows> MakeGridRows(tolvan::TDataSet& data);

}  // namespace lumen::ui
