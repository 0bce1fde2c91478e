/*
 * Shows a grid's rows as a one-level tree grouped by the text of one column. The model keeps no
 * cell data: it maps tree indexes to source rows and columns and reads the source on demand. A
 * column header dragged from the grid or the tree onto the strip carries its column number as MIME
 * data, and the drop leads to GroupBy, which rebuilds the model and swaps the two views. From then
 * on the current row is kept in step both ways, with Following_ stopping the echo. Model resets
 * are bracketed by NoteOpenGroups and ReopenGroups, so open groups survive them.
 */
#include "payroll/forms/paybrowgroup.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <unordered_map>

namespace lumen {

// ---- TGroupModel ----

// Tree indexes: a header row carries 0, a row under group g carries g + 1.
TGroupModel::TGroupModel(ui::TGridModel& source, QObject* parent)
    : QAbstractItemModel(parent), Source_(source) {
  connect(&Source_, &QAbstractItemModel::modelReset, this, [this] { SourceReset(); });
}

// A full reset makes the tree drop its open groups and current row, so it is kept for a changed
// row store, row count or column count. Otherwise dataChanged is sent for the header rows and then
// for the children of each group, and the indexes stay valid.
void TGroupModel::SourceReset() {
  // The grouped column is missing from Columns_, so it is added back before comparing: 8 source
  // columns grouped by one leave 7 here, and 7 + 1 matches 8.
  const int columns = static_cast<int>(Columns_.size()) + (Column_ < 0 ? 0 : 1);
  if (Column_ < 0 || SourceRows_ != Source_.Rows() || SourceCount_ != Source_.rowCount() ||
      columns != Source_.columnCount()) {
    beginResetModel();
    Build();
    endResetModel();
    return;
  }
  // The same rows, read again: only their texts are drawn anew.
  const int last = columnCount(QModelIndex()) - 1;
  if (GroupCount() > 0) emit dataChanged(index(0, 0, {}), index(GroupCount() - 1, last, {}));
  for (int group = 0; group < GroupCount(); ++group) {
    const QModelIndex parent = index(group, 0, {});
    const int rows = rowCount(parent);
    if (rows > 0) emit dataChanged(index(0, 0, parent), index(rows - 1, last, parent));
  }
}

// Column_ changes only after beginResetModel, because NoteOpenGroups runs on that signal and still
// needs the old column and groups. A column out of range counts as -1.
void TGroupModel::SetGroupColumn(int column) {
  beginResetModel();
  Column_ = column >= 0 && column < Source_.columnCount() ? column : -1;
  Build();
  endResetModel();
}

// Must run between beginResetModel and endResetModel. With Column_ 2 of 4 source columns, Columns_
// becomes 0, 1, 3. Rows whose texts are A, B, A give group 0 = A with rows 0 and 2, group 1 = B
// with row 1, GroupOf_ 0, 1, 0 and PlaceOf_ 0, 0, 1.
void TGroupModel::Build() {
  SourceRows_ = Source_.Rows();
  SourceCount_ = Source_.rowCount();
  Groups_.clear();
  GroupOf_.clear();
  PlaceOf_.clear();
  Columns_.clear();
  for (int column = 0; column < Source_.columnCount(); ++column)
    if (column != Column_) Columns_.push_back(column);
  // Without grouping the column map is still filled, but there are no groups, so the model has
  // columns and no rows.
  if (Column_ < 0) return;
  std::unordered_map<std::u16string, int> found;
  const int rows = Source_.rowCount();
  GroupOf_.reserve(static_cast<size_t>(rows));
  PlaceOf_.reserve(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    const QString value = Source_.index(row, Column_).data().toString();
    // emplace leaves an existing entry alone and returns it, so the number offered here counts
    // only when the value is new; it is then the position the next line fills.
    auto [at, added] = found.emplace(value.toStdU16String(), static_cast<int>(Groups_.size()));
    if (added) Groups_.push_back({value, {}});
    // Taken after the push_back above, which may move the groups in memory.
    TGroup& group = Groups_[static_cast<size_t>(at->second)];
    GroupOf_.push_back(at->second);
    PlaceOf_.push_back(static_cast<int>(group.Rows.size()));
    group.Rows.push_back(row);
  }
}

int TGroupModel::SourceColumn(int column) const {
  return column >= 0 && column < static_cast<int>(Columns_.size())
             ? Columns_[static_cast<size_t>(column)]
             : -1;
}

// The lookup needs no search: source row 2 in group 0 at place 1 becomes tree row 1 with id 1. Row
// -1, or any row while nothing is grouped, gives an invalid index. The column is not checked here.
QModelIndex TGroupModel::FromSource(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(GroupOf_.size())) return {};
  const int group = GroupOf_[static_cast<size_t>(row)];
  return createIndex(PlaceOf_[static_cast<size_t>(row)], column, static_cast<quintptr>(group + 1));
}

