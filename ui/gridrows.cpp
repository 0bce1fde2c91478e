/*
 * Serves rows by position from a cloned dataset that TGridRows owns, while the original is held by
 * reference and must outlive the reader. MakeGridRows opens the clone with the original's index,
 * range and filter, or its query and parameters. Read and RowOf move the clone's cursor, so Read
 * seeks its first row anew at each call. Where record numbers can't be used, Seek walks from
 * bookmarks in Anchors_, which Read and Seek fill and Refresh empties.
 */
#include "ui/gridrows.h"

#include <cstring>

#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"

namespace lumen::ui {

using namespace tolvan;

// The shape is taken once, here; Refresh leaves it alone, so SameShape keeps comparing with the
// state at construction.
TGridRows::TGridRows(TDataSet& original, std::unique_ptr<TDataSet> second)
    : Original_(original), Second_(std::move(second)), Shape_(ShapeOf(original)) {
  CopyMasks();
}

bool TGridRows::SameShape() const { return ShapeOf(Original_) == Shape_; }

TGridRows::~TGridRows() = default;

void TGridRows::CopyMasks() {
  for (TField* field : Second_->Fields()) {
    if (const TField* from = Original_.FindField(field->FieldName())) {
      field->SetDisplayFormat(from->DisplayFormat());
      field->SetEditFormat(from->EditFormat());
    }
  }
}

int TGridRows::Count() { return Second_->Active() ? Second_->RecordCount() : 0; }

std::vector<TGridRow> TGridRows::Read(int first, int count) {
  std::vector<TGridRow> rows;
  if (!Second_->Active() || count <= 0 || first < 0 || first >= Count()) return rows;
  if (!Seek(first)) return rows;
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count && !Second_->Eof(); ++i) {
    // Notes every 64th row on the way: once row 128 is noted, a seek to row 150 in an unnumbered
    // set walks 22 rows instead of 150.
    if ((first + i) % AnchorRows == 0) Anchors_[first + i] = Second_->GetBookmark();
    TGridRow row;
    row.Bookmark = Second_->GetBookmark();
    for (TField* field : Second_->Fields()) {
      row.Texts.push_back(field->DisplayText());
      row.Values.push_back(field->AsString());
    }
    rows.push_back(std::move(row));
    Second_->Next();
  }
  return rows;
}

// Record numbers of a filtered set count the index's rows, not the rows
// the filter lets through.
bool TGridRows::Numbered() const { return Second_->IsSequenced() && !Second_->Filtered(); }

bool TGridRows::Seek(int row) {
  if (Numbered()) {
    // Rows count from 0 and record numbers from 1; reading the number back tells whether the move
    // arrived.
    Second_->SetRecNo(row + 1);
    return Second_->RecNo() == row + 1;
  }
  int at = 0;
  // upper_bound gives the first anchor past the row, so the one before it is the nearest at or
  // before. With anchors 0, 64 and 128, row 100 starts at 64 and walks 36 rows.
  auto anchor = Anchors_.upper_bound(row);
  if (anchor != Anchors_.begin() && !(--anchor)->second.empty()) {
    try {
      Second_->GotoBookmark(anchor->second);
      at = anchor->first;
    } catch (const std::exception&) {
      // One failed bookmark drops all the anchors; at is still 0, which matches the restart from
      // the first row.
      Anchors_.clear();  // the rows changed under the anchors
      Second_->First();
    }
  } else {
    Second_->First();
  }
  for (; at < row && !Second_->Eof(); ++at) {
    Second_->Next();
    // The cursor has already moved but at has not, hence at + 1; the Eof test keeps a position
    // past the last row out of the anchors.
    if ((at + 1) % AnchorRows == 0 && !Second_->Eof()) Anchors_[at + 1] = Second_->GetBookmark();
  }
  return at == row && !Second_->Eof();
}

int TGridRows::RowOf(const TBookmark& bookmark) {
  if (bookmark.empty() || !Second_->Active() || !Second_->BookmarkValid(bookmark)) return -1;
  try {
    Second_->GotoBookmark(bookmark);
  } catch (const std::exception&) {
    return -1;
  }
  if (Numbered()) return Second_->RecNo() - 1;
  // Unnumbered rows (a filter): counted from the first.
  int row = 0;
  // Costs a walk over the rows up to the match; a bookmark that is valid but hidden by the filter
  // ends in -1.
  for (Second_->First(); !Second_->Eof(); Second_->Next(), ++row)
    if (Second_->CompareBookmarks(Second_->GetBookmark(), bookmark) == 0) return row;
  return -1;
}

void TGridRows::Refresh() {
  // Anchors go first, since bookmarks of the former rows may no longer mark the same positions.
  Anchors_.clear();
  if (auto* query = dynamic_cast<TTOLVANQuery*>(Second_.get())) {
    // The original's current parameters are taken over before the query runs again, so a detail
    // query follows its new values.
    if (auto* from = dynamic_cast<TTOLVANQuery*>(&Original_)) query->SetParams(from->Params());
    query->Close();
    query->Open();
    CopyMasks();
  } else if (Second_->Active()) {
    Second_->Refresh();
  }
}

