// Table-level operations of a cursor: creating its table and the field lists
// of result tables.
#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/localestringlist.h"
#include "engine/base/textwords.h"
#include "engine/storage/recordlayout.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tablecreate.h"

namespace tolvan {

// Creates a cursor's table and maintains the field list a cursor shows for a result. CreateTable
// first goes through the small checks, which raise an engine error, then makes the table and opens
// it briefly to set its text parameters. SetFieldDescriptors replaces Fields_ and derives the
// record length from the new list. SetFieldOrigins and SetFieldOrigin write into entries of that
// list, so they must run after it.
void TDataCursor::CheckExclusive() const {
  if (!Exclusive) Raise(TOLVAN_NEEDEXCLACCESS);
}

void TDataCursor::CheckWritable() const {
  if (ReadOnly) Raise(TOLVAN_OSEACCES);
}

void TDataCursor::CheckClosed() const {
  if (Opened_) Raise(TOLVAN_TABLEOPEN);
}

void TDataCursor::CommitBeforeDefinitionChange() {
  if (StatementCursor && !PhysicalOrder) return;
  // A temporary table (a query's result) never joins the database's
  // transaction: making or emptying it leaves the transaction running.
  if (Temporary) return;
  if (Database().InTransaction) Database().CommitActiveTransaction();
}

void TDataCursor::CreateTable(TTableDefinition definition, const TTextIndexParams& textParams,
                              bool overwrite) {
  try {
    CommitBeforeDefinitionChange();
    CheckExclusive();
    CheckWritable();
    if (IsRemote()) return RemoteCreateTable(definition, textParams, overwrite);
    Close();
    // Read now because the definition is moved away in the next call.
    const uint32_t locale = definition.LocaleID;
    CreateTableIn(Database(), TableName_, DisplayName_, std::move(definition), overwrite);
    // The engine's defaults for the table's locale, replaced by what is given.
    TTextIndexParams params;
    TLocaleStringList words(locale);
    GetDefaultTextIndexParams(words, params.SpaceChars, params.IncludeChars);
    for (size_t i = 0; i < words.Count(); ++i) params.StopWords.push_back(words.Strings(i));
    // Each of the three parts is replaced on its own and as a whole: giving only {"bin"} drops the
    // default stop words but keeps the default character sets. An empty part cannot ask for
    // "none".
    if (!textParams.StopWords.empty()) params.StopWords = textParams.StopWords;
    if (textParams.SpaceChars != TCharSet{}) params.SpaceChars = textParams.SpaceChars;
    if (textParams.IncludeChars != TCharSet{}) params.IncludeChars = textParams.IncludeChars;
    Open();
    TextParams_ = std::move(params);
    TextParamsLoaded_ = true;
    TextParamsChanged_ = true;
    Close();
  } catch (...) {
    // A second engine error from Close is swallowed so that the caller gets the first one, which
    // the bare throw passes on.
    try {
      Close();
    } catch (const ETOLVANEngineError&) {
    }
    throw;
  }
}

void TDataCursor::SetFieldDescriptors(std::vector<TFieldDescriptor> fields,
                                      std::vector<TExpTree> expressions) {
  if (fields.size() > MaxCursorFields) Raise(TOLVAN_OUTOFRANGE, std::to_string(fields.size()));
  const TDefinitionContext context{GetDatabaseName(), GetDisplayName()};
  // Both checks run while the old list is still in place, so a refusal here leaves Fields_ as it
  // was.
  ValidateFieldDescriptors(false, fields, true, context);
  FreeAllBlobs(true, true);
  Fields_.clear();
  HasComputed_ = false;
  // Stored fields keep the offset in their descriptor and add nothing to this length; only
  // computed fields extend it.
  uint32_t length = Table_ ? Table_->DataFile().GetRecordLength() : RecordHeaderSize;
  for (size_t i = 0; i < fields.size(); ++i) {
    TCursorField field;
    field.Desc = fields[i];
    // The expression list may be shorter than the field list or hold empty entries; a field with
    // an expression becomes computed whatever its descriptor said.
    if (i < expressions.size() && expressions[i]) {
      field.Expression = std::move(expressions[i]);
      field.Desc.Computed = 1;
    }
    if (field.Desc.Computed) {
      // Computed values live behind the record in the cursor's buffers.
      field.Desc.Offset = static_cast<uint16_t>(length);
      // One byte beyond the physical size is reserved: behind a 100-byte record, a 4-byte integer
      // gets offset 100 and the next computed field 105.
      length += field.Desc.PhysicalSize + 1u;
      if (length > MaxRecordLength) Raise(TOLVAN_OUTOFRANGE, field.Desc.Name);
      // A field marked computed without an expression gets room but does not set the flag.
      HasComputed_ = HasComputed_ || field.Expression != nullptr;
    }
    Fields_.push_back(std::move(field));
  }
  NoteComputedFields();
  RecordLength_ = static_cast<uint16_t>(length);
  NoteLayoutChange();
  // Must follow the new RecordLength_, since an open cursor's buffers have to fit it.
  if (Opened_) MakeRecordBuffers();
}

void TDataCursor::SetFieldOrigins() {
  for (TCursorField& field : Fields_) SetOrigin(field);
}

void TDataCursor::SetFieldOrigin(int32_t field, const TDataCursor* source, int32_t sourceField) {
  // Field numbers start at 1, so field 1 is Fields_[0] and 0 is refused.
  if (field < 1 || static_cast<size_t>(field) > Fields_.size()) {
    Raise(TOLVAN_OUTOFRANGE, std::to_string(field));
  }
  TCursorField& target = Fields_[static_cast<size_t>(field - 1)];
  // The number is looked up in the source's table, not in its Fields_. Without a source, a table
  // or a match, the origin texts are cleared.
  const TFieldDescriptor* shown = source && source->Table_
                                      ? source->Table_->DataFile().FindFieldByNumber(sourceField)
                                      : nullptr;
  if (shown) {
    source->SetOriginText(target, shown->Name);
  } else {
    target.Origin.clear();
    target.OriginDatabase.clear();
  }
}

}  // namespace tolvan
