// Locating a record by field values: through an index whose first key
// fields are the fields sought, or, without one, by testing the records of
// the current set one by one with a comparison tree, passing over those that
// an index on one of the fields rules out. Nothing found leaves the cursor
// where it was.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/expressions/expevaluator.h"
#include "engine/expressions/exptree.h"
#include "engine/expressions/expvalues.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"
#include "engine/tables/cursorfilter.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// Column nodes carry the cursor field number; the system fields (-1, -2)
// travel as their 16-bit patterns.
int32_t NodeField(const TExpToken& node) {
  return node.FieldNo >= 0xFFFE ? static_cast<int16_t>(node.FieldNo) : node.FieldNo;
}

bool LoadLocateColumn(void* owner, const void* record, TExpToken& column) {
  auto& cursor = *static_cast<TDataCursor*>(owner);
  auto* data = static_cast<uint8_t*>(const_cast<void*>(record));
  const int32_t field = NodeField(column);
  if (field > 0) return cursor.LoadComputedOperand(data, column);
  const TFieldDescriptor& desc = cursor.GetFieldDesc(field);
  const size_t size = desc.PhysicalSize;
  column.IsNull = false;
  column.SetDataSize(static_cast<int32_t>(std::max<size_t>(size, 1)));
  std::memset(column.Value(), 0, static_cast<size_t>(column.ValueCapacity()));
  cursor.GetFieldData(field, std::span<const uint8_t>(data, cursor.GetRecordBufferLength()),
                      std::span<uint8_t>(column.Value(), size));
  return true;
}

std::unique_ptr<TExpToken> TypedNode(uint8_t kind, int32_t field, const TFieldDescriptor& desc) {
  auto node = std::make_unique<TExpToken>();
  node->Kind = kind;
  node->Name = desc.Name;
  node->Text = desc.Name;
  node->FieldNo = static_cast<uint16_t>(field);
  node->DataType = desc.FieldType;
  node->SubType = desc.SubType;
  return node;
}

// The comparison of one located field with its value in `values`: equal,
// in any case on request, over `partial` characters when not 0.
TExpTree LocateComparison(TDataCursor& cursor, int32_t field, const TFieldDescriptor& desc,
                          std::vector<uint8_t>& values, bool caseInsensitive, uint16_t partial) {
  auto column = TypedNode(ekColumn, field, desc);
  auto constant = TypedNode(ekColumn, field, desc);
  LoadLocateColumn(&cursor, values.data(), *constant);
  constant->Kind = ekConstant;
  auto compare = std::make_unique<TExpToken>();
  compare->Kind = ekCompare;
  compare->Code = eoEqual;
  compare->Text = "=";
  compare->DataType = fldBOOLEAN;
  compare->CaseInsensitive = caseInsensitive;
  compare->PartialLength = partial;
  column->Parent = compare.get();
  constant->Parent = compare.get();
  compare->Left = std::move(column);
  compare->Right = std::move(constant);
  return compare;
}

// Whether an index's keys may narrow the records tested for the comparison
// of a located field: only where equal values plainly share one key, that
// is stored fields of whole-number, date and time types and plain strings.
// Left to the record test are the system fields, floating, BCD and
// timestamp values (-0.0 and 0.0 are one value), wide strings, and a
// case-insensitive prefix, where folding under a locale is the comparison's
// own business.
bool KeysAnswerExactly(int32_t field, const TFieldDescriptor& desc, bool caseInsensitive,
                       uint16_t partial) {
  if (field <= 0) return false;
  switch (desc.FieldType) {
    case fldSTRING: return desc.SubType != fldstWIDECHAR && !(caseInsensitive && partial > 0);
    case fldBOOLEAN:
    case fldSMALLINT:
    case fldINTEGER:
    case fldWORD:
    case fldLARGEINT:
    case fldDATE:
    case fldTIME: return true;
    default: return false;
  }
}

}  // namespace

bool TDataCursor::IndexMatchesFields(const TIndexDescriptor& wanted, const TIndexDescriptor& index,
                                     bool compareDescending, bool allowPrefix) {
  const uint8_t count = wanted.FieldCount;
  if (count == 0 || count > index.FieldCount || count > MaxIndexKeyFields) return false;
  if (!allowPrefix && count != index.FieldCount) return false;
  for (size_t i = 0; i < count; ++i) {
    if (wanted.FieldNumbers[i] != index.FieldNumbers[i]) return false;
    if (!compareDescending) continue;
    const bool wantDown = wanted.Descending || wanted.DescendingFields[i];
    const bool isDown = index.Descending || index.DescendingFields[i];
    if (wantDown != isDown) return false;
  }
  return true;
}