// The index must come from the current build, as its id is used directly to pick the group.
int TGroupModel::SourceRow(const QModelIndex& index) const {
  if (!index.isValid() || index.internalId() == 0) return -1;
  const auto& rows = Groups_[index.internalId() - 1].Rows;
  return index.row() < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(index.row())] : -1;
}

QModelIndex TGroupModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= columnCount(parent) || row >= rowCount(parent)) return {};
  if (!parent.isValid()) return createIndex(row, column, quintptr(0));
  // rowCount gives 0 for anything but a header row's column 0, so the parent that gets this far is
  // a group and its row is the group number.
  return createIndex(row, column, static_cast<quintptr>(parent.row() + 1));
}

// The parent is given in column 0, the only column under which rowCount reports children.
QModelIndex TGroupModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
}

int TGroupModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return GroupCount();
  // A nonzero id means a row inside a group; such rows have no children, which keeps the tree at
  // one level.
  if (parent.internalId() != 0 || parent.column() != 0 || parent.row() >= GroupCount()) return 0;
  return static_cast<int>(Groups_[static_cast<size_t>(parent.row())].Rows.size());
}

int TGroupModel::columnCount(const QModelIndex&) const { return static_cast<int>(Columns_.size()); }

QVariant TGroupModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (index.internalId() != 0) {
    const int row = SourceRow(index);
    return row < 0 ? QVariant() : Source_.index(row, SourceColumn(index.column())).data(role);
  }
  if (index.row() >= GroupCount()) return {};
  const TGroup& group = Groups_[static_cast<size_t>(index.row())];
  // A header row spans the tree's width; whichever column draws it shows it.
  switch (role) {
    case Qt::DisplayRole:
      return Source_.headerData(Column_, Qt::Horizontal, Qt::DisplayRole).toString() + ": " + group.Value + " (" +
             QString::number(group.Rows.size()) + ")";
    case Qt::FontRole: {
      QFont font;
      font.setBold(true);
      return font;
    }
    default: return {};
  }
}

QVariant TGroupModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Horizontal sections are numbered without the grouped column and need translating; vertical
  // ones go through unchanged.
  if (orientation == Qt::Horizontal) section = SourceColumn(section);
  return Source_.headerData(section, orientation, role);
}

// ---- TGroupByBox ----

TGroupByBox::TGroupByBox(QWidget* parent) : QFrame(parent) {
  setAcceptDrops(true);
  setFrameShape(QFrame::StyledPanel);
  setMinimumHeight(30);
  lblHint->setForegroundRole(QPalette::PlaceholderText);
  QFont bold = lblColumn->font();
  bold.setBold(true);
  lblColumn->setFont(bold);
  lblColumn->setFrameShape(QFrame::Panel);
  lblColumn->setFrameShadow(QFrame::Raised);
  lblColumn->setMargin(2);
  cmdUngroup->setToolTip("Remove the grouping");
  cmdUngroup->setFixedWidth(24);
  // Clicking the button leaves the keyboard focus in the tree, so GroupBy sees it there and hands
  // it to the grid.
  cmdUngroup->setFocusPolicy(Qt::NoFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->addWidget(lblHint);
  layout->addWidget(lblColumn);
  layout->addWidget(cmdUngroup);
  layout->addStretch();
  ShowColumn(QString());
}

// The hint and the pair of label and button exclude each other; the empty caption stands for no
// grouping.
void TGroupByBox::ShowColumn(const QString& caption) {
  lblHint->setVisible(caption.isEmpty());
  lblColumn->setText(caption);
  lblColumn->setVisible(!caption.isEmpty());
  cmdUngroup->setVisible(!caption.isEmpty());
}

// Qt sends moves and the drop only to a widget that accepted the enter, so the format is tested
// here first.
void TGroupByBox::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(TPaybrowGroup::kColumnMimeType)) event->acceptProposedAction();
}

