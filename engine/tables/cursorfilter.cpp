// Cursor filters: adding, dropping, activating and re-applying them, the
// visible set they make together with the range, the sorted keys of a small
// visible set, and the upkeep of the sets after record changes.
#include "engine/tables/cursorfilter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <span>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/expressions/expparser.h"
#include "engine/expressions/expprepare.h"
#include "engine/expressions/expverifier.h"
#include "engine/storage/bufferedfile.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/recordlayout.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/datatable.h"
#include "engine/tables/keycounts.h"

namespace tolvan {

namespace {

bool FilterColumnValue(void* owner, const void* record, TExpToken& column) {
  auto& cursor = *static_cast<TDataCursor*>(owner);
  auto* data = static_cast<uint8_t*>(const_cast<void*>(record));
  cursor.GetFilterFieldValue(std::span<uint8_t>(data, cursor.GetRecordBufferLength()), column);
  return true;
}

bool IsComparisonCode(uint8_t code) { return code >= eoEqual && code <= eoLessEqual; }

// A comparison at the root (or under unary operators there) with the column
// on the right is mirrored, so that the column stands on the left.
void NormalizeFilterComparison(TExpToken& root) {
  TExpToken* node = &root;
  while (node->Kind == ekUnary && node->Left) node = node->Left.get();
  if ((node->Kind != ekBinary && node->Kind != ekCompare) || !IsComparisonCode(node->Code)) return;
  if (!node->Left || !node->Right) return;
  if (!ContainsColumnReference(node->Left.get()) && ContainsColumnReference(node->Right.get())) {
    ReverseComparison(*node);
  }
}

// Records of a visible set lie scattered over the file (record n is the data
// file's block n): a stretch of them is asked for before it is read
// (TBufferedFile::PrefetchCached).
constexpr size_t kPrefetchStretch = 32;

// Holds a flag set for its life, as it was before.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) : Flag_(flag), Was_(flag) { Flag_ = true; }
  ~TFlagGuard() { Flag_ = Was_; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& Flag_;
  bool Was_;
};

}  // namespace

TExpTree TDataCursor::ParseFilterExpression(const std::string& text, bool caseInsensitive,
                                            bool noPartialCompare) {
  TExpressionParser parser;
  TExpTree parsed = parser.ParseFilter(text, GetDatabaseName(), TableName_);
  TExpressionVerifier verifier;
  verifier.ErrorCode = TOLVAN_INVALIDFILTER;
  verifier.ContextName1 = GetDatabaseName();
  verifier.ContextName2 = TableName_;
  verifier.ContextPhrase = "filter expression";
  // Besides the cursor's fields, a filter may name the record's system
  // fields, which the cursor reads under their stored numbers.
  verifier.SetColumnResolver([this](TExpToken& column) {
    if (ResolveFieldColumn(column, false)) return true;
    const uint16_t number = SystemFieldNumber(column.Name);
    if (number == 0) return false;
    const TFieldDescriptor& desc = GetFieldDesc(number);
    column.FieldNo = number;
    column.DataType = desc.FieldType;
    column.SubType = desc.SubType;
    column.Size = desc.PhysicalSize;
    column.Scale = desc.Decimals;
    column.SourceLink = this;
    return true;
  });
  // NULL constants stand anywhere a value may (a > NULL, IN (1, NULL)).
  verifier.Verify(*parsed, true, true);
  if (parsed->DataType != fldBOOLEAN) {
    verifier.RaiseErrorAtToken(*parsed, "filter expression must be a boolean expression");
  }
  NormalizeFilterComparison(*parsed);
  return PrepareExpressionTree(parsed.get(), this, FilterColumnValue, LocaleID_, caseInsensitive,
                               noPartialCompare);
}

TFilter* TDataCursor::AddFilter(void* userData, const std::string& text, TExpToken* tree,
                                bool ownsExpression, TFilterRecordCallback callback, bool deferred,
                                bool useCosts, bool caseInsensitive, bool noPartialCompare) {
  if (IsRemote()) {
    return RemoteAddFilter(userData, text, tree, ownsExpression, std::move(callback), deferred,
                           useCosts, caseInsensitive, noPartialCompare);
  }
  if (!Table_) Raise(TOLVAN_INDEXCORRUPT);
  if (Filters_.size() >= MaxCursorFilters) {
    if (tree && ownsExpression) TExpTree dropped(tree);
    Raise(TOLVAN_INTERNALLIMIT);
  }
  auto filter = std::make_shared<TFilter>();
  filter->Cursor = this;
  filter->UserData = userData;
  filter->Deferred = deferred;
  if (!text.empty()) {
    if (tree && ownsExpression) TExpTree dropped(tree);
    filter->OwnedExpression = ParseFilterExpression(text, caseInsensitive, noPartialCompare);
    filter->Expression = filter->OwnedExpression.get();
  } else if (tree) {
    if (ownsExpression) filter->OwnedExpression.reset(tree);
    filter->Expression = tree;
  } else if (callback) {
    filter->IsCallback = true;
    filter->Callback = std::move(callback);
  } else {
    TExpressionVerifier verifier;
    verifier.ErrorCode = TOLVAN_INVALIDFILTER;
    verifier.ContextName1 = GetDatabaseName();
    verifier.ContextName2 = TableName_;
    verifier.ContextPhrase = "filter expression";
    verifier.RaiseErrorAt(1, 1, "invalid filter specified");
  }
  if (filter->Expression) {
    const TFlagGuard building(BuildingFilterSets_);
    InRead([&] {
      filter->OptimizeLevel = GetOptimizeLevel(*filter->Expression, useCosts);
      filter->Reordered = ReorderAndTerms(*filter->Expression, useCosts);
      if (filter->Reordered) {
        filter->OptimizeLevel = GetOptimizeLevel(*filter->Expression, useCosts);
      }
      return true;
    });
  }
  // Non-deferred filters stand in front of the deferred ones.
  auto at = Filters_.end();
  if (!deferred) {
    at = std::find_if(Filters_.begin(), Filters_.end(), [](const auto& f) { return f->Deferred; });
  }
  return Filters_.insert(at, std::move(filter))->get();
}

size_t TDataCursor::FilterIndexOf(const TFilter* filter) const {
  for (size_t i = 0; i < Filters_.size(); ++i) {
    if (Filters_[i].get() == filter) return i;
  }
  Raise(TOLVAN_NOSUCHFILTER);
}

void TDataCursor::UpdateBitmapNeeded() {
  BitmapNeeded_ = false;
  for (const auto& f : Filters_) BitmapNeeded_ = BitmapNeeded_ || f->Active;
}

bool TDataCursor::HasActiveCallbackFilter() const {
  return std::any_of(Filters_.begin(), Filters_.end(),
                     [](const auto& f) { return f->Active && f->IsCallback; });
}

// A remote cursor keeps no record sets: its filter list tells.
bool TDataCursor::HasActiveFilter() const {
  if (!IsRemote()) return BitmapNeeded_;
  return std::any_of(Filters_.begin(), Filters_.end(), [](const auto& f) { return f->Active; });
}

void TDataCursor::ClearFilters() {
  Filters_.clear();
  BitmapNeeded_ = false;
  Visible_.SetSize(0);
  RangeSet_.SetSize(0);
  VisibleCount_ = 0;
  FilteredKeys_.clear();
  FilteredKeysSlot_ = -1;
  if (Navigator_) Navigator_->ClearFilter();
}

void TDataCursor::AttachFilterToNavigator() {
  if (!Navigator_) return;
  if (!BitmapNeeded_) {
    Navigator_->ClearFilter();
    return;
  }
  const bool listUsable = !FilteredKeys_.empty() && FilteredKeysSlot_ == IndexSlot_;
  Navigator_->SetFilter(&Visible_, VisibleCount_, listUsable ? &FilteredKeys_ : nullptr,
                        &Table_->DataFile());
}

void TDataCursor::RecomputeFilters(TFilter* build) {
  const TFlagGuard building(BuildingFilterSets_);
  InRead([&] {
    if (Navigator_) Navigator_->UpdateRangeBounds();
    if (build || BitmapNeeded_) {
      const auto started = std::chrono::steady_clock::now();
      if (build) {
        BuildFilterRecordSet(*build);
      } else {
        // A filter dropped or deactivated may stand in front of a deferred
        // one, which saw only the records it let through: each deferred set
        // is built again, in list order.
        for (auto& f : Filters_) {
          if (f->Active && f->Deferred && f->OptimizeLevel != FilterOptimized) {
            BuildFilterRecordSet(*f);
          }
        }
      }
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
      LastFilterTime_ = ms > 0 ? static_cast<double>(ms) / 1000 : 0;
    }
    CombineRecordSets();
    BuildFilteredKeyList();
    AttachFilterToNavigator();
    SetToBegin();
    return true;
  });
}

void TDataCursor::ActivateFilter(TFilter* filter) {
  if (IsRemote()) return RemoteFilterRequest(REQUEST_ACTIVATEFILTER, filter);
  if (!filter) {
    std::vector<bool> before;
    for (const auto& f : Filters_) before.push_back(f->Active);
    auto buildAll = [&] {
      UpdateBitmapNeeded();
      // The deferred sets follow in RecomputeFilters, over the others.
      {
        const TFlagGuard building(BuildingFilterSets_);
        InRead([&] {
          for (auto& f : Filters_) {
            if (!f->Deferred || f->OptimizeLevel == FilterOptimized) BuildFilterRecordSet(*f);
          }
          return true;
        });
      }
      RecomputeFilters(nullptr);
    };
    for (auto& f : Filters_) f->Active = true;
    try {
      buildAll();
    } catch (...) {
      // The filters stand as they stood before, their sets built again
      // (one may have been half rebuilt); failing that, none is active, so
      // that the count and a walk always agree.
      for (size_t i = 0; i < Filters_.size(); ++i) Filters_[i]->Active = before[i];
      try {
        buildAll();
      } catch (const ETOLVANEngineError&) {
        for (auto& f : Filters_) f->Active = false;
        UpdateBitmapNeeded();
        try {
          RecomputeFilters(nullptr);
        } catch (const ETOLVANEngineError&) {
        }
      }
      throw;
    }
    return;
  }
  // A filter not in the list is never touched (it may be gone).
  bool known = false;
  for (const auto& f : Filters_) known = known || f.get() == filter;
  UpdateBitmapNeeded();
  if (!known) Raise(TOLVAN_NOSUCHFILTER);
  filter->Active = true;
  UpdateBitmapNeeded();
  try {
    RecomputeFilters(filter);
  } catch (...) {
    // A filter whose set could not be built is not active.
    filter->Active = false;
    UpdateBitmapNeeded();
    try {
      RecomputeFilters(nullptr);
    } catch (const ETOLVANEngineError&) {
    }
    throw;
  }
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
  if (IsRemote()) return RemoteFilterRequest(REQUEST_DEACTIVATEFILTER, filter);
  if (filter) {
    UpdateBitmapNeeded();
    Filters_[FilterIndexOf(filter)]->Active = false;
  } else {
    for (auto& f : Filters_) f->Active = false;
  }
  UpdateBitmapNeeded();
  RecomputeFilters(nullptr);
}

void TDataCursor::DropFilter(TFilter* filter) {
  if (IsRemote()) return RemoteFilterRequest(REQUEST_DROPFILTER, filter);
  if (!filter) {
    Filters_.clear();
  } else {
    const auto at = Filters_.begin() + static_cast<ptrdiff_t>(FilterIndexOf(filter));
    WorkBitmaps_.GiveBack(std::move((*at)->RecordSet));
    Filters_.erase(at);
  }
  UpdateBitmapNeeded();
  if (Table_) RecomputeFilters(nullptr);
}

void TDataCursor::ReapplyFilter(TFilter* filter, uint32_t locale, TExpColumnCallback valueCallback,
                                void* context) {
  TFilter& f = *Filters_[FilterIndexOf(filter)];
  if (f.Expression) {
    // Every constant folded from a column-free part is worked out again.
    std::vector<TExpToken*> stack{f.Expression};
    while (!stack.empty()) {
      TExpToken* node = stack.back();
      stack.pop_back();
      for (std::unique_ptr<TExpToken>* child : {&node->Left, &node->Right}) {
        if (!*child) continue;
        if ((*child)->FoldedFrom) {
          TExpToken* from = (*child)->FoldedFrom;
          TExpTree folded = FoldConstantNode(**child, *from, context, valueCallback, locale);
          folded->FoldedFrom = from;
          folded->Parent = node;
          *child = std::move(folded);
        } else {
          stack.push_back(child->get());
        }
      }
      for (auto& arg : node->Args) {
        if (arg) stack.push_back(arg.get());
      }
    }
  }
  RecomputeFilters(f.Active ? &f : nullptr);
}

// ---- Sets ---------------------------------------------------------------------------

void TDataCursor::BuildAllFilterRecordSets() {
  for (auto& f : Filters_) {
    if (f->Active) BuildFilterRecordSet(*f);
  }
}

void TDataCursor::BuildFilterRecordSet(TFilter& filter) {
  if (!filter.Active) return;
  const uint32_t slots = Table_->GetPhysicalRecordCount();
  if (filter.RecordSet.BufferSize() == 0) filter.RecordSet = WorkBitmaps_.Take(slots);
  filter.RecordSet.SetSize(slots);
  // Filled only if a step below needs the words: an indexed condition
  // replaces the set with its own records.
  filter.RecordSet.SetAllUnfilled();
  if (slots == 0) return;
  // A deferred filter looks only at the records of the active filters in
  // front of it, unless indexes answer it whole.
  if (filter.Deferred && filter.OptimizeLevel != FilterOptimized) {
    for (auto& f : Filters_) {
      if (f.get() == &filter) break;
      if (f->Active && f->RecordSet.Size() == slots) filter.RecordSet.AndWith(f->RecordSet);
    }
  }
  if (filter.IsCallback) {
    FilterBitmapRecords(filter.RecordSet, nullptr, filter.Callback, filter.UserData,
                        FilterParentAnd);
    return;
  }
  BuildNodeSet(filter.RecordSet, *filter.Expression);
}

void TDataCursor::CombineRecordSets() {
  if (!BitmapNeeded_) return;
  const uint32_t slots = Table_->GetPhysicalRecordCount();
  if (slots == 0) {
    Visible_.SetSize(0);
    VisibleCount_ = 0;
    return;
  }
  // The first set is copied and the others intersected with it: one pass
  // over the slots per set.
  bool any = false;
  const auto take = [&](const TRecordsBitmap& set) {
    any ? Visible_.AndWith(set) : Visible_.Assign(set);
    any = true;
  };
  if (Navigator_ && Navigator_->RangeActive()) {
    MarkKeyRangeRecords(LowKey_.data(), HighKey_.data(), RangeSet_);
    take(RangeSet_);
  }
  for (auto& f : Filters_) {
    if (!f->Active) continue;
    if (f->RecordSet.Size() != slots) f->RecordSet.SetSize(slots);
    take(f->RecordSet);
  }
  if (!any) {
    Visible_.SetSize(slots);
    Visible_.SetAll();
    RemoveDeletedFromBitmap(Visible_);
  }
  VisibleCount_ = Visible_.CountSet();
}

std::pair<uint64_t, uint32_t> TDataCursor::IndexChangesNow() const {
  return {Table_->IndexChangeCount(), Table_->GetIndexChangeCount()};
}

void TDataCursor::BuildFilteredKeyList() {
  if (!BitmapNeeded_) return;
  FilteredKeysMadeAt_ = IndexChangesNow();
  FilteredKeys_.clear();
  FilteredKeysSlot_ = -1;
  const uint32_t slots = Table_->GetPhysicalRecordCount();
  if (slots == 0 || !Navigator_ || Navigator_->RangeActive() || VisibleCount_ == 0) return;
  const double share = static_cast<double>(VisibleCount_) / slots * 100;
  if (share > GetSession().Engine.Settings().TableFilterIndexThreshhold) return;
  // The keys go into one buffer, a stretch of records at a time: the
  // stretch's records are looked up in the cache and asked for first, then
  // read, each through the buffer found (while no buffer left the cache
  // since) as the cache's own look-up would find and pin it. A key is built
  // in the cached record itself when it holds the bytes a copy would (the
  // record's length and its own number), else from a copy in one record
  // buffer.
  FilteredKeys_.Reset(KeySize_);
  FilterKeyRecord_.assign(RecordLength_, 0);
  TDataFile& file = Table_->DataFile();
  const auto appendKey = [&](uint32_t n, TBuffer* listed) {
    TRecord* buffer = nullptr;
    if (listed && n <= file.GetBlockCount()) {
      file.PinListed(listed);
      buffer = static_cast<TRecord*>(listed);
      if (!ChangeTracking && buffer->GetStatus() != RECORD_DELETED) buffer->StoreLink(n);
    } else {
      Retry([&] { return GetRecordBuffer(n, TBufferedFile::kNoDirection, true, false, buffer); });
    }
    const uint8_t* bytes = buffer->Data();
    if (buffer->Size() < std::max<size_t>(RecordLength_, RecordHeaderSize) ||
        GetRecordLink(bytes) != n) {
      ReleaseRecordBuffer(buffer);
      ReadRecordInto(n, FilterKeyRecord_);
      KeyLayout_->BuildKey(FilterKeyRecord_.data(), RecordLength_, FilteredKeys_.Append());
      return;
    }
    try {
      KeyLayout_->BuildKey(bytes, RecordLength_, FilteredKeys_.Append());
    } catch (...) {
      ReleaseRecordBuffer(buffer);
      throw;
    }
    ReleaseRecordBuffer(buffer);
  };
  std::array<uint32_t, kPrefetchStretch> stretch;
  std::array<TBuffer*, kPrefetchStretch> listed;
  uint32_t n = 0;
  for (size_t count = 0; (count = Visible_.FindNextRecords(n, stretch)) > 0;) {
    const uint64_t departures = file.BufferDepartures();
    file.PrefetchCached({stretch.data(), count}, {listed.data(), count});
    for (size_t i = 0; i < count; ++i) {
      appendKey(stretch[i], file.BufferDepartures() == departures ? listed[i] : nullptr);
    }
  }
  // Keys of an index that follows the records' physical order (an ID given
  // in rising order) come out sorted already.
  const auto less = [&](const uint8_t* a, const uint8_t* b) {
    return Tree_->CompareKeys(a, b, KeySize_) < 0;
  };
  bool sorted = true;
  for (size_t i = 1; sorted && i < FilteredKeys_.size(); ++i) {
    sorted = !less(FilteredKeys_[i], FilteredKeys_[i - 1]);
  }
  if (!sorted) FilteredKeys_.Sort(less);
  FilteredKeysSlot_ = IndexSlot_;
}

void TDataCursor::RefreshRangeAndFilters() {
  if (!BitmapNeeded_) return;
  if (Navigator_) Navigator_->UpdateRangeBounds();
  BuildAllFilterRecordSets();
  RefreshRangeOfFilters();
}

void TDataCursor::RefreshRangeOfFilters() {
  if (!BitmapNeeded_) return;
  CombineRecordSets();
  BuildFilteredKeyList();
  AttachFilterToNavigator();
}

// ---- Record changes ------------------------------------------------------------------

bool TDataCursor::FilterTestRecord(TFilter& filter, uint32_t record,
                                   std::span<const uint8_t> data) {
  std::vector<uint8_t> copy(data.begin(), data.end());
  copy.resize(RecordLength_, 0);
  SetBufferRecordNumber(copy, record);
  if (HasComputed_) CalcComputedFields(copy);
  try {
    return TestFilterRecord(copy, record, filter.Callback, filter.UserData, filter.Expression,
                            nullptr);
  } catch (const ETOLVANEngineError& error) {
    if (error.ErrorCode() != TOLVAN_KEYORRECDELETED) throw;
    return false;
  }
}

bool TDataCursor::RangeContainsRecord(std::span<const uint8_t> data) {
  if (!Navigator_ || !Navigator_->RangeActive()) return true;
  std::vector<uint8_t> key(MaxKeyBufferSize, 0);
  KeyLayout_->BuildKey(data.data(), RecordLength_, key.data());
  return Tree_->CompareKeys(key.data(), LowKey_.data(), KeySize_) >= 0 &&
         Tree_->CompareKeys(key.data(), HighKey_.data(), KeySize_) <= 0;
}

bool TDataCursor::CheckRecordInSet(uint32_t record, std::span<const uint8_t> data) {
  const uint32_t slots = Table_ ? Table_->GetPhysicalRecordCount() : 0;
  if (slots == 0 || record == 0 || record > slots) return false;
  if (!BitmapNeeded_) return RangeContainsRecord(data);
  for (TRecordsBitmap* set : {&Visible_, &RangeSet_}) {
    if (set->Size() < slots) set->SetSize(slots);
  }
  const bool live = GetRecordStatus(data.data()) != RECORD_DELETED;
  bool pass = live && RangeContainsRecord(data);
  pass ? RangeSet_.SetBit(record) : RangeSet_.ClearBit(record);
  for (auto& f : Filters_) {
    if (!f->Active) continue;
    if (f->RecordSet.Size() < slots) f->RecordSet.SetSize(slots);
    const bool passes = live && FilterTestRecord(*f, record, data);
    passes ? f->RecordSet.SetBit(record) : f->RecordSet.ClearBit(record);
    pass = pass && passes;
  }
  const bool was = Visible_.GetBit(record);
  if (pass && !was) {
    Visible_.SetBit(record);
    ++VisibleCount_;
  } else if (!pass && was) {
    Visible_.ClearBit(record);
    --VisibleCount_;
  }
  return pass;
}

void TDataCursor::UpdateRecordInSets(uint32_t record, std::span<const uint8_t> data) {
  if (BitmapNeeded_) CheckRecordInSet(record, data);
}

void TDataCursor::RemoveRecordFromSets(uint32_t record) {
  if (!BitmapNeeded_ || record == 0 || record > Visible_.Size()) return;
  // The range set is only built while a range is set.
  if (record <= RangeSet_.Size()) RangeSet_.ClearBit(record);
  for (auto& f : Filters_) {
    if (f->Active && record <= f->RecordSet.Size()) f->RecordSet.ClearBit(record);
  }
  if (Visible_.GetBit(record)) {
    Visible_.ClearBit(record);
    --VisibleCount_;
  }
}

void TDataCursor::RefreshAfterRecordChange(uint32_t record, std::span<const uint8_t> data,
                                           bool keyKept) {
  if (!BitmapNeeded_) return;
  const auto visible = [&] { return record <= Visible_.Size() && Visible_.GetBit(record); };
  const bool was = visible();
  UpdateRecordInSets(record, data);
  // The same visible records under the same keys of the active index: the
  // sorted keys would come out as they are.
  if (keyKept && visible() == was && FilteredKeysMadeAt_ == IndexChangesNow()) return;
  // The sorted keys are built again from the visible set (it is small).
  if (!FilteredKeys_.empty()) BuildFilteredKeyList();
  AttachFilterToNavigator();
}

void TDataCursor::RefreshAfterRecordDelete(uint32_t record) {
  if (!BitmapNeeded_) return;
  RemoveRecordFromSets(record);
  if (!FilteredKeys_.empty()) BuildFilteredKeyList();
  AttachFilterToNavigator();
}

// ---- Navigation ---------------------------------------------------------------------

void TDataCursor::SkipRejectedRecords(bool forward) {
  if (!BitmapNeeded_ || Bof_ || Eof_ || PhysicalRecord_ == 0) return;
  if (PhysicalRecord_ <= Visible_.Size() && Visible_.GetBit(PhysicalRecord_)) return;
  if (Navigator_) {
    Navigator_->MoveBy(forward ? 1 : -1);
    SyncFromNavigator();
  } else if (!StepPhysical(forward ? 1 : -1)) {
    Eof_ = forward;
    Bof_ = !forward;
  }
  if (!Bof_ && !Eof_) ReadCurrentRecord();
}

}  // namespace tolvan