// The index also fits a row's Texts and Values, because Read fills both in the order of Fields().
int TGridRows::FieldIndex(const std::string& name) const {
  const TField* field = Second_->FindField(name);
  return field == nullptr ? -1 : Second_->Fields().IndexOf(field);
}

std::string ShapeOf(TDataSet& data) {
  std::string shape = data.Filter() + '\n' + (data.Filtered() ? "1" : "0") + '\n' +
                      std::to_string(data.FilterOptions()) + '\n';
  if (auto* table = dynamic_cast<TTOLVANTable*>(&data)) {
    shape += table->TableName() + '\n' + table->IndexName() + '\n' + table->IndexFieldNames();
    for (TKeyIndex key : {kiCurRangeStart, kiCurRangeEnd}) {
      const std::span<uint8_t> buffer = table->GetKeyBuffer(key);
      // Key buffers go in as raw bytes, zeros included, so the text serves for comparing, not for
      // display.
      shape.append('\n' + std::string(buffer.begin(), buffer.end()));
    }
  } else if (auto* query = dynamic_cast<TTOLVANQuery*>(&data)) {
    shape += query->SQL().Text();
  }
  return shape;
}

namespace {

// The second dataset declares the original's calculated and lookup fields
// and computes them alike: the hooks that declare and compute them.
void CopyFieldHooks(TDataSet& original, TDataSet& second) {
  // One field that is not plain data is enough to copy both hooks; without such a field the clone
  // keeps its own.
  for (const TField* field : original.Fields()) {
    if (field->FieldKind() == fkData) continue;
    second.BeforeOpen = original.BeforeOpen;
    second.OnCalcFields = original.OnCalcFields;
    return;
  }
}

std::unique_ptr<TDataSet> CloneTable(TTOLVANTable& table) {
  auto second = std::make_unique<TTOLVANTable>();
  second->SetSessionName(table.SessionName());
  second->SetDatabaseName(table.DatabaseName());
  second->SetTableName(table.TableName());
  if (!table.IndexFieldNames().empty())
    second->SetIndexFieldNames(table.IndexFieldNames());
  else
    second->SetIndexName(table.IndexName());
  second->SetFilterText(table.Filter());
  second->SetFilterOptions(table.FilterOptions());
  // The hooks must be in place before Open, or BeforeOpen could not declare the fields for that
  // opening.
  CopyFieldHooks(table, *second);
  second->Open();
  second->SetFiltered(table.Filtered());
  // The range in force (a detail's master range too) is copied key buffer
  // by key buffer: both tables lay out their records and keys alike.
  std::span<uint8_t> start = table.GetKeyBuffer(kiCurRangeStart);
  std::span<uint8_t> end = table.GetKeyBuffer(kiCurRangeEnd);
  std::span<uint8_t> toStart = second->GetKeyBuffer(kiRangeStart);
  std::span<uint8_t> toEnd = second->GetKeyBuffer(kiRangeEnd);
  // Equal sizes keep the copies within the clone's buffers. When both buffers begin with a zero
  // byte, no range is applied and the clone stays unranged.
  if (!start.empty() && start.size() == toStart.size() && end.size() == toEnd.size() &&
      (start[0] != 0 || end[0] != 0)) {
    std::memcpy(toStart.data(), start.data(), start.size());
    std::memcpy(toEnd.data(), end.data(), end.size());
    // The copied keys only take effect here; First then stands the clone on the first row of the
    // range.
    second->TTOLVANDataSet::ApplyRange();
    second->First();
  }
  return second;
}

std::unique_ptr<TDataSet> CloneQuery(TTOLVANQuery& query) {
  auto second = std::make_unique<TTOLVANQuery>();
  second->SetSessionName(query.SessionName());
  second->SetDatabaseName(query.DatabaseName());
  second->SetSQL(query.SQL());
  second->SetParams(query.Params());
  second->SetRequestLive(query.RequestLive());
  second->SetFilterText(query.Filter());
  second->SetFilterOptions(query.FilterOptions());
  CopyFieldHooks(query, *second);
  second->Open();
  second->SetFiltered(query.Filtered());
  return second;
}

}  // namespace

// An exception from opening the clone reaches the caller, and the unfinished clone is freed by its
// unique_ptr.
std::unique_ptr<TGridRows> MakeGridRows(TDataSet& data) {
  if (!data.Active()) return nullptr;
  std::unique_ptr<TDataSet> second;
  if (auto* table = dynamic_cast<TTOLVANTable*>(&data))
    second = CloneTable(*table);
  else if (auto* query = dynamic_cast<TTOLVANQuery*>(&data))
    second = CloneQuery(*query);
  if (!second) return nullptr;
  return std::make_unique<TGridRows>(data, std::move(second));
}

}  // namespace lumen::ui
