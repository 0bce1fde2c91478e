/*
 * Pins the leading columns of a table view by laying a second view, on the same model and
 * selection model, over its left end. The constructor copies the view's settings and ties both
 * views together by signals, so the view needs its model before the band is made. MatchColumns
 * picks the band's columns and ends in UpdateGeometry, which also runs alone when a width or the
 * view's size changes.
 */
#include "ui/frozenband.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>

namespace lumen::ui {

TFrozenBand::TFrozenBand(QTableView* view, int columns)
    : QObject(view), View_(view), Band_(new QTableView(view)), Columns_(columns) {
  Band_->setObjectName("frozenBand");
  Band_->setModel(View_->model());
  Band_->setSelectionModel(View_->selectionModel());
  Band_->setFocusPolicy(Qt::NoFocus);
  Band_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Band_->setSelectionBehavior(View_->selectionBehavior());
  Band_->setSelectionMode(View_->selectionMode());
  Band_->verticalHeader()->hide();
  Band_->verticalHeader()->setDefaultSectionSize(View_->verticalHeader()->defaultSectionSize());
  Band_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Band_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Band_->horizontalHeader()->setSectionsMovable(false);
  Band_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Band_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Scroll values are copied between the views, so both must count in the same unit, rows or
  // pixels.
  Band_->setVerticalScrollMode(View_->verticalScrollMode());
  Band_->setFrameShape(QFrame::NoFrame);
  Band_->setStyleSheet("QTableView { border-right: 1px solid palette(dark); }");
  // KeepCurrentBesideBand adds a pixel distance to the scroll bar's value, which is right only
  // when the bar counts pixels.
  View_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The viewport and the band are both children of the view; the band must lie on top or the
  // view's cells would cover it.
  View_->viewport()->stackUnder(Band_);
  View_->installEventFilter(this);

  connect(View_->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int width) {
            if (column >= Columns_) return;
            Band_->setColumnWidth(column, width);
            UpdateGeometry();
          });
  connect(View_->verticalHeader(), &QHeaderView::sectionResized, this,
          [this](int row, int, int height) { Band_->setRowHeight(row, height); });
  // The two connections don't chase each other: setValue emits valueChanged only when the value
  // differs.
  connect(Band_->verticalScrollBar(), &QAbstractSlider::valueChanged, View_->verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(View_->verticalScrollBar(), &QAbstractSlider::valueChanged, Band_->verticalScrollBar(),
          &QAbstractSlider::setValue);
  // Columns new to the band start out visible there, so they are hidden again after each reset or
  // insertion.
  connect(View_->model(), &QAbstractItemModel::modelReset, this, [this] { MatchColumns(); });
  connect(View_->model(), &QAbstractItemModel::columnsInserted, this, [this] { MatchColumns(); });
  // The view connected to the selection model earlier, so it has already scrolled to the cell when
  // this slot runs.
  connect(View_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { KeepCurrentBesideBand(); });
  MatchColumns();
  Band_->show();
}

void TFrozenBand::MatchColumns() {
  const int count = View_->model()->columnCount();
  for (int column = 0; column < count; ++column) {
    Band_->setColumnHidden(column, column >= Columns_ || View_->isColumnHidden(column));
    if (column < Columns_) Band_->setColumnWidth(column, View_->columnWidth(column));
  }
  UpdateGeometry();
}

void TFrozenBand::UpdateGeometry() {
  int width = 0;
  for (int column = 0; column < Columns_; ++column)
    if (!View_->isColumnHidden(column)) width += View_->columnWidth(column);
  const int left = View_->frameWidth() +
                   (View_->verticalHeader()->isVisible() ? View_->verticalHeader()->width() : 0);
  // The extra pixel holds the border line at the band's right.
  Band_->setGeometry(left, View_->frameWidth(), width + 1,
                     View_->viewport()->height() + View_->horizontalHeader()->height());
  // The range goes first, because setValue clamps to it.
  Band_->verticalScrollBar()->setRange(View_->verticalScrollBar()->minimum(),
                                       View_->verticalScrollBar()->maximum());
  Band_->verticalScrollBar()->setValue(View_->verticalScrollBar()->value());
}

// Cells in the band's own columns need no scrolling. With a band 101 wide and a cell at x = 40,
// the bar changes by 40 - 101 + 1 = -60, and the cell lands at x = 100, on the border line.
void TFrozenBand::KeepCurrentBesideBand() {
  const QModelIndex current = View_->currentIndex();
  if (!current.isValid() || current.column() < Columns_) return;
  const int bandRight = Band_->width();
  const int cellLeft = View_->columnViewportPosition(current.column());
  if (cellLeft >= bandRight - 1) return;
  QScrollBar* bar = View_->horizontalScrollBar();
  bar->setValue(bar->value() + cellLeft - bandRight + 1);
}

// Only watches: the event still goes on to the view.
bool TFrozenBand::eventFilter(QObject* watched, QEvent* event) {
  if (watched == View_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                           event->type() == QEvent::LayoutRequest))
    UpdateGeometry();
  return QObject::eventFilter(watched, event);
}

}  // namespace lumen::ui
