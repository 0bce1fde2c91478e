// Alter table: deciding how much to redo, the full rebuild through a work
// table whose files then replace the table's through the crash-safe swap,
// and the rewrite of descriptors and header settings alone.
#include "engine/tables/tablealter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/base/pathutils.h"
#include "engine/expressions/valueconvert.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/progressreport.h"
#include "engine/tables/tablecreate.h"
#include "engine/tables/tableswap.h"
#include "engine/tables/worktable.h"

namespace tolvan {

namespace {

// Reserved numbers by which an index can key on the record ID or the record hash instead of a
// declared field. FieldByNumber answers them from built-in descriptors, and
// RenumberFieldsByPosition leaves them unchanged.
constexpr uint16_t kRecordIDNumber = 0xFFFF, kRecordHashNumber = 0xFFFE;
// Value buffers of conversions hold any field value and any text result.
constexpr size_t kValueCapacity = 1024;

// The result points into `fields`, or to a built-in descriptor for the two reserved numbers, so it
// must not outlive the vector. Null means that no field has the number; callers use that to detect
// a key on a missing field.
const TFieldDescriptor* FieldByNumber(const std::vector<TFieldDescriptor>& fields,
                                      uint16_t number) {
  if (number == kRecordIDNumber) return &RecordIDDescriptor();
  if (number == kRecordHashNumber) return &RecordHashDescriptor();
  for (const TFieldDescriptor& field : fields) {
    if (field.FieldNo == number) return &field;
  }
  return nullptr;
}

bool IsWide(const TFieldDescriptor& field) {
  return field.FieldType == fldSTRING && field.SubType == fldstWIDECHAR;
}

// A WIDECHAR value's two-byte units as single-byte text in place; false when
// a unit lies beyond the single-byte characters.
bool NarrowUnits(std::vector<uint8_t>& value, size_t physicalSize) {
  // The text is gathered apart from the buffer, so a failed conversion leaves `value` untouched. A
  // unit 0x0041 becomes the byte 0x41, while 0x20AC is refused. A zero unit ends the text early.
  std::string text;
  for (size_t i = 0; i + 1 < physicalSize && i + 1 < value.size(); i += 2) {
    const uint16_t unit = GetLE16(value.data() + i);
    if (unit == 0) break;
    if (unit >= 256) return false;
    text += static_cast<char>(unit);
  }
  // Clearing the whole buffer first leaves zeros behind the shorter text, which end it for
  // whatever reads the value next.
  std::fill(value.begin(), value.end(), 0);
  std::copy(text.begin(), text.end(), value.begin());
  return true;
}

// Zero-terminated single-byte text in place as two-byte units, each
// character one unit; false when the text has more characters than fit.
bool WidenText(std::vector<uint8_t>& value, size_t characters) {
  // A copy is needed because the two-byte form is written over the same bytes that hold the source
  // text.
  const std::string text(reinterpret_cast<const char*>(value.data()),
                         strnlen(reinterpret_cast<const char*>(value.data()), value.size()));
  // The second test keeps room for a two-byte terminator: a 1024-byte buffer takes at most 511
  // characters, as 2 * 511 + 2 = 1024.
  if (text.size() > characters || 2 * text.size() + 2 > value.size()) return false;
  std::fill(value.begin(), value.end(), 0);
  // Only the low byte of each little-endian unit is written; the high byte is already zero from
  // the fill.
  for (size_t i = 0; i < text.size(); ++i) value[2 * i] = static_cast<uint8_t>(text[i]);
  return true;
}

// A value converted between a WIDECHAR field and a field of single-byte text
// or of another type, through the value's text.
bool ConvertWideValue(const TFieldDescriptor& from, const TFieldDescriptor& to,
                      std::vector<uint8_t>& value) {
  // Works in up to two steps on the one buffer: a wide source is first narrowed to single-byte
  // text, then that text is converted to the target type or widened again. False means the value
  // has no form in the new field; the buffer may have been changed by then.
  uint32_t fromSize = from.PhysicalSize;
  if (IsWide(from)) {
    if (!NarrowUnits(value, from.PhysicalSize)) return false;
    // After narrowing, the value takes one byte a character plus the terminator, so a field
    // declared with 20 characters now counts as 21 bytes, not its old physical size.
    fromSize = from.Size + 1u;
  }
  // From wide to single-byte text the narrowing was the whole conversion. Any other target type is
  // parsed from the narrowed text.
  if (!IsWide(to)) {
    if (to.FieldType == fldSTRING && from.FieldType == fldSTRING) return true;
    return ConvertFieldValue(from.FieldType, static_cast<int32_t>(fromSize), value.data(),
                             value.size(), to.PhysicalDecimals, to.PhysicalSize, to.FieldType);
  }
  // A number or date bound for a wide field becomes single-byte text first, limited to the
  // target's characters plus a terminator; a text source is widened directly.
  if (from.FieldType != fldSTRING &&
      !ConvertFieldValue(from.FieldType, static_cast<int32_t>(fromSize), value.data(), value.size(),
                         0, to.Size + 1, fldSTRING)) {
    return false;
  }
  return WidenText(value, to.Size);
}

// The lists are compared position by position, so the same words in another order count as a
// change.
bool SameStopWords(uint32_t locale, const std::vector<std::string>& a,
                   const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LocaleCompareStr(locale, a[i], b[i], true) != 0) return false;
  }
  return true;
}

