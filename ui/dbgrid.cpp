/*
 * A read-only table that shows the rows of a dataset and keeps its current row and the dataset's
 * record in step, both ways. TLink hears the dataset and calls Attach for a new set of rows or
 * Follow for a move; currentChanged carries the user's move back to the dataset by bookmark.
 * Following_ is the flag that keeps one direction from setting off the other. Typed letters gather
 * into a search text that moves the current row, and Enter or a double click calls OnSelect.
 */
#include "ui/dbgrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <exception>

#include "engine/datasets/dataset.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace lumen::ui {

// Hears the form's dataset: opened or closed (new second dataset), moved
// (follow it), changed (read the rows anew).
class TDBGrid::TLink : public tolvan::TDataLink {
 public:
  explicit TLink(TDBGrid& grid) : Grid_(grid) {}

 protected:
  void ActiveChanged() override { Grid_.Attach(); }
  void DataSetChanged() override {
    // Another index, filter, range or query text: a new second dataset.
    TGridRows* rows = Grid_.Model_->Rows();
    // SameShape decides between the two ways to refresh: if the rows still fit the dataset they
    // are only reloaded, otherwise Attach builds them anew.
    if (rows == nullptr || !rows->SameShape()) return Grid_.Attach();
    Grid_.Model_->Reload();
    Grid_.Follow();
  }
  void DataSetScrolled(int) override { Grid_.Follow(); }
  void RecordChanged(tolvan::TField*) override {}

 private:
  TDBGrid& Grid_;
};

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent), Model_(new TGridModel(this)), Link_(std::make_unique<TLink>(*this)) {
  setModel(Model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // With no edit triggers, typed letters reach the search in keyPressEvent and do not open a cell
  // editor.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->setDefaultSectionSize(20);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->hide();
}

// A double click on a row selects it. Not through QAbstractItemView's
// doubleClicked signal: that needs the index pressed first to be still
// valid, and the first click's row move refreshes the model under it.
void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid() &&
      OnSelect) {
    OnSelect();
    return;
  }
  QTableView::mouseDoubleClickEvent(event);
}

// The link holds a reference to the grid, so it is cut off first; no dataset event can then arrive
// while the members are being destroyed.
TDBGrid::~TDBGrid() { Link_->SetDataSource(nullptr); }

void TDBGrid::SetDataSource(tolvan::TDataSource* source) {
  Link_->SetDataSource(source);
  Attach();
}

void TDBGrid::SetColumns(std::vector<TGridColumn> columns) {
  Model_->SetColumns(std::move(columns));
  ApplyColumns();
}

void TDBGrid::ApplyColumns() {
  const auto& columns = Model_->Columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    setColumnHidden(static_cast<int>(i), !columns[i].Visible);
    // A width of zero or less leaves the column as the view has it.
    if (columns[i].Width > 0) setColumnWidth(static_cast<int>(i), columns[i].Width);
  }
}

// With an inactive link, or when MakeGridRows throws, rows stays null and the model is given no
// rows; the error is shown and the grid remains usable for a later attach.
void TDBGrid::Attach() {
  tolvan::TDataSet* data = Link_->Active() ? Link_->DataSet() : nullptr;
  std::unique_ptr<TGridRows> rows;
  if (data != nullptr) {
    try {
      rows = MakeGridRows(*data);
    } catch (const std::exception& error) {
      ShowError(this, ToQt(error.what()));
    }
  }
  Model_->SetRows(std::move(rows));
  ApplyColumns();
  Follow();
}

