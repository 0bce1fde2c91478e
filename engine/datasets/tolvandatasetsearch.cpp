// The engine dataset's filters and record search: the filter properties,
// the filter-record test, FindFirst and its sisters, Locate and Lookup over
// the cursor's Locate, and the suspension of filters around other work.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/base/errorcodes.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/fieldclasses.h"
#include "engine/datasets/tolvandataset.h"

namespace tolvan {

namespace {

inline constexpr std::string_view NoLocateFields = "No fields specified for locate";
inline constexpr std::string_view TooManyLocateFields = "Too many fields for locate";
inline constexpr std::string_view LocateBlobField =
    "Blob field '%s' not allowed in locate or lookup";
inline constexpr std::string_view LocateValueCount =
    "Locate needs one value for each of its %s fields";
}  // namespace

// ---- Installing and activating filters ------------------------------------------

TFilter* TTOLVANDataSet::AddExprFilter(const std::string& text, TFilterOptions options) {
  if (Cursor_ == nullptr) return nullptr;
  return Cursor_->AddFilter(nullptr, text, nullptr, false, nullptr, false, true,
                            (options & foCaseInsensitive) != 0,
                            (options & foNoPartialCompare) != 0);
}

void TTOLVANDataSet::SetExprFilterHandle(TFilter* filter) {
  TFilter* old = std::exchange(ExprFilterHandle_, nullptr);
  const bool applying = Filtered() || FiltersForced_;
  if (applying) CursorPosChanged();
  // A null filter would drop every filter of the cursor: only a real one goes.
  if (old != nullptr && Cursor_ != nullptr) Cursor_->DropFilter(old);
  if (filter == nullptr) return;
  if (applying) {
    try {
      Cursor_->ActivateFilter(filter);
    } catch (...) {
      Cursor_->DropFilter(filter);
      throw;
    }
  }
  ExprFilterHandle_ = filter;
}

void TTOLVANDataSet::ActivateFilters() {
  if (Cursor_ == nullptr) return;
  CursorPosChanged();
  // The text is compiled before the old filter goes, so a text the cursor
  // refuses leaves the filters as they were.
  SetExprFilterHandle(Filter().empty() ? nullptr : AddExprFilter(Filter(), FilterOptions()));
  ExprFilter_ = ExprFilterHandle_ != nullptr;
  CallbackFilter_ = static_cast<bool>(OnFilterRecord());
  FiltersActive_ = true;
}

void TTOLVANDataSet::DeactivateFilters() {
  if (ExprFilterHandle_ != nullptr && Cursor_ != nullptr) {
    CursorPosChanged();
    Cursor_->DeactivateFilter(ExprFilterHandle_);
  }
  FiltersActive_ = false;
}

void TTOLVANDataSet::SetFiltersForced(bool value) {
  if (!Active()) return;
  CheckBrowseMode();
  if (value == FiltersForced_) return;
  FiltersForced_ = value;
  if (value)
    ActivateFilters();
  else if (!Filtered())
    DeactivateFilters();
}

bool TTOLVANDataSet::RecordAccepted(std::span<const uint8_t> image) {
  if (!FiltersActive_ || !CallbackFilter_ || !OnFilterRecord()) return true;
  // The handler works on a copy of the dataset's own size, calculated area
  // cleared: whatever it writes never reaches the record being read.
  std::vector<uint8_t> copy(static_cast<size_t>(Layout_.RecBufSize()), 0);
  std::memcpy(copy.data(), image.data(), std::min(image.size(), copy.size()));
  std::swap(FilterBuffer_, copy);
  bool accept = true;
  const TSavedState saved = SetTempState(dsFilter);
  try {
    OnFilterRecord()(*this, accept);
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  }
  RestoreState(saved);
  std::swap(FilterBuffer_, copy);
  return accept;
}

int TTOLVANDataSet::CountAcceptedRecords() {
  // The cursor walks the set; the dataset finds its place again at its next
  // operation.
  CursorPosChanged();
  std::vector<uint8_t> image(Layout_.RecordSize);
  int count = 0;
  Cursor_->SetToBegin();
  while (Cursor_->GetNextRecord(image) == 0)
    if (RecordAccepted(image)) ++count;
  return count;
}

// ---- Filter properties ------------------------------------------------------------

void TTOLVANDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value != Filtered()) {
    TDataSet::SetFiltered(value);
    if (value) {
      try {
        ActivateFilters();
      } catch (...) {
        TDataSet::SetFiltered(false);
        throw;
      }
    } else if (!FiltersForced_) {
      DeactivateFilters();
    }
  }
  First();
}