// The problems of one alteration and the handler's standing answers. Without
// a handler a problem that would drop a record or a value stops the
// operation with its error, so that nothing is lost unasked; a dropped field
// (problem 3) is what the new definition asks for and goes on.
class TAlterProblems {
 public:
  // Keeps only a reference to the handler, which must therefore outlive this object.
  explicit TAlterProblems(const TCursorDataLostHandler& handler) : Handler_(handler) {}
  // Answers whether the operation goes on. `raise` raises the problem's
  // error; it is called when there is nobody to ask.
  template <typename Raise>
  bool Report(uint8_t problem, const std::string& text, Raise raise) {
    // `raise` has to throw: if it returned, the code below would go on to call a handler that
    // isn't there.
    if (!Handler_) {
      if (problem == AlterProblemDropped) return true;
      raise();
    }
    // Once the handler sets StopAsking_, it isn't called again and its last KeepGoing_ answers
    // every later problem, of whatever kind.
    if (!StopAsking_) Handler_(problem, text, StopAsking_, KeepGoing_);
    return KeepGoing_;
  }

 private:
  const TCursorDataLostHandler& Handler_;
  bool StopAsking_ = false;
  bool KeepGoing_ = true;
};

}  // namespace

// ---- Comparisons ------------------------------------------------------------------

bool CompareFieldDescriptors(const TFieldDescriptor& oldField, const TFieldDescriptor& newField) {
  // True means the fields differ in a way that forces a full rebuild. The name isn't compared, so
  // a mere rename can be done by rewriting descriptors. Turning a field with no subtype into an
  // autoinc one counts as a change; the reverse isn't tested here.
  return oldField.FieldNo != newField.FieldNo || oldField.FieldType != newField.FieldType ||
         oldField.PhysicalSize != newField.PhysicalSize ||
         oldField.PhysicalDecimals != newField.PhysicalDecimals ||
         oldField.Required != newField.Required || oldField.CharCase != newField.CharCase ||
         oldField.CompressionLevel != newField.CompressionLevel ||
         !AnsiSameText(oldField.DefaultValue, newField.DefaultValue) ||
         !AnsiSameText(oldField.MinValue, newField.MinValue) ||
         !AnsiSameText(oldField.MaxValue, newField.MaxValue) ||
         (newField.SubType == fldstAUTOINC && oldField.SubType == 0) ||
         // Text that changes between one and two bytes a character keeps its
         // physical size for some declared sizes, yet every value changes.
         (oldField.FieldType == fldSTRING &&
          (oldField.Size != newField.Size || IsWide(oldField) != IsWide(newField)));
}