void TGroupByBox::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasFormat(TPaybrowGroup::kColumnMimeType)) event->acceptProposedAction();
}

// Data that is not a number is dropped without a signal. Whether the number names a usable column
// is left to GroupBy.
void TGroupByBox::dropEvent(QDropEvent* event) {
  bool number = false;
  const int column =
      QString::fromLatin1(event->mimeData()->data(TPaybrowGroup::kColumnMimeType)).toInt(&number);
  if (!number) return;
  event->acceptProposedAction();
  emit ColumnDropped(column);
}

// ---- TPaybrowGroup ----

TPaybrowGroup::TPaybrowGroup(ui::TDBGrid& grid, QWidget* parent)
    : QObject(parent),
      boxGroupBy(new TGroupByBox(parent)),
      tvGrouped(new QTreeView(parent)),
      Grid_(grid),
      Model_(new TGroupModel(grid.Model(), this)),
      GridHeader_(grid.horizontalHeader()),
      TreeHeader_(tvGrouped->header()),
      GridHeaderArea_(GridHeader_->viewport()),
      TreeHeaderArea_(TreeHeader_->viewport()) {
  // Comes before the connections below: it creates the selection model they use, and it hooks the
  // tree to modelReset ahead of ReopenGroups, so groups are expanded after the tree has cleared
  // itself.
  tvGrouped->setModel(Model_);
  tvGrouped->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvGrouped->setSelectionMode(QAbstractItemView::SingleSelection);
  tvGrouped->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvGrouped->setUniformRowHeights(true);
  tvGrouped->setAllColumnsShowFocus(true);
  tvGrouped->header()->setStretchLastSection(false);
  tvGrouped->hide();
  // Mouse events reach a header through its viewport, so the filter sits there and not on the
  // header itself.
  GridHeaderArea_->installEventFilter(this);
  TreeHeaderArea_->installEventFilter(this);
  tvGrouped->installEventFilter(this);
  connect(boxGroupBy, &TGroupByBox::ColumnDropped, this, [this](int column) { GroupBy(column); });
  connect(boxGroupBy->cmdUngroup, &QPushButton::clicked, this, [this] { GroupBy(-1); });
  // The grid must already have its model, since the selection model connected here is the one it
  // holds now.
  connect(Grid_.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { FollowGrid(); });
  connect(tvGrouped->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { TreeRowChanged(current); });
  connect(Model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { NoteOpenGroups(); });
  connect(Model_, &QAbstractItemModel::modelReset, this, [this] { ReopenGroups(); });
  connect(tvGrouped, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (Model_->SourceRow(index) >= 0 && Grid_.OnSelect) Grid_.OnSelect();
  });
}

std::unique_ptr<QMimeData> TPaybrowGroup::ColumnMime(int column) {
  auto mime = std::make_unique<QMimeData>();
  mime->setData(kColumnMimeType, QByteArray::number(column));
  return mime;
}