void TTOLVANDataSet::SetFilterText(std::string_view text) {
  const bool filtering = Active() && Filtered();
  if (filtering) {
    CheckBrowseMode();
    if (text != Filter()) {
      SetExprFilterHandle(text.empty() ? nullptr
                                       : AddExprFilter(std::string(text), FilterOptions()));
      ExprFilter_ = ExprFilterHandle_ != nullptr;
      CursorPosChanged();
    }
  }
  TDataSet::SetFilterText(text);
  if (filtering) First();
}

void TTOLVANDataSet::SetFilterOptions(TFilterOptions options) {
  const bool filtering = Active() && Filtered();
  if (filtering) {
    CheckBrowseMode();
    if (options != FilterOptions() && !Filter().empty()) {
      SetExprFilterHandle(AddExprFilter(Filter(), options));
      CursorPosChanged();
    }
  }
  TDataSet::SetFilterOptions(options);
  if (filtering) First();
}

void TTOLVANDataSet::SetOnFilterRecord(TFilterRecordEvent event) {
  if (!Active() || !Filtered()) {
    TDataSet::SetOnFilterRecord(std::move(event));
    return;
  }
  CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(event));
  CallbackFilter_ = static_cast<bool>(OnFilterRecord());
  CursorPosChanged();
  First();
}

// ---- FindFirst, FindNext, FindPrior, FindLast ----------------------------------------

bool TTOLVANDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  CursorPosChanged();
  UpdateCursorPos();
  if (Cursor_ == nullptr) return false;
  const bool forced = !Filtered();
  // Forcing the filters on rebuilds the cursor's set and moves it: a search
  // that goes on from the active record starts from its place again.
  const std::vector<uint8_t> from =
      forced && !restart ? Cursor_->GetBookmark() : std::vector<uint8_t>();
  if (forced) SetFiltersForced(true);
  uint16_t code = 0;
  std::vector<uint8_t> place;
  try {
    std::vector<uint8_t> image(Layout_.RecordSize);
    if (restart) goForward ? Cursor_->SetToBegin() : Cursor_->SetToEnd();
    if (std::any_of(from.begin(), from.end(), [](uint8_t b) { return b != 0; }))
      if (!Cursor_->SetToBookmark(from)) {
        // The active record is not in the filtered set: the cursor stands on
        // the next record that is, which a forward search must read first.
        Cursor_->SetToBookmark(from, true);
        if (goForward) Cursor_->GetPriorRecord(image);
      }
    do {
      code = goForward ? Cursor_->GetNextRecord(image) : Cursor_->GetPriorRecord(image);
    } while (code == 0 && !RecordAccepted(image));
    if (code == 0 && forced) place = Cursor_->GetBookmark();
  } catch (...) {
    if (forced) SetFiltersForced(false);
    throw;
  }
  if (forced) SetFiltersForced(false);
  if (code == 0) {
    try {
      // Taking the forced filters off rebuilds the cursor's set and moves
      // it: it goes back to the record found.
      if (!place.empty()) Cursor_->SetToBookmark(place);
      Resync(rmExact | rmCenter);
      SetFound(true);
    } catch (const ETOLVANEngineError& error) {
      if (error.ErrorCode() != TOLVAN_NOCURRREC) throw;
    }
  }
  if (Found()) DoAfterScroll();
  return Found();
}

// ---- Locate and Lookup ------------------------------------------------------------