// True means the index has to be built again. `missing` is written only when a key field is absent
// from the new definition, so the caller must set it to 0 beforehand. A changed index name alone
// doesn't count as a difference.
bool CompareIndexDescriptors(const TIndexDescriptor& oldIndex, const TIndexDescriptor& newIndex,
                             const std::vector<TFieldDescriptor>& oldFields,
                             const std::vector<TFieldDescriptor>& newFields, uint16_t* missing) {
  for (size_t k = 0; k < newIndex.FieldCount && k < MaxIndexKeyFields; ++k) {
    if (!FieldByNumber(newFields, newIndex.FieldNumbers[k])) {
      if (missing) *missing = newIndex.FieldNumbers[k];
      return true;
    }
  }
  if (oldIndex.KeySize != newIndex.KeySize || oldIndex.FieldCount != newIndex.FieldCount ||
      oldIndex.CaseInsensitive != newIndex.CaseInsensitive || oldIndex.Unique != newIndex.Unique ||
      oldIndex.Compression != newIndex.Compression) {
    return true;
  }
  for (size_t k = 0; k < newIndex.FieldCount && k < MaxIndexKeyFields; ++k) {
    if (oldIndex.FieldNumbers[k] != newIndex.FieldNumbers[k] ||
        oldIndex.DescendingFields[k] != newIndex.DescendingFields[k]) {
      return true;
    }
    // Equal field numbers aren't enough: if the field behind the number changed its type, size or
    // another compared property, the stored keys no longer match it. `after` can't be null, as the
    // first loop has found every key field in the new definition.
    const TFieldDescriptor* before = FieldByNumber(oldFields, oldIndex.FieldNumbers[k]);
    const TFieldDescriptor* after = FieldByNumber(newFields, newIndex.FieldNumbers[k]);
    if (!before || CompareFieldDescriptors(*before, *after)) return true;
  }
  return false;
}

std::array<bool, IndexSlotCount> IndexesToRebuild(
    const TTableDefinition& current, const TTableDefinition& definition,
    const TTextIndexParams& currentParams, const TTextIndexParams& newParams,
    const std::function<void(uint16_t missing)>& raise) {
  std::array<bool, IndexSlotCount> marked{};
  for (uint8_t slot = 0; slot < IndexSlotCount; ++slot) {
    // IndexCount leaves out the primary index in slot 0: a count of 2 covers slots 0, 1 and 2. The
    // text index has its own slot, which is visited whatever the count. The same test guards the
    // other slot loops.
    if (slot > definition.IndexCount && slot != TextIndexSlot) continue;
    uint16_t missing = 0;
    // A slot past the table's present count is a new index and is marked even if its stale
    // descriptor happens to match: going from 2 indexes to 3 marks slot 3. A dropped index isn't
    // marked, so the caller must also compare the counts.
    marked[slot] = CompareIndexDescriptors(current.Indexes[slot], definition.Indexes[slot],
                                           current.Fields, definition.Fields, &missing) ||
                   (slot != TextIndexSlot && slot > current.IndexCount);
    if (missing != 0) raise(missing);
  }
  // Other stop words or character sets change which words the text index holds though its
  // descriptor stays the same, so the parameters are compared as well.
  marked[TextIndexSlot] =
      marked[TextIndexSlot] ||
      !SameStopWords(current.LocaleID, currentParams.StopWords, newParams.StopWords) ||
      currentParams.SpaceChars != newParams.SpaceChars ||
      currentParams.IncludeChars != newParams.IncludeChars;
  return marked;
}

std::string DroppedKeyFieldText(const std::string& name, uint8_t slot,
                                const std::string& indexName) {
  // The column can go once its index is dropped, or with the primary key or
  // the text index redefined without it.
  const std::string text = "Column " + name + " is part of the ";
  if (slot == TextIndexSlot) {
    return text + "text index and cannot be dropped (redefine the TEXT INDEX without it)";
  }
  if (slot == 0) {
    return text + "primary index and cannot be dropped (drop or redefine the PRIMARY KEY with it)";
  }
  return text + "index " + indexName + " and cannot be dropped (drop the index first)";
}