bool TDataCursor::FindIndexForFields(std::span<const int32_t> fields, uint8_t& slot,
                                     bool descending, bool caseInsensitive) const {
  if (!Table_ || !Table_->IndexFile() || fields.empty() || fields.size() > MaxIndexKeyFields) {
    return false;
  }
  TIndexDescriptor wanted;
  wanted.FieldCount = static_cast<uint8_t>(fields.size());
  bool anyString = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDescriptor& desc = GetFieldDesc(fields[i]);
    wanted.FieldNumbers[i] = desc.FieldNo;
    wanted.DescendingFields[i] = descending ? 1 : 0;
    anyString = anyString || desc.FieldType == fldSTRING;
  }
  const TIndexFile& index = *Table_->IndexFile();
  for (int s = 0; s <= index.GetIndexCount(); ++s) {
    const TIndexDescriptor& desc = index.GetIndexDescriptor(static_cast<uint8_t>(s));
    if (!IndexMatchesFields(wanted, desc, descending, true)) continue;
    if (anyString && (desc.CaseInsensitive != 0) != caseInsensitive) continue;
    slot = static_cast<uint8_t>(s);
    return true;
  }
  return false;
}

bool TDataCursor::Locate(std::span<const int32_t> fields, std::span<uint8_t> record,
                         uint16_t charCount, bool caseInsensitive,
                         std::span<const uint8_t> values) {
  if (fields.empty() || values.empty()) return false;
  if (fields.size() > MaxIndexKeyFields) {
    Raise(TOLVAN_OUTOFRANGE, std::to_string(fields[MaxIndexKeyFields]));
  }
  for (int32_t field : fields) GetFieldDesc(field);  // 9985 for an unknown field
  if (IsRemote()) return RemoteLocate(fields, record, charCount, caseInsensitive, values);
  CheckRecord(values);
  if (!record.empty()) CheckRecord(record);
  // A character count means something for a string in the last place only.
  if (GetFieldDesc(fields.back()).FieldType != fldSTRING) charCount = 0;
  return InRead([&] {
    uint8_t slot = 0;
    const bool ranged = Navigator_ && Navigator_->RangeActive();
    const bool byIndex =
        FindIndexForFields(fields, slot, false, caseInsensitive) && (!ranged || slot == IndexSlot_);
    const bool found = byIndex ? LocateByIndex(slot, fields, charCount, values)
                               : LocateByFilter(fields, charCount, caseInsensitive, values);
    if (found && !record.empty()) std::memcpy(record.data(), CurrentRecord_.data(), RecordLength_);
    return found;
  });
}

bool TDataCursor::LocateByIndex(uint8_t slot, std::span<const int32_t> fields, uint16_t charCount,
                                std::span<const uint8_t> values) {
  const TIndexDescriptor desc = Table_->IndexFile()->GetIndexDescriptor(slot);
  // The search runs on a navigator of its own (a copy of the cursor's for
  // the active index, so that its range counts), and the cursor moves only
  // to a record found.
  std::unique_ptr<TKeyLayout> ownLayout;
  std::unique_ptr<TBTree> ownTree;
  std::optional<TBTreeNavigator> nav;
  const TKeyLayout* layout = KeyLayout_.get();
  if (Navigator_ && slot == IndexSlot_) {
    nav.emplace(*Navigator_);
  } else {
    ownLayout = std::make_unique<TKeyLayout>(desc, slot, Table_->DataFile().Fields(), LocaleID_);
    ownTree = std::make_unique<TBTree>(*Table_->IndexFile(), slot, *ownLayout, Table_, this);
    nav.emplace(*ownTree);
    layout = ownLayout.get();
    // Only the records the filters show count, in the search order too.
    if (BitmapNeeded_) nav->SetFilter(&Visible_, VisibleCount_);
  }
  std::vector<uint8_t> key(MaxKeyBufferSize, 0);
  layout->BuildKey(values.data(), RecordLength_, key.data());
  const auto count = static_cast<uint32_t>(fields.size());
  size_t compared = 0;
  const bool hit =
      charCount ? SearchKey(*nav, desc, *layout, key.data(), count - 1, charCount, false, compared)
                : SearchKey(*nav, desc, *layout, key.data(), count, 0, false, compared);
  if (!hit) return false;
  // The record must still hold the key its entry was found by.
  std::vector<uint8_t> found(RecordLength_, 0), own(MaxKeyBufferSize, 0);
  const uint32_t n = nav->GetPhysicalRecordNumber();
  ReadRecordInto(n, found);
  layout->BuildKey(found.data(), RecordLength_, own.data());
  if (layout->CompareKeys(own.data(), key.data(), compared) != 0) return false;
  if (!Navigator_) {
    PhysicalRecord_ = n;
    Position_ = 0;
    Bof_ = Eof_ = false;
    ReadCurrentRecord();
    return true;
  }
  // Stand on the record in the active index's order.
  KeyLayout_->BuildKey(found.data(), RecordLength_, own.data());
  if (!Navigator_->GotoKey(own.data(), false, false)) return false;
  SyncFromNavigator();
  ReadCurrentRecord();
  SkipRejectedRecords(true);
  return true;
}