// A column out of range or hidden is ignored, and so is the column already grouped by, which
// leaves the open groups alone. Any negative number ungroups.
void TPaybrowGroup::GroupBy(int column) {
  const auto& columns = Grid_.Model().Columns();
  if (column >= static_cast<int>(columns.size()) ||
      (column >= 0 && !columns[static_cast<size_t>(column)].Visible))
    return;
  if (column == Model_->GroupColumn()) return;
  // Read before the model changes, because View() then names the other view and hiding the old one
  // takes its focus away.
  const bool hadFocus = View()->hasFocus();
  Model_->SetGroupColumn(column);
  // Needs the new column map, so it follows SetGroupColumn; it also sets the tree position that
  // FollowGrid uses below.
  ApplyColumns();
  boxGroupBy->ShowColumn(column < 0 ? QString()
                                    : Grid_.model()->headerData(column, Qt::Horizontal).toString());
  tvGrouped->setVisible(column >= 0);
  Grid_.setVisible(column < 0);
  FollowGrid();
  // A new grouping takes the focus in any case; ungrouping passes it on only if the tree had it.
  if (hadFocus || column >= 0) View()->setFocus();
}

// Groups are remembered by value, since their numbers can shift when the rows are read anew.
void TPaybrowGroup::NoteOpenGroups() {
  Open_.clear();
  OpenColumn_ = Model_->GroupColumn();
  for (int group = 0; group < Model_->GroupCount(); ++group)
    if (tvGrouped->isExpanded(Model_->index(group, 0, QModelIndex())))
      Open_.insert(Model_->GroupValue(group));
}

// Values are matched only while the column is the same; otherwise equal texts of two different
// columns would open unrelated groups. The spans are set again for every group because the tree's
// reset drops them.
void TPaybrowGroup::ReopenGroups() {
  const bool same = OpenColumn_ == Model_->GroupColumn();
  for (int group = 0; group < Model_->GroupCount(); ++group) {
    tvGrouped->setFirstColumnSpanned(group, QModelIndex(), true);
    if (same && Open_.contains(Model_->GroupValue(group)))
      tvGrouped->expand(Model_->index(group, 0, QModelIndex()));
  }
  FollowGrid();
}

// Here c counts the tree's columns and source the grid's. With grid column 1 grouped, tree column
// 1 takes its visibility and resize mode from grid column 2.
void TPaybrowGroup::ApplyColumns() {
  const auto& columns = Grid_.Model().Columns();
  QHeaderView* header = tvGrouped->header();
  for (int c = 0; c < Model_->columnCount(QModelIndex()); ++c) {
    const int source = Model_->SourceColumn(c);
    tvGrouped->setColumnHidden(c, !columns[static_cast<size_t>(source)].Visible);
    header->setSectionResizeMode(c, Grid_.horizontalHeader()->sectionResizeMode(source));
  }
  // The open and close marks stand in the first column shown.
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (header->isSectionHidden(logical)) continue;
    tvGrouped->setTreePosition(logical);
    break;
  }
}

QAbstractItemView* TPaybrowGroup::View() const {
  if (Model_->GroupColumn() >= 0) return tvGrouped;
  return &Grid_;
}

// Also true when the tree has no current index, as SourceRow gives -1 for that too.
bool TPaybrowGroup::OnHeaderRow() const {
  return Model_->GroupColumn() >= 0 && Model_->SourceRow(tvGrouped->currentIndex()) < 0;
}

// Setting the current index signals TreeRowChanged at once; Following_ keeps that from sending the
// row back to the grid. If the grid has no current row, the tree stays where it is.
void TPaybrowGroup::FollowGrid() {
  if (Model_->GroupColumn() < 0 || Following_) return;
  const QModelIndex current = Grid_.currentIndex();
  const QModelIndex index = Model_->FromSource(current.row(), tvGrouped->treePosition());
  if (!index.isValid()) return;
  if (index == tvGrouped->currentIndex()) return;
  Following_ = true;
  tvGrouped->expand(index.parent());
  tvGrouped->setCurrentIndex(index);
  tvGrouped->scrollTo(index);
  Following_ = false;
}

void TPaybrowGroup::TreeRowChanged(const QModelIndex& current) {
  if (Following_) return;
  const int row = Model_->SourceRow(current);
  // On a header row the grid keeps its own current row.
  if (row < 0) return;
  // The grid moves the list's dataset to the row, once the tree is done
  // with the key or click: the move reads the rows again.
  QMetaObject::invokeMethod(
      this,
      [this, row] {
        // Looked up when the queued call runs, as the grid may have moved meanwhile. Its column is
        // kept, so only the row changes.
        const int column = Grid_.currentIndex().isValid() ? Grid_.currentIndex().column() : 0;
        if (Grid_.currentIndex().row() != row)
          Grid_.setCurrentIndex(Grid_.model()->index(row, column));
      },
      Qt::QueuedConnection);
}

