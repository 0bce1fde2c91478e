/*
 * Keeps the field and index definitions of a table and converts them between engine descriptors,
 * these definitions and the dataset's base definitions. An open table's fields go through
 * GetFieldDefValues and ApplyFieldDefValues, its indexes through IndexDefFromDescriptor;
 * FieldDescriptorOf and IndexDescriptorOf lead the other way when a table is created, the index
 * step needing the field descriptors to turn names into numbers. Setters affect one another, so
 * order matters: the type goes before the size, and key fields go before descending fields, which
 * go before options. Changes to several members are wrapped in InUpdate so that the collection
 * sees them as one.
 */
#include "engine/datasets/tolvanfielddefs.h"

#include <algorithm>

#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/datasets/dataset.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/fielddefs.h"
#include "engine/datasets/fieldtypemap.h"

namespace tolvan {

// The names are views into `text`, so the caller's text must outlive the result. For "A;;B" the
// loop takes A, leaves ";B", skips the empty entry, then takes B. Blanks are not trimmed and
// remain part of a name.
std::vector<std::string_view> SplitFieldNames(std::string_view text) {
  std::vector<std::string_view> names;
  while (!text.empty()) {
    const size_t end = text.find(';');
    std::string_view name = text.substr(0, end);
    if (!name.empty()) names.push_back(name);
    // After the last name there is no separator; going on would compute npos + 1, which wraps to
    // 0, remove nothing and loop forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return names;
}

namespace {

// Compares whole entries without regard to case, so "Name" is found in "ID;NAME" but not in
// "ID;LastName".
bool ListsField(std::string_view list, std::string_view name) {
  for (std::string_view entry : SplitFieldNames(list))
    if (AnsiSameText(entry, name)) return true;
  return false;
}

// The text and byte types share the subtypes of fixed, wide and GUID text.
TFieldType TextType(uint8_t subType, TFieldType plain) {
  // The subtype wins over the plain type: a byte field of subtype fldstGUID becomes ftGuid, and
  // `plain` is used only when none of the three subtypes applies.
  switch (subType) {
    case fldstCHAR: return ftFixedChar;
    case fldstWIDECHAR: return ftWideString;
    case fldstGUID: return ftGuid;
    default: return plain;
  }
}

}  // namespace

// For ftBCD the size is the number of decimals, not a length; the descriptor functions below move
// it to and from Decimals.
int DefaultFieldDefSize(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString: return 20;
    case ftBCD: return 4;
    case ftBytes:
    case ftVarBytes: return 16;
    case ftArray: return 10;
    case ftGuid: return 38;
    default: return 0;
  }
}

// ---- TTOLVANFieldDef ----

TComponent* TTOLVANFieldDef::ErrorComponent() const {
  // The cast relies on field definitions living only in collections derived from TDefCollection.
  // Errors are reported against the dataset if there is one, otherwise against the collection's
  // owner, and against no component for a definition outside a collection.
  const auto* defs = static_cast<const TDefCollection*>(Collection());
  if (defs == nullptr) return nullptr;
  return defs->DataSet() != nullptr ? static_cast<TComponent*>(defs->DataSet()) : defs->Owner();
}

void TTOLVANFieldDef::SetAttributes(TFieldAttributes attributes) {
  Attributes_ = attributes;
  Changed(false);
}

void TTOLVANFieldDef::SetRequired(bool value) {
  SetAttributes(value ? (Attributes_ | faRequired) : (Attributes_ & ~unsigned{faRequired}));
}

// The size is overwritten even when the type stays the same: an ftString of size 50 set to
// ftString again has size 20. Callers therefore set the type first and the size after it.
void TTOLVANFieldDef::SetDataType(TFieldType type) {
  DataType_ = type;
  Size_ = DefaultFieldDefSize(type);
  Changed(false);
}

void TTOLVANFieldDef::SetSize(int size) {
  // Without a type there is no range to check against, so just negative sizes are refused. Both
  // checks raise before Size_ is touched.
  if (DataType_ != ftUnknown)
    CheckFieldSize(DataType_, size, ErrorComponent());
  else if (size < 0)
    DatabaseError(dbmsg::InvalidFieldSize, ErrorComponent());
  Size_ = size;
  Changed(false);
}

// Copies between two definitions of this class write the members directly, because SetDataType
// would replace the size and SetSize could refuse it; one Changed at the end covers them all.
void TTOLVANFieldDef::Assign(const TCollectionItem& source) {
  if (const auto* own = dynamic_cast<const TTOLVANFieldDef*>(&source)) {
    InUpdate(Collection(), [&] {
      FieldNo_ = own->FieldNo_;
      SetName(own->Name());
      DataType_ = own->DataType_;
      Size_ = own->Size_;
      Attributes_ = own->Attributes_;
      DefaultValue_ = own->DefaultValue_;
      MinValue_ = own->MinValue_;
      MaxValue_ = own->MaxValue_;
      Description_ = own->Description_;
      CharCase_ = own->CharCase_;
      Compression_ = own->Compression_;
      Changed(false);
    });
    return;
  }
  // A base definition supplies only the members set here; this definition's default, minimum and
  // maximum texts, description, character case and compression keep their values.
  if (const auto* def = dynamic_cast<const TFieldDef*>(&source)) {
    InUpdate(Collection(), [&] {
      FieldNo_ = def->FieldNo();
      SetName(def->Name());
      DataType_ = def->DataType();
      Size_ = def->Size();
      Attributes_ = def->Attributes();
      Changed(false);
    });
    return;
  }
  TNamedItem::Assign(source);
}

// The reverse of the base-definition branch of Assign. The value texts, description, character
// case and compression are not passed on, so a round trip through a TFieldDef does not carry them.
void TTOLVANFieldDef::AssignTo(TFieldDef& dest) const {
  InUpdate(dest.Collection(), [&] {
    dest.SetFieldNo(FieldNo_);
    dest.SetName(Name());
    dest.SetDataType(DataType_);
    dest.SetSize(Size_);
    dest.SetPrecision(0);
    dest.SetAttributes(Attributes_);
    dest.SetInternalCalcField(false);
    if (dest.HasChildDefs()) dest.ChildDefs().Clear();
  });
}

// ---- TTOLVANFieldDefs ----

TTOLVANFieldDef* TTOLVANFieldDefs::Add(std::string_view name, TFieldType type, int size,
                                       bool required, std::string_view defaultValue,
                                       std::string_view minValue, std::string_view maxValue,
                                       std::string_view description, TFieldCharCase charCase,
                                       uint8_t compression) {
  return AddNumbered(0, name, type, size, required, defaultValue, minValue, maxValue, description,
                     charCase, compression);
}

TTOLVANFieldDef* TTOLVANFieldDefs::AddNumbered(int fieldNo, std::string_view name, TFieldType type,
                                               int size, bool required,
                                               std::string_view defaultValue,
                                               std::string_view minValue, std::string_view maxValue,
                                               std::string_view description,
                                               TFieldCharCase charCase, uint8_t compression) {
  // Checked before the item is created, so an empty name leaves the collection unchanged.
  if (name.empty()) DatabaseError(dbmsg::FieldNameMissing, DataSet());
  return AddFilled(
      *this, [this] { return AddFieldDef(); },
      [&](TTOLVANFieldDef& def) {
        def.SetFieldNo(fieldNo);
        def.SetName(name);
        // The type must come before the size: for ftString with size 50, SetDataType stores 20 and
        // SetSize then replaces it with 50. In the opposite order the requested size would be
        // lost, and it would not be checked for the type.
        def.SetDataType(type);
        def.SetSize(size);
        def.SetRequired(required);
        def.SetDefaultValue(defaultValue);
        def.SetMinValue(minValue);
        def.SetMaxValue(maxValue);
        def.SetDescription(description);
        def.SetCharCase(charCase);
        def.SetCompression(compression);
      });
}

// Turns the base lookup's null into an error, so callers can use the returned pointer without
// testing it.
TTOLVANFieldDef* TTOLVANFieldDefs::Find(std::string_view name) const {
  auto* def = static_cast<TTOLVANFieldDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseErrorFmt(dbmsg::FieldNotFound, {name}, DataSet());
  return def;
}

void TTOLVANFieldDefs::Update() {
  if (DataSet() == nullptr) return;
  TFieldDefs& defs = DataSet()->FieldDefs();
  // The dataset's definitions take over this collection's state first, so a collection marked as
  // not updated passes that on before their Update runs. Only the flag travels in either
  // direction; no items are copied here.
  defs.SetUpdated(Updated());
  defs.Update();
  SetUpdated(defs.Updated());
}

std::unique_ptr<TCollectionItem> TTOLVANFieldDefs::NewItem() {
  return std::make_unique<TTOLVANFieldDef>(this);
}

// ---- TTOLVANIndexDef ----

std::string TTOLVANIndexDef::DisplayName() const {
  if (Name().empty() && (Options_ & ixPrimary) != 0) return "<Primary>";
  return Name();
}

const std::string& TTOLVANIndexDef::Fields() const {
  // The method returns a reference, so the empty text has to outlive the call.
  static const std::string none;
  return (Options_ & ixExpression) != 0 ? none : Fields_;
}

void TTOLVANIndexDef::SetFields(std::string_view fields) {
  // Equal text alone is no reason to stop: an expression index may still hold the same text in
  // Fields_ while Fields() reads as empty, and the call must then clear ixExpression to make it
  // visible.
  if (fields == Fields_ && (Options_ & ixExpression) == 0) return;
  Options_ &= ~unsigned{ixExpression};
  Fields_ = std::string(fields);
  Changed(false);
}

// Adds ixDescending but does not take it away. Setting "B" and then an empty text leaves the
// option on with no names, which IndexDescriptorOf reads as every key field descending.
void TTOLVANIndexDef::SetDescFields(std::string_view fields) {
  DescFields_ = std::string(fields);
  if (!DescFields_.empty()) Options_ |= ixDescending;
  Changed(false);
}

// Replaces all options, including an ixDescending that SetDescFields added. The key fields must
// already be set for the fill-in to work: after SetFields("A;B"), ixDescending alone makes
// DescFields "A;B". Fields() already goes by the new options, so an expression index fills in
// nothing.
void TTOLVANIndexDef::SetOptions(TIndexOptions options) {
  Options_ = options;
  if ((Options_ & ixDescending) != 0 && DescFields_.empty()) DescFields_ = Fields();
  Changed(false);
}

void TTOLVANIndexDef::Assign(const TCollectionItem& source) {
  const auto* own = dynamic_cast<const TTOLVANIndexDef*>(&source);
  const auto* def = dynamic_cast<const TIndexDef*>(&source);
  if (own == nullptr && def == nullptr) return TNamedItem::Assign(source);
  InUpdate(Collection(), [&] {
    if (own != nullptr) {
      SetName(own->Name());
      // Takes the stored text rather than Fields(), so a text hidden by ixExpression is copied
      // too. Writing members directly also keeps the setters from altering the options.
      Fields_ = own->Fields_;
      DescFields_ = own->DescFields_;
      Options_ = own->Options_;
      Compression_ = own->Compression_;
    } else {
      SetName(def->Name());
      Fields_ = def->Fields();
      DescFields_ = def->DescFields();
      Options_ = def->Options();
      Compression_ = icNone;
    }
    Changed(false);
  });
}

void TTOLVANIndexDef::AssignTo(TIndexDef& dest) const {
  InUpdate(dest.Collection(), [&] {
    dest.SetName(Name());
    // Uses Fields(), so an expression index hands over an empty field list.
    dest.SetFields(Fields());
    dest.SetDescFields(DescFields_);
    dest.SetOptions(Options_);
  });
}

// ---- TTOLVANIndexDefs ----

TTOLVANIndexDef* TTOLVANIndexDefs::Add(std::string_view name, std::string_view fields,
                                       TIndexOptions options, std::string_view descFields,
                                       TIndexCompression compression) {
  if (TDefCollection::IndexOf(name) >= 0)
    DatabaseErrorFmt(dbmsg::DuplicateIndexName, {name}, DataSet());
  return AddFilled(
      *this, [this] { return AddIndexDef(); },
      [&](TTOLVANIndexDef& def) {
        def.SetName(name);
        def.SetFields(fields);
        def.SetDescFields(descFields);
        // SetOptions replaces the whole set, so the ixDescending that SetDescFields may just have
        // added is merged back in. With fields "A;B", ixUnique and descending "B", the index ends
        // up unique and descending with only B in DescFields.
        def.SetOptions(options | (def.Options() & ixDescending));
        def.SetCompression(compression);
      });
}

TTOLVANIndexDef* TTOLVANIndexDefs::Find(std::string_view name) const {
  auto* def = static_cast<TTOLVANIndexDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseErrorFmt(dbmsg::IndexNotFound, {name}, DataSet());
  return def;
}

TTOLVANIndexDef* TTOLVANIndexDefs::GetIndexForFields(std::string_view fields,
                                                     bool caseInsensitive) {
  // The search runs over the refreshed definitions, so indexes the dataset reports only now are
  // considered as well.
  Update();
  const int position = IndexForFieldsPosition(
      Count(),
      [this](int i) {
        // The view points at text held by the item, or at the static empty text for an expression
        // index, so it stays valid after the lambda returns.
        return std::pair<std::string_view, TIndexOptions>(Items(i)->Fields(), Items(i)->Options());
      },
      fields, caseInsensitive);
  return position >= 0 ? Items(position) : nullptr;
}

// The raising form of GetIndexForFields, for callers that cannot go on without an index.
TTOLVANIndexDef* TTOLVANIndexDefs::FindIndexForFields(std::string_view fields) {
  TTOLVANIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt(dbmsg::NoIndexForFields, {fields}, DataSet());
  return def;
}

void TTOLVANIndexDefs::Update() {
  if (DataSet() == nullptr) return;
  UpdateDefs([this] { DataSet()->UpdateIndexDefs(); });
}

std::unique_ptr<TCollectionItem> TTOLVANIndexDefs::NewItem() {
  return std::make_unique<TTOLVANIndexDef>(this);
}

// ---- Engine descriptors ----

TTOLVANFieldDefValues GetFieldDefValues(const TFieldDescriptor& desc) {
  TTOLVANFieldDefValues v;
  v.FieldNo = desc.FieldNo;
  v.Name = desc.Name;
  v.Required = desc.Required != 0;
  v.DefaultValue = desc.DefaultValue;
  v.MinValue = desc.MinValue;
  v.MaxValue = desc.MaxValue;
  v.Description = desc.Description;
  // Values beyond the enumeration fall back to fcNoChange: 2 becomes fcUpperCase, 3 becomes
  // fcNoChange.
  v.CharCase =
      desc.CharCase <= fcUpperCase ? static_cast<TFieldCharCase>(desc.CharCase) : fcNoChange;
  v.Compression = desc.CompressionLevel;
  // Cases that set no size leave the 0 that the structure starts with. Several engine types can
  // share one platform type, such as 6 and 13 for ftInteger, so the original engine type cannot be
  // recovered from the result.
  switch (desc.FieldType) {
    case 1:
      v.DataType = TextType(desc.SubType, ftString);
      v.Size = desc.Size;
      break;
    case 2: v.DataType = ftDate; break;
    case 3:
      switch (desc.SubType) {
        case 22:
        case 24:
        case 33: v.DataType = ftMemo; break;
        case 26: v.DataType = ftGraphic; break;
        default: v.DataType = ftBlob;
      }
      break;
    case 4: v.DataType = ftBoolean; break;
    case 5: v.DataType = ftSmallint; break;
    case 6: v.DataType = desc.SubType == fldstAUTOINC ? ftAutoInc : ftInteger; break;
    case 7: v.DataType = desc.SubType == fldstMONEY ? ftCurrency : ftFloat; break;
    case 8:
      v.DataType = ftBCD;
      // The scale is carried as the size: a field with 2 decimals gets size 2, and
      // FieldDescriptorOf puts it back into Decimals.
      v.Size = desc.Decimals;
      break;
    case 9:
      v.DataType = TextType(desc.SubType, ftBytes);
      v.Size = desc.Size;
      break;
    case 10: v.DataType = ftTime; break;
    case 11: v.DataType = ftDateTime; break;
    case 12: v.DataType = ftWord; break;
    case 13: v.DataType = ftInteger; break;
    case 15:
      v.DataType = TextType(desc.SubType, ftVarBytes);
      v.Size = desc.Size;
      break;
    case 18:
    case 19: v.DataType = ftLargeint; break;
    case 20: v.DataType = ftADT; break;
    case 21: v.DataType = ftArray; break;
    case 22: v.DataType = ftReference; break;
    case 23: v.DataType = ftDataSet; break;
    // Callers have to test for ftUnknown before applying the values, since such a field is to get
    // no definition.
    default: v.DataType = ftUnknown;
  }
  return v;
}

void ApplyFieldDefValues(const TTOLVANFieldDefValues& values, TTOLVANFieldDef& def) {
  InUpdate(def.Collection(), [&] {
    def.SetFieldNo(values.FieldNo);
    def.SetName(values.Name);
    // Setting the type stores its default size, which the next call replaces: a BCD field with 2
    // decimals goes from 4 to 2. SetSize checks against the type just set and may raise, leaving
    // the later members unset.
    def.SetDataType(values.DataType);
    def.SetSize(values.Size);
    def.SetRequired(values.Required);
    def.SetDefaultValue(values.DefaultValue);
    def.SetMinValue(values.MinValue);
    def.SetMaxValue(values.MaxValue);
    def.SetDescription(values.Description);
    def.SetCharCase(values.CharCase);
    def.SetCompression(values.Compression);
  });
}

TFieldDescriptor FieldDescriptorOf(const TTOLVANFieldDef& def) {
  TFieldDescriptor desc;
  // The engine type depends on the platform type alone, so all ftInteger definitions get the same
  // engine type, whichever one they were read from.
  const TEngineFieldType engine = EngineFieldType(def.DataType());
  desc.FieldNo = static_cast<uint16_t>(def.FieldNo());
  desc.Name = def.Name();
  desc.FieldType = engine.Type;
  desc.SubType = engine.SubType;
  // Only these types carry their size into the descriptor; for the others Size and Decimals keep
  // the descriptor's initial values.
  switch (def.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftBytes:
    case ftVarBytes: desc.Size = static_cast<uint16_t>(def.Size()); break;
    case ftBCD: desc.Decimals = static_cast<uint8_t>(def.Size()); break;
    default: break;
  }
  desc.Required = def.Required() ? 1 : 0;
  desc.DefaultValue = def.DefaultValue();
  desc.MinValue = def.MinValue();
  desc.MaxValue = def.MaxValue();
  desc.Description = def.Description();
  desc.CharCase = def.CharCase();
  desc.CompressionLevel = def.Compression();
  return desc;
}

void IndexDefFromDescriptor(const TIndexDescriptor& desc,
                            const std::vector<TFieldDescriptor>& fields, bool primary,
                            TTOLVANIndexDef& def) {
  // The names are gathered completely before `def` is touched, so a key field that cannot be
  // resolved raises with the definition unchanged. A key of A and B with B descending gives names
  // "A;B" and descNames "B".
  std::string names;
  std::string descNames;
  // The count is capped at the limit that IndexDescriptorOf enforces when it fills the same
  // arrays, so a larger FieldCount does not lead the loop past it.
  const size_t count = std::min<size_t>(desc.FieldCount, MaxIndexKeyFields);
  for (size_t i = 0; i < count; ++i) {
    const TFieldDescriptor* field = FindKeyField(desc.FieldNumbers[i], fields);
    if (field == nullptr) DatabaseError(dbmsg::FieldIndexError);
    if (!names.empty()) names += ';';
    names += field->Name;
    if (desc.DescendingFields[i] != 0) {
      if (!descNames.empty()) descNames += ';';
      descNames += field->Name;
    }
  }
  TIndexOptions options = 0;
  if (primary) options |= ixPrimary;
  if (desc.Unique != 0) options |= ixUnique;
  if (desc.CaseInsensitive != 0) options |= ixCaseInsensitive;
  // A descriptor may be descending as a whole without marking single fields. Then descNames is
  // empty, and SetOptions below fills DescFields with all the key fields.
  if (desc.Descending != 0 || !descNames.empty()) options |= ixDescending;
  InUpdate(def.Collection(), [&] {
    def.SetName(desc.Name);
    // Fields, descending fields and options must be set in this order: SetFields clears
    // ixExpression, and SetOptions may copy the key fields into DescFields. `options` already
    // holds ixDescending when names descend, so replacing the set loses nothing.
    def.SetFields(names);
    def.SetDescFields(descNames);
    def.SetOptions(options);
    // A compression value above icFull is taken as icNone.
    def.SetCompression(desc.Compression <= icFull ? static_cast<TIndexCompression>(desc.Compression)
                                                  : icNone);
  });
}

TIndexDescriptor IndexDescriptorOf(const TTOLVANIndexDef& def,
                                   const std::vector<TFieldDescriptor>& fields) {
  TIndexDescriptor desc;
  desc.Name = def.Name();
  // An expression index has an empty Fields(), so its descriptor ends up with a field count of 0.
  const std::vector<std::string_view> names = SplitFieldNames(def.Fields());
  // Must come before the loop, which writes one array element per name.
  if (names.size() > MaxIndexKeyFields) DatabaseError(dbmsg::FieldIndexError);
  const bool allDescending = (def.Options() & ixDescending) != 0 && def.DescFields().empty();
  for (size_t i = 0; i < names.size(); ++i) {
    // System field names are tried first and so win over a table field of the same name. Zero
    // means not found throughout; among the table's fields the first match with a number other
    // than 0 is taken.
    uint16_t number = SystemFieldNumber(names[i]);
    if (number == 0) {
      for (const TFieldDescriptor& field : fields)
        if (number == 0 && AnsiSameText(field.Name, names[i])) number = field.FieldNo;
    }
    if (number == 0) DatabaseErrorFmt(dbmsg::FieldNotFound, {names[i]});
    desc.FieldNumbers[i] = number;
    // The condition covers both tests before the choice of 1 or 0. With fields "A;B;C" and
    // DescFields "b" the flags are 0, 1, 0; with allDescending they are all 1.
    desc.DescendingFields[i] = allDescending || ListsField(def.DescFields(), names[i]) ? 1 : 0;
  }
  // A descending name must name a field as the key's names do.
  for (std::string_view name : SplitFieldNames(def.DescFields())) {
    // The name is looked up among the table's fields, not among the key's: a descending name that
    // exists in the table but is not in the key passes and marks nothing.
    const bool known = SystemFieldNumber(name) != 0 ||
                       std::any_of(fields.begin(), fields.end(), [&](const TFieldDescriptor& f) {
                         return AnsiSameText(f.Name, name);
                       });
    if (!known) DatabaseErrorFmt(dbmsg::FieldNotFound, {name});
  }
  desc.FieldCount = static_cast<uint8_t>(names.size());
  // Set for the index as a whole as soon as ixDescending is on, even if only some key fields
  // descend; the flags per field tell which.
  desc.Descending = (def.Options() & ixDescending) != 0 ? 1 : 0;
  // A primary index is stored as unique, so a definition read back from this descriptor has
  // ixUnique even if only ixPrimary was set.
  desc.Unique = (def.Options() & (ixUnique | ixPrimary)) != 0 ? 1 : 0;
  desc.CaseInsensitive = (def.Options() & ixCaseInsensitive) != 0 ? 1 : 0;
  desc.Compression = def.Compression();
  return desc;
}

}  // namespace tolvan
