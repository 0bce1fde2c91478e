// Creating a table's files from the table component's field and index
// definitions. Every definition is checked against the descriptor limits
// before anything is written, so a refused definition leaves no file behind
// and is never cut into another one.
#include "engine/base/charset.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/field.h"
#include "engine/datasets/fielddefs.h"
#include "engine/datasets/tolvantable.h"

namespace tolvan {

namespace {

// The index slots a creation may fill (slot 31 is the text index).
constexpr size_t MaxIndexDefs = TextIndexSlot;

// The limit counts bytes and is inclusive: a name of 60 passes and one of 61 is refused. The error
// names the table and puts the refused name in either the index or the field part of its context,
// so one check serves both kinds of definition.
void CheckName(const std::string& name, uint16_t code, const std::string& table, bool isIndex) {
  if (name.size() <= MaxDefinitionNameLength) return;
  TErrorContext context;
  context.Table = table;
  (isIndex ? context.Index : context.Field) = name;
  throw ETOLVANEngineError(code, context);
}

// An over-long value text raises a data-access error with a message, not an engine error with a
// code, so callers that look for a code won't find one here.
void CheckValueText(const std::string& text, const std::string& field, const TComponent* owner) {
  if (text.size() > MaxDefinitionValueLength)
    DatabaseErrorFmt("Value text of field '%s' is longer than 100 characters", {field}, owner);
}

[[noreturn]] void RaiseLimit(uint16_t code, const std::string& table) {
  TErrorContext context;
  context.Table = table;
  throw ETOLVANEngineError(code, context);
}

}  // namespace

// Turns the component's definitions into the descriptors the cursor writes. Fields come first,
// because index definitions are resolved against the finished field list. No file is touched here,
// but the component itself is: its fields are renumbered and its primary index may move to the
// front, and both changes stay when a later check refuses the definition.
TTableDefinition TTOLVANTable::BuildDefinition(const std::string& password,
                                               const std::string& description) {
  if (FieldDefs_->Count() > static_cast<int>(MaxTableFieldDefs))
    RaiseLimit(TOLVAN_FLDLIMIT, TableName_);
  if (password.size() > MaxTablePasswordLength) RaiseLimit(TOLVAN_INVALIDPASSWORD, TableName_);

  TTableDefinition definition;
  // An over-long password has been refused above, because a cut one would be a different password;
  // a description is merely cut.
  definition.Password = password;
  definition.Description = description.substr(0, MaxTableDescriptionLength);

  // Fields numbered by position; a GUID is always 38 characters.
  for (int i = 0; i < FieldDefs_->Count(); ++i) {
    TTOLVANFieldDef* def = FieldDefs_->Items(i);
    CheckName(def->Name(), TOLVAN_INVALIDFIELDNAME, TableName_, false);
    CheckValueText(def->DefaultValue(), def->Name(), this);
    CheckValueText(def->MinValue(), def->Name(), this);
    CheckValueText(def->MaxValue(), def->Name(), this);
    // The number follows the position and replaces whatever number the definition brought along.
    // Index descriptors and the text index refer to fields by these numbers, which start at 1.
    def->SetFieldNo(i + 1);
    TFieldDescriptor desc = FieldDescriptorOf(*def);
    desc.Description = desc.Description.substr(0, MaxDefinitionValueLength);
    if (def->DataType() == ftGuid) desc.Size = 38;
    definition.Fields.push_back(std::move(desc));
  }

  // The one primary index goes first.
  for (int i = 1; i < IndexDefs_->Count(); ++i) {
    // The first primary index found behind position 0 is moved there. A further one then meets it:
    // with primaries at 1 and 2, the first goes to 0 and the second, still at 2, raises the error.
    if ((IndexDefs_->Items(i)->Options() & ixPrimary) == 0) continue;
    if ((IndexDefs_->Items(0)->Options() & ixPrimary) != 0)
      DatabaseError(tblmsg::OnePrimaryIndex, this);
    // The flag is up while the table changes its own definitions. The earlier value is put back
    // instead of plain false, so a flag raised further out stays up.
    const bool filling = FillingDefs_;
    FillingDefs_ = true;
    IndexDefs_->Move(i, 0);
    FillingDefs_ = filling;
  }
  const bool primaryFirst =
      IndexDefs_->Count() > 0 && (IndexDefs_->Items(0)->Options() & ixPrimary) != 0;
  // Slot 0 belongs to the primary index and stays reserved without one. Thirty secondary indexes
  // alone need 31 slots and fill 1 to 30; a thirty-first would need slot 31, the text index's, and
  // is refused.
  const size_t slots = static_cast<size_t>(IndexDefs_->Count()) + (primaryFirst ? 0 : 1);
  if (slots > MaxIndexDefs) RaiseLimit(TOLVAN_INDEXLIMIT, TableName_);
  size_t slot = primaryFirst ? 0 : 1;
  for (int i = 0; i < IndexDefs_->Count(); ++i, ++slot) {
    TTOLVANIndexDef* def = IndexDefs_->Items(i);
    CheckName(def->Name(), TOLVAN_INVALIDINDEXNAME, TableName_, true);
    if (SplitFieldNames(def->Fields()).size() > MaxIndexKeyFields)
      RaiseLimit(TOLVAN_INDEXLIMIT, TableName_);
    definition.Indexes[slot] = IndexDescriptorOf(*def, definition.Fields);
  }
  // Counts the secondary indexes alone: slot 0 is left out whether or not a primary index fills
  // it, so a table without indexes gets 1 - 1 = 0.
  definition.IndexCount = static_cast<uint8_t>(slots - 1);
  return definition;
}

// Works in three stages: find field definitions, build and check the whole definition including
// the text index, and only then take the database use and let a cursor write the files. New checks
// belong before the use is taken.
void TTOLVANTable::CreateTable(int locale, uint16_t userMajorVersion, uint16_t userMinorVersion,
                               bool encrypted, const std::string& password,
                               const std::string& description, int indexPageSize, int blobBlockSize,
                               int lastAutoIncValue, const std::string& textIndexFields,
                               const std::vector<std::string>* textIndexStopWords,
                               const std::string& textIndexSpaceChars,
                               const std::string& textIndexIncludeChars) {
  CheckInactive();
  if (TableName_.empty()) DatabaseError(tblmsg::MissingTableName, this);
  // Without field definitions they are taken from the data fields of the dataset, and if there are
  // none, from the inherited dataset's own definitions. Calculated and other non-data fields are
  // passed over.
  if (FieldDefs_->Count() == 0) {
    const bool filling = FillingDefs_;
    FillingDefs_ = true;
    try {
      for (int i = 0; i < FieldCount(); ++i) {
        TField* field = Fields().Fields(i);
        if (field->FieldKind() != fkData) continue;
        FieldDefs_->AddNumbered(field->FieldNo(), field->FieldName(), field->DataType(),
                                field->Size(), field->Required());
      }
      if (FieldDefs_->Count() == 0) {
        TFieldDefs& datasetDefs = TDataSet::FieldDefs();
        for (int i = 0; i < datasetDefs.Count(); ++i) {
          TFieldDef* def = datasetDefs.Items(i);
          FieldDefs_->AddNumbered(def->FieldNo(), def->Name(), def->DataType(), def->Size(),
                                  (def->Attributes() & faRequired) != 0);
        }
      }
    } catch (...) {
      FillingDefs_ = filling;
      throw;
    }
    FillingDefs_ = filling;
  }
  TTableDefinition definition = BuildDefinition(password, description);
  definition.LocaleID = static_cast<uint32_t>(locale);
  definition.UserMajorVersion = userMajorVersion;
  definition.UserMinorVersion = userMinorVersion;
  definition.Encrypted = encrypted;
  definition.IndexPageSize = static_cast<uint32_t>(indexPageSize);
  definition.BlobBlockSize = static_cast<uint32_t>(blobBlockSize);
  definition.LastAutoInc = lastAutoIncValue;

  // The text index has its fixed slot and is not part of IndexCount. It gets its name even when no
  // fields are given; its field count is then 0.
  TIndexDescriptor& text = definition.Indexes[TextIndexSlot];
  text.Name = TextIndexName;
  text.Compression = 3;
  const std::vector<std::string_view> textFields = SplitFieldNames(textIndexFields);
  if (textFields.size() > MaxIndexKeyFields) RaiseLimit(TOLVAN_INDEXLIMIT, TableName_);
  for (size_t i = 0; i < textFields.size(); ++i) {
    uint16_t number = 0;
    // The first field whose name matches without regard to case wins. Zero can mean "not found"
    // because field numbers start at 1.
    for (const TFieldDescriptor& field : definition.Fields)
      if (number == 0 && AnsiSameText(field.Name, textFields[i])) number = field.FieldNo;
    if (number == 0) DatabaseErrorFmt(dbmsg::FieldNotFound, {textFields[i]}, this);
    text.FieldNumbers[i] = number;
  }
  text.FieldCount = static_cast<uint8_t>(textFields.size());

  TTextIndexParams textParams;
  // A null pointer keeps the default stop words, while an empty list replaces them with none.
  if (textIndexStopWords != nullptr) textParams.StopWords = *textIndexStopWords;
  textParams.SpaceChars = CharsToCharSet(std::string_view(textIndexSpaceChars).substr(0, 255));
  textParams.IncludeChars = CharsToCharSet(std::string_view(textIndexIncludeChars).substr(0, 255));

  // Declared before the cursor, so the cursor is destroyed first and the use is given back after
  // it, also when the creation throws.
  const TUseScope use(*this, duTableOp);
  const std::unique_ptr<TDataCursor> cursor = NewCursor(true, false);
  cursor->CreateTable(std::move(definition), textParams, false);
}

}  // namespace tolvan