void TDBGrid::Follow() {
  tolvan::TDataSet* data = Link_->Active() ? Link_->DataSet() : nullptr;
  if (data == nullptr || data->IsEmpty() || Model_->columnCount() == 0) return;
  const int row = Model_->RowOf(data->GetBookmark());
  // The record is not among the rows, so the current cell stays where it is.
  if (row < 0) return;
  // setCurrentIndex calls currentChanged, which would otherwise try to move the dataset in answer
  // to its own move.
  Following_ = true;
  // A reload of the rows loses the current cell: the column stays the last one.
  const int column = currentIndex().isValid() ? currentIndex().column() : LastColumn_;
  const QModelIndex index = Model_->index(row, column < Model_->columnCount() ? column : 0);
  setCurrentIndex(index);
  Following_ = false;
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (current.isValid()) LastColumn_ = current.column();
  // Moves made by Follow, and moves within one row, need no change of record.
  if (Following_ || !current.isValid() || current.row() == previous.row()) return;
  tolvan::TDataSet* data = Link_->Active() ? Link_->DataSet() : nullptr;
  if (data == nullptr) return;
  const tolvan::TBookmark bookmark = Model_->BookmarkOf(current.row());
  // When the dataset already stands on this row, going there again would only cause another round
  // of scroll events.
  if (bookmark.empty() || bookmark == data->GetBookmark()) return;
  try {
    Following_ = true;
    data->GotoBookmark(bookmark);
    Following_ = false;
  } catch (const std::exception& error) {
    Following_ = false;
    ShowError(this, ToQt(error.what()));
    // The dataset did not make the move, so the selection returns to the record it stands on.
    Follow();
  }
}

void TDBGrid::showEvent(QShowEvent* event) {
  QTableView::showEvent(event);
  Follow();
}

// rowAt gives -1 when no row lies at the top; SetTopRow ignores that value, so a saved result can
// be passed back unchecked.
int TDBGrid::TopRow() const { return rowAt(0); }

void TDBGrid::SetTopRow(int row) {
  if (row < 0 || row >= Model_->rowCount()) return;
  scrollTo(Model_->index(row, 0), QAbstractItemView::PositionAtTop);
}

// Looks in SearchField_ or, if none is set, in the field of the current column. A Locate that
// finds nothing goes on to the shown texts too, just as one that throws does.
bool TDBGrid::Search(const QString& text) {
  tolvan::TDataSet* data = Link_->Active() ? Link_->DataSet() : nullptr;
  if (data == nullptr) return false;
  std::string field = SearchField_;
  if (field.empty() && currentIndex().isValid())
    field = Model_->Columns()[static_cast<size_t>(currentIndex().column())].FieldName;
  if (field.empty()) return false;
  try {
    if (data->Locate(field, tolvan::TVariant(FromQt(text)),
                     tolvan::loCaseInsensitive | tolvan::loPartialKey))
      return true;
  } catch (const std::exception&) {
    // A field the dataset cannot search by text: its shown texts are searched.
  }
  return SearchShown(text);
}

bool TDBGrid::SearchShown(const QString& text) {
  const int column = currentIndex().isValid() ? currentIndex().column() : LastColumn_;
  // A fixed SearchField_ need not be the current column, so the shown texts of that column are not
  // searched in its place.
  if (!SearchField_.empty() || column >= Model_->columnCount()) return false;
  for (int row = 0; row < Model_->rowCount(); ++row) {
    const QModelIndex index = Model_->index(row, column);
    if (!index.data().toString().trimmed().startsWith(text, Qt::CaseInsensitive)) continue;
    // This goes through currentChanged, which moves the dataset to the row found.
    setCurrentIndex(index);
    return true;
  }
  return false;
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && OnSelect) {
    OnSelect();
    return;
  }
  const QString typed = event->text();
  const bool letter = !typed.isEmpty() && typed[0].isPrint() &&
                      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  // Arrows, paging and Ctrl or Alt combinations keep their usual meaning in the table.
  if (!letter) return QTableView::keyPressEvent(event);
  if (!LastKey_.isValid() || LastKey_.elapsed() > SearchPauseMs_) Search_.clear();
  LastKey_.start();
  // A key joins the search text only if the longer text is found. After "k" and "u" the text is
  // "ku"; an "x" that matches nothing is dropped, and the next key is tried after "ku" again. A
  // pause longer than SearchPauseMs_ starts afresh.
  if (Search(Search_ + typed)) Search_ += typed;
}

}  // namespace lumen::ui