// Returning true withholds the event from the watched widget. The header pointers turn null when
// their headers are destroyed, which ends the mouse handling.
bool TPaybrowGroup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tvGrouped && event->type() == QEvent::KeyPress)
    return TreeKey(static_cast<QKeyEvent*>(event));
  const bool mouse =
      event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove;
  if (mouse && watched == GridHeaderArea_ && GridHeader_ != nullptr)
    return HeaderMouse(GridHeader_, event);
  if (mouse && watched == TreeHeaderArea_ && TreeHeader_ != nullptr)
    return HeaderMouse(TreeHeader_, event);
  return QObject::eventFilter(watched, event);
}

// A press on a header section, then a move by the drag distance, drags the
// section's column. A press at a section's edge resizes it as before.
bool TPaybrowGroup::HeaderMouse(QHeaderView* header, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Each press forgets the last one, so the early returns below leave nothing to drag.
    PressSection_ = -1;
    if (mouse->button() != Qt::LeftButton || boxGroupBy->isHidden()) return false;
    const QPoint at = mouse->position().toPoint();
    const int section = header->logicalIndexAt(at);
    if (section < 0) return false;
    const int left = header->sectionViewportPosition(section);
    const int right = left + header->sectionSize(section);
    constexpr int kEdge = 4;
    // For a section from 100 to 180, presses at 104 to 176 can start a drag; those nearer the
    // edges stay with the header.
    if (at.x() - left < kEdge || right - at.x() < kEdge) return false;
    PressSection_ = section;
    PressAt_ = at;
    return false;
  }
  if (event->type() != QEvent::MouseMove || PressSection_ < 0) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  // Releases are not watched, so a move without the left button is what ends a press that never
  // became a drag.
  if (!(mouse->buttons() & Qt::LeftButton)) {
    PressSection_ = -1;
    return false;
  }
  // Short moves are swallowed, so the header does not act on them while a drag may still come.
  if ((mouse->position().toPoint() - PressAt_).manhattanLength() <
      QApplication::startDragDistance())
    return true;
  const int section = PressSection_;
  // A tree section has to be turned into the grid's column number, which is what GroupBy expects.
  const int column = header == TreeHeader_ ? Model_->SourceColumn(section) : section;
  // Cleared before exec, which runs its own event loop until the drop; the drop can regroup and
  // hide this header meanwhile.
  PressSection_ = -1;
  auto* drag = new QDrag(header);
  // The drag takes over the released data and deletes it.
  drag->setMimeData(ColumnMime(column).release());
  drag->setPixmap(header->grab(QRect(header->sectionViewportPosition(section), 0,
                                     header->sectionSize(section), header->height())));
  // Sent before exec, which returns only when the drag is over.
  emit DragStarted(column);
  drag->exec(Qt::MoveAction);
  drag->deleteLater();
  return true;
}

// Movement keys stay with the tree, whatever their modifiers; the rest are used up here.
bool TPaybrowGroup::TreeKey(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return false;
    default: break;
  }
  const QModelIndex current = tvGrouped->currentIndex();
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && current.isValid() && Model_->SourceRow(current) < 0) {
    // Open state belongs to column 0, while the current index may stand in another column.
    const QModelIndex header = current.siblingAtColumn(0);
    tvGrouped->setExpanded(header, !tvGrouped->isExpanded(header));
    return true;
  }
  // Letters search, Enter, Delete and Escape act as on the grid.
  QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                 event->isAutoRepeat(), static_cast<quint16>(event->count()));
  // Sent straight to the grid, which is hidden while grouped and has no focus. Delivery is
  // finished on return, so a copy on the stack is enough.
  QApplication::sendEvent(&Grid_, &copy);
  return true;
}

}  // namespace lumen