// Turns field numbers into 1-based positions and makes the index keys follow. Fields numbered 1,
// 2, 4 become 1, 2, 3, and a key on 4 becomes a key on 3. A key number that matches no field stays
// as it was, so missing fields must be caught before this call.
void RenumberFieldsByPosition(TTableDefinition& definition) {
  std::vector<std::pair<uint16_t, uint16_t>> numbers;  // old number, position
  for (size_t i = 0; i < definition.Fields.size(); ++i) {
    numbers.emplace_back(definition.Fields[i].FieldNo, static_cast<uint16_t>(i + 1));
    definition.Fields[i].FieldNo = static_cast<uint16_t>(i + 1);
  }
  for (TIndexDescriptor& index : definition.Indexes) {
    for (size_t k = 0; k < index.FieldCount && k < MaxIndexKeyFields; ++k) {
      uint16_t& number = index.FieldNumbers[k];
      if (number == kRecordIDNumber || number == kRecordHashNumber) continue;
      for (const auto& [old, position] : numbers) {
        if (old == number) {
          number = position;
          // Without the break a number could be mapped twice, as `number` already holds the new
          // position. With old numbers 3, 1 a key on 3 becomes 1, and the next pair would turn
          // that 1 into 2.
          break;
        }
      }
    }
  }
}

// ---- AlterTable --------------------------------------------------------------------

