// The grid's table model: columns over fields, rows read from TGridRows a
// block at a time, with only a window of blocks kept in memory; row styles
// come from a callback.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ui/gridrows.h"

namespace lumen::ui {

struct TGridColumn {
  std::string FieldName;
  QString Caption;  // empty: the field's label
  int Width = 0;    // pixels; 0: the view's default
  bool Visible = true;
  std::string DisplayFormat;  // empty: the field's own
  bool CheckBox = false;      // a Boolean shown as a check box
  bool Centred = false;       // text centred (otherwise numbers right, texts left)
};

struct TRowStyle {
  QColor Foreground;
  QColor Background;
  bool Bold = false;
};

// Gives a row's style; `value` reads a field of the row by name.
using TRowStyleEvent =
    std::function<void(const std::function<std::string(const std::string&)>& value, TRowStyle&)>;

class TGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int BlockRows = 64;
  static constexpr int KeptBlocks = 8;

  explicit TGridModel(QObject* parent = nullptr);
  ~TGridModel() override;

  // Shows `rows` (null: nothing) with the columns given.
  void SetRows(std::unique_ptr<TGridRows> rows);
  TGridRows* Rows() const { return Rows_.get(); }
  void SetColumns(std::vector<TGridColumn> columns);
  const std::vector<TGridColumn>& Columns() const { return Columns_; }
  void SetRowStyle(TRowStyleEvent event) { RowStyle_ = std::move(event); }
  // The rows changed: count and read them anew.
  void Reload();
  // The row's bookmark (empty outside the rows).
  tolvan::TBookmark BookmarkOf(int row) const;
  int RowOf(const tolvan::TBookmark& bookmark) const;
  // Bytes the kept rows take (texts, values, bookmarks).
  size_t MemoryBytes() const;
  // Rows read from the second dataset since the model was made.
  long long RowsRead() const { return RowsRead_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct TBlock {
    int Index;
    std::vector<TGridRow> Rows;
  };
  const TGridRow* Row(int row) const;
  QString Text(const TGridRow& row, const TGridColumn& column, int field) const;

  std::unique_ptr<TGridRows> Rows_;
  std::vector<TGridColumn> Columns_;
  std::vector<int> FieldOf_;  // per column: the field's index in the rows
  TRowStyleEvent RowStyle_;
  int Count_ = 0;
  mutable std::list<TBlock> Blocks_;  // most recently used first
  mutable long long RowsRead_ = 0;
};

}  // namespace lumen::ui