bool TTOLVANDataSet::LocateRecord(std::string_view keyFields, const TVariant& keyValues,
                                  TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  if (fields.empty()) DatabaseError(NoLocateFields, this);
  if (fields.size() > MaxIndexKeyFields) DatabaseError(TooManyLocateFields, this);
  // One value for each field: a single value stands for one field only.
  const size_t valueCount = keyValues.IsArray() ? static_cast<size_t>(keyValues.ArrayCount()) : 1;
  if (valueCount != fields.size())
    DatabaseErrorFmt(LocateValueCount, {std::to_string(fields.size())}, this);
  if (Cursor_ == nullptr) return false;

  // The search values are written through the fields into a record of the
  // dataset's size in filter state; the record found replaces them there.
  FilterBuffer_.assign(static_cast<size_t>(Layout_.RecBufSize()), 0);
  const std::span<uint8_t> search = std::span<uint8_t>(FilterBuffer_).first(Layout_.RecordSize);
  const TSavedState saved = SetTempState(dsFilter);
  bool found = false;
  // A text longer than its field holds no record's value: cut to the field it
  // would find another record.
  bool tooLong = false;
  try {
    Cursor_->ClearRecord(search);
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < fields.size(); ++i) {
      TField* field = fields[i];
      const TVariant& value = keyValues.IsArray() ? keyValues.Elements()[i] : keyValues;
      if (field->IsBlob()) DatabaseErrorFmt(LocateBlobField, {field->FieldName()}, this);
      if ((field->DataType() == ftString || field->DataType() == ftFixedChar) && !value.IsNull()) {
        std::string text = value.AsString();
        while (!text.empty() && text.back() == ' ') text.pop_back();
        tooLong = tooLong || text.size() > static_cast<size_t>(field->Size());
      }
      if (value.IsNull()) {
        field->Clear();
      } else if (auto* large = dynamic_cast<TLargeintField*>(field); large != nullptr) {
        large->SetAsLargeInt(value.AsInt64());
      } else {
        field->SetValue(value);
      }
      // The cursor takes the fields by their place in its own field list,
      // the number by which this dataset reads and writes them too: on a
      // live result with renamed, reordered or repeated columns that place
      // differs from the table's field number. Calculated and lookup fields
      // have no place there.
      if (field->FieldNo() < 1 || field->FieldNo() > Cursor_->GetFieldCount())
        DatabaseErrorFmt(dbmsg::FieldNotFound, {field->FieldName()}, this);
      numbers.push_back(field->FieldNo());
    }
    uint16_t partial = 0;
    if ((options & loPartialKey) != 0 && fields.back()->DataType() == ftString) {
      const TVariant& last = keyValues.IsArray() ? keyValues.Elements().back() : keyValues;
      partial = static_cast<uint16_t>(std::min<size_t>(last.AsString().size(), UINT16_MAX));
    }
    std::vector<uint8_t> record(Layout_.RecordSize);
    found = !tooLong &&
            Cursor_->Locate(numbers, record, partial, (options & loCaseInsensitive) != 0, search);
    if (found) std::copy(record.begin(), record.end(), search.begin());
  } catch (...) {
    RestoreState(saved);
    FilterBuffer_.clear();
    throw;
  }
  RestoreState(saved);
  if (!found) FilterBuffer_.clear();
  return found;
}

bool TTOLVANDataSet::Locate(std::string_view keyFields, const TVariant& keyValues,
                            TLocateOptions options) {
  // The cursor does not know the record handler's answers: while it
  // filters, the records are searched as the dataset shows them.
  if (FiltersActive_ && CallbackFilter_) return TDataSet::Locate(keyFields, keyValues, options);
  DoBeforeScroll();
  bool found = LocateRecord(keyFields, keyValues, options);
  FilterBuffer_.clear();
  if (!found) return false;
  try {
    Resync(rmExact | rmCenter);
  } catch (const ETOLVANEngineError& error) {
    if (error.ErrorCode() != TOLVAN_NOCURRREC) throw;
    found = false;
  }
  if (found) DoAfterScroll();
  return found;
}

