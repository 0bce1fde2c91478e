/*
 * Serves a dataset's rows to a table view through a TGridRows reader, holding only the recently
 * used blocks of rows in memory. data() gets its record from Row(), which finds the block in
 * Blocks_ or reads it, and then shapes text, alignment, check state or style from it. FieldOf_
 * runs parallel to Columns_ and maps each column to its field index, so it is rebuilt whenever the
 * reader or the columns change. Each such change happens inside a model reset, which makes
 * attached views ask for everything again.
 */
#include "ui/gridmodel.h"

#include <QFont>

#include "engine/base/formatmask.h"
#include "ui/text.h"

namespace lumen::ui {

TGridModel::TGridModel(QObject* parent) : QAbstractTableModel(parent) {}
TGridModel::~TGridModel() = default;

// Takes ownership of the reader. A null one leaves the columns in place but no rows, and every
// field index at -1.
void TGridModel::SetRows(std::unique_ptr<TGridRows> rows) {
  beginResetModel();
  Rows_ = std::move(rows);
  Blocks_.clear();
  Count_ = Rows_ ? Rows_->Count() : 0;
  FieldOf_.clear();
  for (const TGridColumn& c : Columns_)
    FieldOf_.push_back(Rows_ ? Rows_->FieldIndex(c.FieldName) : -1);
  endResetModel();
}

// The cached blocks stay: their rows are indexed by field, not by column, so they suit any set of
// columns.
void TGridModel::SetColumns(std::vector<TGridColumn> columns) {
  beginResetModel();
  Columns_ = std::move(columns);
  FieldOf_.clear();
  for (const TGridColumn& c : Columns_)
    FieldOf_.push_back(Rows_ ? Rows_->FieldIndex(c.FieldName) : -1);
  endResetModel();
}

// Refreshes the reader before counting, so the count is the new one. FieldOf_ is kept, so the
// fields must be the same as before; a different set needs SetRows.
void TGridModel::Reload() {
  beginResetModel();
  Blocks_.clear();
  if (Rows_) Rows_->Refresh();
  Count_ = Rows_ ? Rows_->Count() : 0;
  endResetModel();
}

// Blocks_ is ordered from the most to the least recently used. If blocks had 50 rows, row 120
// would be in block 2, read from row 100, at offset 20. The pointer leads into the cache, so use
// it before another call or a reset can drop its block.
const TGridRow* TGridModel::Row(int row) const {
  if (!Rows_ || row < 0 || row >= Count_) return nullptr;
  const int block = row / BlockRows;
  auto found = Blocks_.begin();
  while (found != Blocks_.end() && found->Index != block) ++found;
  if (found == Blocks_.end()) {
    std::vector<TGridRow> rows = Rows_->Read(block * BlockRows, BlockRows);
    RowsRead_ += static_cast<long long>(rows.size());
    Blocks_.push_front({block, std::move(rows)});
    // The last block is the one unused for longest.
    if (Blocks_.size() > KeptBlocks) Blocks_.pop_back();
    found = Blocks_.begin();
  } else if (found != Blocks_.begin()) {
    // Splicing moves the list node to the front without copying its rows.
    Blocks_.splice(Blocks_.begin(), Blocks_, found);
  }
  const auto offset = static_cast<size_t>(row - block * BlockRows);
  // The wanted block is at the front by now, whichever way it was found. It may hold fewer rows
  // than the count promised; a row beyond its end gives null.
  return offset < Blocks_.front().Rows.size() ? &Blocks_.front().Rows[offset] : nullptr;
}

tolvan::TBookmark TGridModel::BookmarkOf(int row) const {
  const TGridRow* r = Row(row);
  return r == nullptr ? tolvan::TBookmark() : r->Bookmark;
}

// Asks the reader rather than the cache, so the row need not be loaded.
int TGridModel::RowOf(const tolvan::TBookmark& bookmark) const {
  return Rows_ ? Rows_->RowOf(bookmark) : -1;
}

// An estimate from the string and bookmark capacities; list nodes and spare vector room are left
// out.
size_t TGridModel::MemoryBytes() const {
  size_t bytes = 0;
  for (const TBlock& block : Blocks_) {
    for (const TGridRow& row : block.Rows) {
      bytes += sizeof row + row.Bookmark.capacity();
      for (const std::string& s : row.Texts) bytes += sizeof s + s.capacity();
      for (const std::string& s : row.Values) bytes += sizeof s + s.capacity();
    }
  }
  return bytes;
}

// A table has no child rows, so any valid parent gets 0.
int TGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count_; }

int TGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Columns_.size());
}

// Without a mask the field's display text is shown. With one, the raw value is tried as a number,
// then as a date, and falls back to the display text: 1500 under "#,0.00" gives "1,500.00". An
// empty value stays blank.
QString TGridModel::Text(const TGridRow& row, const TGridColumn& column, int field) const {
  const auto f = static_cast<size_t>(field);
  if (column.DisplayFormat.empty()) return ToQt(row.Texts[f]);
  const std::string& value = row.Values[f];
  if (value.empty()) return QString();
  tolvan::Currency number;
  if (tolvan::Currency::TryParse(value, number))
    return ToQt(tolvan::FormatNumberMask(column.DisplayFormat, number));
  double date = 0;
  if (tolvan::TryParseDayMonthYear(value, date))
    return ToQt(tolvan::FormatDateMask(column.DisplayFormat, date));
  return ToQt(row.Texts[f]);
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= static_cast<int>(Columns_.size())) return {};
  const TGridColumn& column = Columns_[static_cast<size_t>(index.column())];
  const int field = FieldOf_[static_cast<size_t>(index.column())];
  const TGridRow* row = Row(index.row());
  // A column whose field the dataset lacks stays empty in every role.
  if (row == nullptr || field < 0) return {};
  switch (role) {
    // A check box column gives no text, so the box stands alone.
    case Qt::DisplayRole: return column.CheckBox ? QVariant() : QVariant(Text(*row, column, field));
    case Qt::TextAlignmentRole: {
      if (column.Centred) return QVariant(Qt::AlignCenter);
      const tolvan::TFieldType type = Rows_->DataSet().Fields()[field]->DataType();
      const bool number = type == tolvan::ftSmallint || type == tolvan::ftInteger ||
                          type == tolvan::ftWord || type == tolvan::ftFloat ||
                          type == tolvan::ftCurrency || type == tolvan::ftBCD ||
                          type == tolvan::ftLargeint;
      return number ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    }
    case Qt::CheckStateRole: {
      if (!column.CheckBox) return {};
      const std::string& v = row->Values[static_cast<size_t>(field)];
      // The match is exact and case-sensitive: "true" or "Yes" would leave the box unchecked.
      const bool on = v == "True" || v == "T" || v == "Y" || v == "1";
      return on ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::ForegroundRole:
    case Qt::BackgroundRole:
    case Qt::FontRole: {
      if (!RowStyle_) return {};
      TRowStyle style;
      // The callback runs anew for each cell and each of the three roles, so it should be quick
      // and give the same answer each time. The getter it receives refers to this row and is valid
      // only during the call.
      RowStyle_(
          [&](const std::string& name) {
            const int i = Rows_->FieldIndex(name);
            // A name the dataset lacks reads as an empty string.
            return i < 0 ? std::string() : row->Values[static_cast<size_t>(i)];
          },
          style);
      if (role == Qt::ForegroundRole && style.Foreground.isValid()) return style.Foreground;
      if (role == Qt::BackgroundRole && style.Background.isValid()) return style.Background;
      if (role == Qt::FontRole && style.Bold) {
        QFont font;
        font.setBold(true);
        return font;
      }
      // Whatever the style leaves unset falls back to the view's own look.
      return {};
    }
    default: return {};
  }
}

// The column's caption wins, then the field's display label, then the bare field name, which also
// serves while no reader is set. Row headers go to the base class.
QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
      section >= static_cast<int>(Columns_.size()))
    return QAbstractTableModel::headerData(section, orientation, role);
  const TGridColumn& column = Columns_[static_cast<size_t>(section)];
  if (!column.Caption.isEmpty()) return column.Caption;
  if (Rows_ != nullptr) {
    if (const tolvan::TField* f = Rows_->DataSet().FindField(column.FieldName))
      return ToQt(f->DisplayLabel());
  }
  return ToQt(column.FieldName);
}

}  // namespace lumen::ui