void TDataCursor::AlterTable(TTableDefinition definition, const TTextIndexParams* textParams,
                             bool noBackup, bool dataLostToClient, bool progressToClient) {
  // The cursor must be closed on entry, because the work below opens it itself, and once more
  // inside AlterRebuild.
  CommitBeforeDefinitionChange();
  CheckClosed();
  CheckExclusive();
  CheckWritable();
  // Rounded before the sizes are compared with the table's own, so that a request differing only
  // by rounding doesn't cause a full rebuild.
  definition.IndexPageSize = RoundUpTo8(definition.IndexPageSize);
  definition.BlobBlockSize = RoundUpTo8(definition.BlobBlockSize);
  // Key fields name fields of the new definition by their numbers.
  for (uint8_t slot = 0; slot < IndexSlotCount; ++slot) {
    if (slot > definition.IndexCount && slot != TextIndexSlot) continue;
    const TIndexDescriptor& index = definition.Indexes[slot];
    for (size_t k = 0; k < index.FieldCount && k < MaxIndexKeyFields; ++k) {
      // This has to come before the renumbering. With fields 1 and 3, a key on the absent 2 would
      // be left as 2, and then wrongly name the former field 3 at position 2.
      if (!FieldByNumber(definition.Fields, index.FieldNumbers[k])) {
        RaiseMissingKeyField(slot, index, index.FieldNumbers[k]);
      }
    }
  }
  {
    // The whole definition is checked on a copy: field numbers are the old
    // fields' identities here, positions only in the table that is built.
    TTableDefinition check = definition;
    RenumberFieldsByPosition(check);
    ValidateTableDefinition(Database().Engine(), check,
                            {Database().GetDisplayLocation(), GetDisplayName()});
    // The checks complete the descriptors (physical sizes, key sizes).
    for (size_t i = 0; i < check.Fields.size(); ++i) {
      // The completed descriptor is taken over whole except for its number, which must remain the
      // old field's identity so that AlterRebuild can find the value to copy.
      const uint16_t number = definition.Fields[i].FieldNo;
      definition.Fields[i] = check.Fields[i];
      definition.Fields[i].FieldNo = number;
    }
    // The primary index is always unique, whatever the caller gave.
    for (size_t slot = 0; slot < IndexSlotCount; ++slot) {
      // Only these members are copied back; the FieldNumbers of `check` are positions and would
      // break the match with the identities kept in `definition`.
      definition.Indexes[slot].KeySize = check.Indexes[slot].KeySize;
      definition.Indexes[slot].FieldCount = check.Indexes[slot].FieldCount;
      definition.Indexes[slot].Unique = check.Indexes[slot].Unique;
    }
    definition.IndexPageSize = check.IndexPageSize;
  }
  // The remote side receives the checked definition with identities still in place. A handler set
  // on this cursor turns on the matching callback even if the caller didn't ask for it.
  if (IsRemote()) {
    return RemoteAlterTable(definition, textParams, noBackup,
                            dataLostToClient || static_cast<bool>(DataLostHandler_),
                            progressToClient || static_cast<bool>(ProgressHandler_));
  }
  // The caller's setting is remembered here, and every way out from this point, by return or by
  // exception, puts it back.
  const bool physicalOrder = PhysicalOrder;
  PhysicalOrder = true;
  try {
    Open();
  } catch (...) {
    PhysicalOrder = physicalOrder;
    throw;
  }
  try {
    TTextIndexParams currentParams;
    const TTableDefinition current = GetOpenTableDefinition(currentParams);
    // -1 stands for "not given" and keeps the table's present autoinc value.
    if (definition.LastAutoInc == -1) definition.LastAutoInc = current.LastAutoInc;
    TTextIndexParams newParams = currentParams;
    if (textParams) {
      // An empty list or set means "keep what the table has", so these parameters can replace the
      // stop words and characters but can't clear them.
      if (!textParams->StopWords.empty()) newParams.StopWords = textParams->StopWords;
      if (textParams->SpaceChars != TCharSet{}) newParams.SpaceChars = textParams->SpaceChars;
      if (textParams->IncludeChars != TCharSet{}) newParams.IncludeChars = textParams->IncludeChars;
    }
    TAlterKind kind = TAlterKind::DescriptorsOnly;
    // These differences can't be handled by descriptors or indexes alone. A new BLOB block size
    // counts only if the table has a BLOB field. The field count is compared here too, which keeps
    // the loop below within both lists.
    bool full = definition.Encrypted != current.Encrypted ||
                definition.Password != current.Password ||
                definition.IndexPageSize != current.IndexPageSize ||
                (current.Fields.end() !=
                     std::find_if(current.Fields.begin(), current.Fields.end(),
                                  [](const TFieldDescriptor& f) { return f.IsBlob(); }) &&
                 definition.BlobBlockSize != current.BlobBlockSize) ||
                definition.LocaleID != current.LocaleID ||
                definition.Fields.size() != current.Fields.size();
    for (size_t i = 0; !full && i < definition.Fields.size(); ++i) {
      // Fields are compared by position, numbers included, so a mere change of order also leads to
      // the full rebuild.
      full = CompareFieldDescriptors(current.Fields[i], definition.Fields[i]);
    }
    if (full) {
      kind = TAlterKind::Full;
    } else {
      const auto marked = IndexesToRebuild(
          current, definition, currentParams, newParams,
          [&](uint16_t missing) { Raise(TOLVAN_OUTOFRANGE, std::to_string(missing)); });
      // The count is compared separately because dropping the last index marks no slot: the slots
      // that remain can all be unchanged.
      const bool indexes = definition.IndexCount != current.IndexCount ||
                           std::find(marked.begin(), marked.end(), true) != marked.end();
      if (indexes) kind = TAlterKind::Indexes;
    }
    switch (kind) {
      case TAlterKind::Full:
        // AlterRebuild opens the cursor and saves PhysicalOrder itself, so the cursor is closed
        // and the caller's setting restored before it is called.
        Close();
        PhysicalOrder = physicalOrder;
        AlterRebuild(std::move(definition), newParams, noBackup);
        return;
      case TAlterKind::Indexes: AlterIndexes(definition, current, newParams, noBackup); break;
      case TAlterKind::DescriptorsOnly: AlterDescriptors(definition); break;
    }
  } catch (...) {
    // An error while closing is swallowed so that the one that stopped the alteration reaches the
    // caller.
    try {
      Close();
    } catch (const ETOLVANEngineError&) {
    }
    PhysicalOrder = physicalOrder;
    throw;
  }
  Close();
  PhysicalOrder = physicalOrder;
}