bool TDataCursor::LocateCandidates(TExpToken& conditions, TRecordsBitmap& candidates) {
  if (GetOptimizeLevel(conditions, true) == FilterUnoptimized) return false;
  candidates.SetSize(Table_->GetPhysicalRecordCount());
  candidates.SetAll();
  // Only the comparisons an index answers narrow the set; the others are
  // left to the test of each candidate, so that no record is read here.
  std::vector<TExpToken*> stack{&conditions};
  while (!stack.empty()) {
    TExpToken& node = *stack.back();
    stack.pop_back();
    if (node.Kind == ekBinary && node.Code == eoAnd && node.Left && node.Right) {
      stack.push_back(node.Left.get());
      stack.push_back(node.Right.get());
    } else if (node.OptimizeLevel != FilterUnoptimized) {
      BuildNodeSet(candidates, node);
    }
  }
  return true;
}

bool TDataCursor::LocateByFilter(std::span<const int32_t> fields, uint16_t charCount,
                                 bool caseInsensitive, std::span<const uint8_t> values) {
  // One comparison per field, ANDed: the field equal to its value (a NULL
  // value is a NULL constant), strings in any case on request, and a string
  // in the last place over the character count. The same comparisons of the
  // fields whose keys answer them exactly go into `keyed`, for the indexes
  // to narrow the records tested.
  std::vector<uint8_t> valueRecord(values.begin(), values.begin() + RecordLength_);
  TExpTree filter, keyed;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDescriptor& desc = GetFieldDesc(fields[i]);
    const uint16_t partial = i + 1 == fields.size() && desc.FieldType == fldSTRING ? charCount : 0;
    AddAndCondition(
        filter, LocateComparison(*this, fields[i], desc, valueRecord, caseInsensitive, partial));
    if (KeysAnswerExactly(fields[i], desc, caseInsensitive, partial)) {
      AddAndCondition(
          keyed, LocateComparison(*this, fields[i], desc, valueRecord, caseInsensitive, partial));
    }
  }
  // The candidates: every record, or those the indexes give. Either way the
  // comparison tree decides on each record, in the order of the walk.
  TRecordsBitmap candidates;
  const bool narrowed = keyed && Table_->IndexFile() && LocateCandidates(*keyed, candidates);
  auto candidate = [&](uint32_t n) { return !narrowed || candidates.GetBit(n); };
  std::vector<uint8_t> record(RecordLength_, 0);
  auto passes = [&](uint32_t n) {
    ReadRecordInto(n, record);
    if (HasComputed_) CalcComputedFields(record);
    EvaluateExpression(*filter, record.data(), this, LocaleID_, LoadLocateColumn);
    return expval::BooleanOf(*filter);
  };
  if (!Navigator_) {
    // In physical order the records (or the candidates) come by number.
    const uint32_t count = Table_->GetPhysicalRecordCount();
    uint32_t n = 0;
    while (narrowed ? candidates.FindNext(n) : ++n <= count) {
      TRecord* buffer = nullptr;
      Retry([&] { return GetRecordBuffer(n, TBufferedFile::kForward, false, true, buffer); });
      const bool live = buffer->GetStatus() != RECORD_DELETED;
      ReleaseRecordBuffer(buffer);
      if (!live || (BitmapNeeded_ && !Visible_.GetBit(n)) || !passes(n)) continue;
      PhysicalRecord_ = n;
      Position_ = 0;
      Bof_ = Eof_ = false;
      ReadCurrentRecord();
      return true;
    }
    return false;
  }
  // The walk runs on a copy of the cursor's navigator (same range and
  // filters), so that the cursor stays where it was when nothing passes.
  // A record outside the candidates is passed over without being read.
  TBTreeNavigator walk(*Navigator_);
  for (walk.GotoFirstKey(); walk.GetCurrentKey() && !walk.Eof(); walk.MoveBy(1)) {
    const uint32_t n = walk.GetPhysicalRecordNumber();
    if (!candidate(n) || !passes(n)) continue;
    std::vector<uint8_t> key(walk.GetCurrentKey(), walk.GetCurrentKey() + KeySize_);
    if (!Navigator_->GotoKey(key.data(), false, false)) return false;
    SyncFromNavigator();
    ReadCurrentRecord();
    SkipRejectedRecords(true);
    return true;
  }
  return false;
}

}  // namespace tolvan
