// The archived payroll list's group-by box: a column header dragged onto the
// strip above the list groups the rows by that column's value, one level,
// under header rows that open and close ("YearMonth: 202403 (12)"). The
// grouped rows are shown by a tree over the grid's own rows; the grid stays
// the one that moves the list's dataset and searches it.
#pragma once

#include <QAbstractItemModel>
#include <QFrame>
#include <QLabel>
#include <QMimeData>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTreeView>
#include <memory>
#include <vector>

#include "ui/dbgrid.h"

namespace lumen {

// The grid's rows in groups of one column's value, in the order each value
// first appears; a group is a header row whose children are the rows. The
// grouped column is left out of the columns: the header rows name it.
class TGroupModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  TGroupModel(ui::TGridModel& source, QObject* parent);

  // Groups by source column `column`; -1: no groups.
  void SetGroupColumn(int column);
  int GroupColumn() const { return Column_; }
  int GroupCount() const { return static_cast<int>(Groups_.size()); }
  const QString& GroupValue(int group) const { return Groups_[static_cast<size_t>(group)].Value; }
  // The source column of column `column`.
  int SourceColumn(int column) const;
  // The tree index of source row `row` (invalid when it has none).
  QModelIndex FromSource(int row, int column) const;
  // The source row of a tree index; -1 for a header row.
  int SourceRow(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct TGroup {
    QString Value;
    std::vector<int> Rows;
  };
  void Build();
  // The grid reads its rows again after every move of its dataset: the
  // groups are built again only when the rows are others.
  void SourceReset();

  ui::TGridModel& Source_;
  const void* SourceRows_ = nullptr;
  int SourceCount_ = 0;
  int Column_ = -1;
  std::vector<int> Columns_;  // per column: the source column
  std::vector<TGroup> Groups_;
  std::vector<int> GroupOf_;  // per source row: its group
  std::vector<int> PlaceOf_;  // per source row: its place in the group
};

// The strip: takes a dropped column header and shows the grouped column
// with a button that removes the grouping.
class TGroupByBox : public QFrame {
  Q_OBJECT

 public:
  explicit TGroupByBox(QWidget* parent);

  // Shows `caption` as the grouped column; empty: the hint.
  void ShowColumn(const QString& caption);

  QLabel* lblHint = new QLabel("Drag a column header here to group by that column", this);
  QLabel* lblColumn = new QLabel(this);
  QPushButton* cmdUngroup = new QPushButton("x", this);

 signals:
  void ColumnDropped(int column);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

class TPaybrowGroup : public QObject {
  Q_OBJECT

 public:
  // The box and the tree are made as children of `parent`; the form lays
  // them out, the box above the grid and the tree in the grid's place.
  TPaybrowGroup(ui::TDBGrid& grid, QWidget* parent);

  // What a dragged column header carries: the column's number.
  static constexpr const char* kColumnMimeType = "application/x-lumen-grid-column";
  static std::unique_ptr<QMimeData> ColumnMime(int column);

  TGroupByBox* boxGroupBy;
  QTreeView* tvGrouped;
  TGroupModel& Model() { return *Model_; }

  // Groups by grid column `column` (-1: the flat list again).
  void GroupBy(int column);
  int GroupColumn() const { return Model_->GroupColumn(); }
  // The view the user works in: the tree while grouped, else the grid.
  QAbstractItemView* View() const;
  // Whether the tree stands on a header row, which is no current row.
  bool OnHeaderRow() const;

 signals:
  // A column header began to be dragged (the drag is under way).
  void DragStarted(int column);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool HeaderMouse(QHeaderView* header, QEvent* event);
  bool TreeKey(QKeyEvent* event);
  // The tree goes to the grid's current row and opens its group.
  void FollowGrid();
  void TreeRowChanged(const QModelIndex& current);
  void ApplyColumns();
  // The grid's rows are read again whenever its dataset moves: the groups
  // open before are opened again.
  void NoteOpenGroups();
  void ReopenGroups();

  ui::TDBGrid& Grid_;
  TGroupModel* Model_;
  // The headers whose sections are dragged; kept here because their views
  // may be half destroyed when the last events come.
  QPointer<QHeaderView> GridHeader_, TreeHeader_;
  QWidget* GridHeaderArea_;
  QWidget* TreeHeaderArea_;
  bool Following_ = false;
  QSet<QString> Open_;
  int OpenColumn_ = -1;
  QPoint PressAt_;
  int PressSection_ = -1;
};

}  // namespace lumen