TVariant TTOLVANDataSet::Lookup(std::string_view keyFields, const TVariant& keyValues,
                                std::string_view resultFields) {
  if (FiltersActive_ && CallbackFilter_)
    return TDataSet::Lookup(keyFields, keyValues, resultFields);
  TVariant result = TVariant::Null();
  if (!LocateRecord(keyFields, keyValues, 0)) return result;
  // The found record, with its calculated fields, read in calculation state.
  std::vector<uint8_t> found = std::move(FilterBuffer_);
  FilterBuffer_.clear();
  CalculateFields(found.data());
  const TSavedState saved = SetTempState(dsCalcFields);
  try {
    result = GetFieldValues(resultFields);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return result;
}

// ---- Suspending filters ---------------------------------------------------------------

void TTOLVANDataSet::SuspendFilters() {
  SavedFilters_.Filtered = Filtered();
  SavedFilters_.Forced = FiltersForced_;
  SavedFilters_.Filter = Filter();
  SavedFilters_.Options = FilterOptions();
  SavedFilters_.ExprFilter = ExprFilter_;
  SavedFilters_.CallbackFilter = CallbackFilter_;
  SavedFilters_.Active = FiltersActive_;
  SavedFilters_.ExprFilterHandle = ExprFilterHandle_;
  // Kept too: ResetFilters clears the event, and the callback filter that
  // comes back must still have a handler to ask.
  SavedFilters_.OnFilterRecord = OnFilterRecord();
  // The work must see every record: the filters are deactivated, not just
  // forgotten.
  if (FiltersActive_) {
    DeactivateFilters();
    CursorPosChanged();
  }
  ExprFilterHandle_ = nullptr;
  ExprFilter_ = false;
  CallbackFilter_ = false;
  FiltersForced_ = false;
  TDataSet::SetFiltered(false);
  TDataSet::SetFilterText("");
  TDataSet::SetFilterOptions(0);
  SavedFilters_.Keys = KeyBuffers_;
  for (int i = 0; i < KeyBufferCount; ++i)
    if (!KeyBuffers_[static_cast<size_t>(i)].empty()) InitKeyBuffer(static_cast<TKeyIndex>(i));
}

bool TTOLVANDataSet::ResetFilters() {
  SetFiltered(false);
  FiltersForced_ = false;
  SetOnFilterRecord(nullptr);
  SetFilterText("");
  SetFilterOptions(0);
  return CancelRange();
}

bool TTOLVANDataSet::ResumeFilters() {
  // The saved filter comes back with the saved text; one made while
  // suspended leaves the cursor.
  TFilter* saved = std::exchange(SavedFilters_.ExprFilterHandle, nullptr);
  if (ExprFilterHandle_ != nullptr && ExprFilterHandle_ != saved && Cursor_ != nullptr)
    Cursor_->DropFilter(ExprFilterHandle_);
  ExprFilterHandle_ = saved;
  ExprFilter_ = SavedFilters_.ExprFilter;
  CallbackFilter_ = SavedFilters_.CallbackFilter;
  FiltersForced_ = SavedFilters_.Forced;
  TDataSet::SetFilterText(SavedFilters_.Filter);
  TDataSet::SetFilterOptions(SavedFilters_.Options);
  TDataSet::SetFiltered(SavedFilters_.Filtered);
  TDataSet::SetOnFilterRecord(std::move(SavedFilters_.OnFilterRecord));
  SavedFilters_.OnFilterRecord = nullptr;
  if (SavedFilters_.Active) {
    FiltersActive_ = true;
    CursorPosChanged();
    if (ExprFilterHandle_ != nullptr && Cursor_ != nullptr)
      Cursor_->ActivateFilter(ExprFilterHandle_);
  }
  for (int i = 0; i < KeyBufferCount; ++i) {
    const auto index = static_cast<size_t>(i);
    if (i == kiCurRangeStart || i == kiCurRangeEnd) continue;
    if (SavedFilters_.Keys[index].size() == KeyBuffers_[index].size())
      KeyBuffers_[index] = SavedFilters_.Keys[index];
  }
  return ApplyRange();
}

}  // namespace tolvan