// A key field that the new definition lacks. A field of the table that the
// definition drops while an index still keys on it is refused by its name,
// with the index and how to drop it, before anything changes (the table is
// opened only to read the old field's name); any other number is an
// invalid field number.
void TDataCursor::RaiseMissingKeyField(uint8_t slot, const TIndexDescriptor& index,
                                       uint16_t number) {
  // The name stays empty if the table is remote, can't be opened or never had such a field; the
  // error is then the plain one for an invalid number.
  std::string name;
  if (!IsRemote()) {
    try {
      Open();
      if (const TFieldDescriptor* old = FieldByNumber(Table_->DataFile().Fields(), number)) {
        name = old->Name;
      }
      Close();
    } catch (const ETOLVANEngineError&) {
      try {
        if (Opened_) Close();
      } catch (const ETOLVANEngineError&) {
      }
    }
  }
  if (name.empty()) Raise(TOLVAN_OUTOFRANGE, std::to_string(number));
  TErrorContext context;
  context.Database = GetDatabaseName();
  context.Table = GetDisplayName();
  context.Field = name;
  context.Index = slot == 0 ? PrimaryIndexName : index.Name;
  context.Message = DroppedKeyFieldText(name, slot, index.Name);
  RaiseError(TOLVAN_INVALIDIDXDESC, std::move(context));
}

// Needs the table open and a definition whose fields match the present ones in count, order and
// number, which AlterTable has established: descriptors are replaced by position and no record is
// touched.
void TDataCursor::AlterDescriptors(const TTableDefinition& definition) {
  TDataTable& table = *Table_;
  TDataFile& data = table.DataFile();
  TIndexFile& index = *table.IndexFile();
  for (size_t i = 0; i < definition.Fields.size(); ++i) {
    data.UpdateFieldDescriptor(static_cast<int32_t>(i + 1), definition.Fields[i]);
  }
  for (uint8_t slot = 0; slot < IndexSlotCount; ++slot) {
    if (slot > definition.IndexCount && slot != TextIndexSlot) continue;
    index.UpdateIndexDescriptor(slot, definition.Indexes[slot]);
  }
  // A negative autoinc value is stored as 0; cast directly, it would turn into a huge unsigned
  // number.
  table.SetTableInfo(definition.LocaleID, definition.UserMajorVersion, definition.UserMinorVersion,
                     static_cast<uint32_t>(std::max<int32_t>(definition.LastAutoInc, 0)),
                     definition.BlobBlockSize, definition.IndexPageSize, definition.Description,
                     definition.Password, definition.Encrypted);
  data.WriteFieldDescriptors();
  index.WriteIndexDescriptors(true);
  FlushBuffers(true, false, true, true, true);
}

// Copies the records one by one into a work table with the new definition, then swaps its files in
// for the old ones. Opens and closes the cursor itself. If the data lost handler stops it, it
// returns without an error and the table stays as it was.
void TDataCursor::AlterRebuild(TTableDefinition definition, const TTextIndexParams& textParams,
                               bool noBackup) {
  TDataDirectoryBase& database = Database();
  TTableSessionBase& session = GetSession();
  // Field numbers name the old fields whose values the new ones take.
  const std::vector<TFieldDescriptor> identities = definition.Fields;
  definition.LastAutoInc =
      static_cast<int32_t>(CarriedAutoInc(static_cast<uint32_t>(definition.LastAutoInc), 0));
  RenumberFieldsByPosition(definition);
  // The password is added only if the session lacks it, and `addPassword` remembers that, so both
  // ways out remove just what was added here and not a password the session already had.
  const bool addPassword = definition.Encrypted && !session.FindPassword(definition.Password);
  if (addPassword) session.AddPassword(definition.Password);
  const std::string work =
      ExtractBareFileName(database.GetTempTableName(), database.Settings().TableDataTempExtension);
  std::unique_ptr<TDataCursor> target;
  TTableFileSwap swap(database, TableName_);
  const bool physicalOrder = PhysicalOrder;
  bool created = false;
  try {
    PhysicalOrder = true;
    Open();
    CreateTableIn(database, work, GetDisplayName(), definition, false);
    created = true;
    target = OpenWorkTable(database, work, /*fieldsByNumber=*/true);
    target->SetTextIndexParams(&textParams.StopWords, textParams.SpaceChars,
                               textParams.IncludeChars);
    // Old position i + 1 to its new position (0: dropped).
    std::vector<int32_t> pairs(Fields_.size(), 0);
    // Old fields 1, 2, 3 with new identities 3, 1 give pairs {2, 0, 1}: the first field moves to
    // position 2, the second is dropped and the third moves to position 1.
    for (size_t i = 0; i < Fields_.size(); ++i) {
      for (size_t j = 0; j < identities.size(); ++j) {
        if (identities[j].FieldNo == Fields_[i].Desc.FieldNo)
          pairs[i] = static_cast<int32_t>(j + 1);
      }
    }
    TAlterProblems problems(DataLostHandler_);
    // Progress is the share of the physical slots walked.
    const uint32_t slots = Table_->DataFile().GetNextPhysicalRecord() - 1;
    TProgressReport progress([this](uint16_t percent) { DoProgress(percent); },
                             GetProgressPercentStep());
    std::vector<uint8_t> from(GetRecordBufferLength()), to(target->GetRecordBufferLength());
    std::vector<uint8_t> value(kValueCapacity);
    bool stopped = false;
    SetToBegin();
    while (!stopped && GetNextRecord(from) == 0) {
      // New fields with no old counterpart keep what InitRecord gives them, as the loop below
      // visits only the old fields.
      target->InitRecord(to);
      for (size_t i = 0; i < Fields_.size() && !stopped; ++i) {
        const TFieldDescriptor& oldDesc = Fields_[i].Desc;
        const int32_t field = static_cast<int32_t>(i + 1);
        const int32_t newField = pairs[i];
        if (newField == 0) {
          // Asked for each record and dropped field, even when the value is NULL, until the
          // handler stops the asking. An empty table reports nothing.
          stopped = !problems.Report(AlterProblemDropped, oldDesc.Name, [] {});
          continue;
        }
        const TFieldDescriptor& newDesc = target->GetFieldDesc(newField);
        // The conversions work in place and look for a zero to end the text, so remains of a
        // longer earlier value must not stay behind.
        std::fill(value.begin(), value.end(), 0);
        // GetFieldData answers true for NULL, which is carried over without conversion.
        if (GetFieldData(field, from, value)) {
          target->SetFieldData(newField, to, nullptr, 0);
          continue;
        }
        bool converted = true;
        if (oldDesc.IsBlob() || newDesc.IsBlob()) {
          converted = oldDesc.IsBlob() && newDesc.IsBlob();
          if (converted) CopyBlobValue(*this, field, from, *target, newField, to);
        } else if (IsWide(oldDesc) != IsWide(newDesc)) {
          converted = ConvertWideValue(oldDesc, newDesc, value);
          if (converted) {
            target->SetFieldData(newField, to, value.data(), newDesc.PhysicalSize, true);
          }
        } else if (oldDesc.FieldType == newDesc.FieldType &&
                   (oldDesc.FieldType == fldSTRING ||
                    (oldDesc.PhysicalSize == newDesc.PhysicalSize &&
                     oldDesc.PhysicalDecimals == newDesc.PhysicalDecimals))) {
          // Text is copied directly even between different sizes, whereas other types need the
          // same physical size and decimals; if not, they go through ConvertFieldValue.
          target->SetFieldData(newField, to, value.data(), oldDesc.PhysicalSize, true);
        } else {
          converted =
              ConvertFieldValue(oldDesc.FieldType, oldDesc.PhysicalSize, value.data(), value.size(),
                                newDesc.PhysicalDecimals, newDesc.PhysicalSize, newDesc.FieldType);
          if (converted) {
            target->SetFieldData(newField, to, value.data(), newDesc.PhysicalSize, true);
          }
        }
        if (!converted) {
          // The field becomes NULL first, so that if the handler chooses to go on, the record is
          // kept without this one value.
          target->SetFieldData(newField, to, nullptr, 0);
          stopped = !problems.Report(AlterProblemConvert, oldDesc.Name,
                                     [&] { Raise(TOLVAN_INVALIDFLDTYPE, oldDesc.Name); });
        }
      }
      if (!stopped) {
        // The record keeps its ID through the rebuild.
        target->SetBufferRecordID(to, GetBufferRecordID(from));
        try {
          target->AppendRecord(to, false, false, true, false, true);
        } catch (const ETOLVANEngineError& e) {
          // The handler gets the index name for a key violation and the field name for a broken
          // constraint; any other error is reported with empty text. Going on means that this
          // record is left out of the new table.
          const uint16_t code = e.ErrorCode();
          uint8_t problem = AlterProblemOther;
          std::string text;
          if (code == TOLVAN_KEYVIOL) {
            problem = AlterProblemKey;
            text = e.Context().Index;
          } else if (code == TOLVAN_MINVALERR || code == TOLVAN_MAXVALERR ||
                     code == TOLVAN_REQDERR) {
            problem = AlterProblemConstraint;
            text = e.Context().Field;
          }
          // The bare throw works inside the lambda because Report calls it while this catch block
          // is still active, so the original error goes on unchanged.
          stopped = !problems.Report(problem, text, [] { throw; });
        }
      }
      target->FreeAllBlobs(true, true);
      progress.Report(GetPhysicalRecordNumber(), slots);
    }
    // The counter is only ever raised, since the appended records may already have taken it
    // further. The clamp to 0 keeps a negative value from becoming a huge unsigned one.
    if (target->GetLastAutoIncValue() <
        static_cast<uint32_t>(std::max(definition.LastAutoInc, 0))) {
      target->SetLastAutoIncValue(static_cast<uint32_t>(definition.LastAutoInc));
    }
    // As records keep their IDs, the counter must come along too, or later records could be given
    // IDs already in use.
    target->SetNextRecordIDValue(GetNextRecordIDValue());
    // A change made to the table after its records were read abandons the
    // swap instead of being lost.
    swap.SetExpectedChangeCount(Table_->GetDataChangeCount());
    // Both cursors are closed before the swap, which replaces the files behind them; the change
    // count above had to be read while the table was still open.
    target->FlushBuffers(true, false, true, true, true);
    target->Close();
    target.reset();
    Close();
    PhysicalOrder = physicalOrder;
    // Stopped by the handler: only the work table is deleted, and the original has not been
    // altered.
    if (stopped) {
      database.DeleteTable(work);
    } else {
      // The old table stays whole until the swap note is in place.
      swap.AddTableFiles(database, work);
      swap.Run(noBackup || database.IsInMemory());
    }
    database.ForgetClosedTable(work);
    progress.Finish();
  } catch (...) {
    // The work table's cursor goes first, so that the table is no longer held open when it is
    // deleted below.
    target.reset();
    try {
      Close();
    } catch (const ETOLVANEngineError&) {
    }
    PhysicalOrder = physicalOrder;
    if (created) {
      try {
        // After a committed swap the work files are the new table's content and must be left
        // alone; before that they are leftovers to delete.
        if (!swap.Committed() && database.TableExists(work, true)) database.DeleteTable(work);
      } catch (const ETOLVANEngineError&) {
      }
      database.ForgetClosedTable(work);
    }
    if (addPassword) session.RemovePassword(definition.Password);
    throw;
  }
  if (addPassword) session.RemovePassword(definition.Password);
}

}  // namespace tolvan
