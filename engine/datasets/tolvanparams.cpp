/*
 * Holds a statement's parameters by name and lets items that repeat a name share one value. Ref()
 * leads from an item to the first one of its name, and setters write type and value there, so
 * setting one occurrence sets them all. FindRef does the search and notes the collection's change
 * stamp beside its result; renaming an item calls Changed, so references are looked up afresh.
 * Values arrive through TakeValue, which keeps the value, its NULL and bound flags and the cached
 * text size in step.
 */
#include "engine/datasets/tolvanparams.h"

#include "engine/base/locales.h"
#include "engine/datasets/component.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/field.h"
#include "engine/datasets/stream.h"
#include "engine/datasets/stringlist.h"

namespace tolvan {

namespace {

// Used when a value arrives before a type was chosen. Currency becomes ftBCD and a date becomes
// ftDateTime; kinds not listed, such as bytes, leave the type unknown.
TFieldType TypeOfVariant(TVarType type) {
  switch (type) {
    case TVarType::Smallint: return ftSmallint;
    case TVarType::Integer: return ftInteger;
    case TVarType::Double: return ftFloat;
    case TVarType::Currency: return ftBCD;
    case TVarType::Date: return ftDateTime;
    case TVarType::String: return ftString;
    case TVarType::Boolean: return ftBoolean;
    case TVarType::Word: return ftWord;
    case TVarType::Int64: return ftLargeint;
    default: return ftUnknown;
  }
}

}  // namespace

// ---------------------------------------------------------------- TTOLVANParam

TTOLVANParam::TTOLVANParam(TCollection* collection) : TCollectionItem(collection) {}

TTOLVANParams* TTOLVANParam::Params() const { return static_cast<TTOLVANParams*>(Collection()); }

// Looks for the first item of the same name, ignoring letter case: among A, b and a, the third
// refers to the first. An item without a name or a collection stands for itself, and that answer
// is not cached.
const TTOLVANParam& TTOLVANParam::FindRef() const {
  if (Name_.empty() || Collection() == nullptr) return *this;
  const TCollection& c = *Collection();
  RefCache_ = this;
  for (int i = 0; i < c.Count(); ++i) {
    const auto* item = static_cast<const TTOLVANParam*>(c.Item(i));
    // Reaching itself means that no earlier item has the name, so a reference never points to a
    // later item.
    if (item == this) break;
    if (AnsiSameText(item->Name_, Name_)) {
      RefCache_ = item;
      break;
    }
  }
  RefStamp_ = c.ChangeStamp();
  return *RefCache_;
}

void TTOLVANParam::SetName(std::string_view name) {
  // The comparison is exact, so a change of letter case alone is still stored.
  if (name == Name_) return;
  Name_ = std::string(name);
  Changed(false);  // every item's reference is found again
}

// Setting a type drops the value, even when the type stays the same, so set the type first and the
// value after it. The bound flag is left alone.
void TTOLVANParam::SetDataType(TFieldType type) {
  TTOLVANParam& ref = Ref();
  ref.DataType_ = type;
  ref.Clear();
}

bool TTOLVANParam::IsNull() const { return Ref().HasNoValue(); }

// The argument is copied before anything is overwritten, so passing the parameter's own value
// works.
void TTOLVANParam::SetValue(const TVariant& value) { Ref().TakeValue(TVariant(value)); }

// Writes this item's own fields, so callers pass through Ref() first. The flags and the type are
// read from the value before the move empties it. A type chosen earlier is kept; an unknown one is
// taken from the value.
void TTOLVANParam::TakeValue(TVariant&& value) {
  Bound_ = !value.IsEmpty();
  Null_ = value.IsClear();
  if (DataType_ == ftUnknown) DataType_ = TypeOfVariant(value.Type());
  Value_ = std::move(value);
  TextSize_ = -1;
}

// Drops the value but keeps the type and the bound flag.
void TTOLVANParam::Clear() {
  TTOLVANParam& ref = Ref();
  ref.Null_ = true;
  ref.Value_ = TVariant();
  ref.TextSize_ = -1;
}

// The type is set on the referenced item, so that every occurrence of the
// name sends the type the caller chose.
void TTOLVANParam::SetTyped(TFieldType type, TVariant value) {
  TTOLVANParam& ref = Ref();
  ref.DataType_ = type;
  ref.TakeValue(std::move(value));
}

void TTOLVANParam::SetText(TFieldType type, std::string_view text) {
  TTOLVANParam& ref = Ref();
  ref.DataType_ = type;
  ref.TakeValue(TVariant(text));
  // Must follow TakeValue, which resets the size to -1, the mark for not yet known.
  ref.TextSize_ = static_cast<int64_t>(text.size());
}

// Converting the value to text can be costly, so the length is kept until the value changes.
size_t TTOLVANParam::TextSize() const {
  if (TextSize_ < 0) TextSize_ = static_cast<int64_t>(Value_.AsString().size());
  return static_cast<size_t>(TextSize_);
}

bool TTOLVANParam::AsBoolean() const { return IsNull() ? false : Value().AsBoolean(); }
double TTOLVANParam::AsFloat() const { return IsNull() ? 0 : Value().AsDouble(); }
Currency TTOLVANParam::AsCurrency() const { return IsNull() ? Currency() : Value().AsCurrency(); }
int32_t TTOLVANParam::AsInteger() const { return IsNull() ? 0 : Value().AsInteger(); }
int64_t TTOLVANParam::AsLargeInt() const { return IsNull() ? 0 : Value().AsInt64(); }
double TTOLVANParam::AsDateTime() const { return IsNull() ? 0 : Value().AsDate(); }

std::string TTOLVANParam::AsString() const {
  if (IsNull()) return {};
  // The parameter's type decides this, not the kind of value held.
  if (DataType() == ftBoolean) return Value().AsBoolean() ? "True" : "False";
  return Value().AsString();
}

void TTOLVANParam::Assign(const TCollectionItem& source) {
  const auto* param = dynamic_cast<const TTOLVANParam*>(&source);
  if (param == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  // A later item of a name used twice holds no data of its own: the values
  // come from the item that holds them. Name last: until then this item
  // writes into itself.
  const TTOLVANParam& from = param->Ref();
  SetDataType(from.DataType_);
  if (from.Null_ || from.Value_.IsClear())
    Clear();
  else
    SetValue(from.Value_);
  // Comes after the value, because storing one sets this flag.
  Bound_ = from.Bound_;
  SetName(param->Name_);
}

void TTOLVANParam::Assign(const TStrings& lines) { SetAsMemo(lines.Text()); }

void TTOLVANParam::Assign(IStreamPersist& object) {
  TMemoryStream stream;
  object.SaveToStream(stream);
  // Loading rewinds the stream first, so the position left by the save does not matter.
  LoadFromStream(stream, ftGraphic);
}

void TTOLVANParam::AssignTo(TField& field) const { field.SetValue(Value()); }

void TTOLVANParam::AssignField(const TField& field) {
  AssignFieldValue(field, field.Value());
  SetName(field.FieldName());
}

void TTOLVANParam::AssignFieldValue(const TField& field, const TVariant& value) {
  TFieldType type = field.DataType();
  // A memo field longer than the string limit is typed ftString; if its text really exceeds the
  // limit, EngineKind still sends it as a memo BLOB.
  if (type == ftMemo && field.Size() > static_cast<int>(MaxParamStringLength)) type = ftString;
  SetDataType(type);
  if (value.IsClear())
    Clear();
  else
    SetValue(value);
  // A field's NULL counts as bound too, which Clear alone would not bring about.
  SetBound(true);
}

void TTOLVANParam::LoadFromStream(TStream& stream, TFieldType blobType) {
  stream.SetPosition(0);
  const int64_t size = stream.Size();
  std::string bytes(static_cast<size_t>(size), '\0');
  // An empty stream skips the read and stores an empty text.
  if (size > 0) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(size));
  SetTyped(blobType, TVariant(std::move(bytes)));
}

void TTOLVANParam::SaveToStream(TStream& stream) const {
  const std::string bytes = AsString();
  // Checked before the stream is touched and before the size is cut to 32 bits.
  if (bytes.size() > static_cast<size_t>(TStream::kMaxPosition))
    DatabaseError(dbmsg::InvalidSeek, Params() ? Params()->Owner() : nullptr);
  stream.SetPosition(0);
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string TTOLVANParam::DisplayName() const {
  return Name_.empty() ? TCollectionItem::DisplayName() : Name_;
}

// Does not return: DataSize and SetData count on the exception to leave their switch. The owner is
// passed on when the item has a collection.
void TTOLVANParam::TypeError(std::string_view format) const {
  DatabaseErrorFmt(format, {Name_}, Params() ? Params()->Owner() : nullptr);
}

bool TTOLVANParam::IsEqual(const TTOLVANParam& other) const {
  const TVariant& a = Value();
  const TVariant& b = other.Value();
  // Kinds are compared first, so an integer 1 and a double 1 are different. Names must match in
  // letter case too, unlike in FindParam.
  if (a.Type() != b.Type()) return false;
  if (!a.IsEmpty() && !(a == b)) return false;
  return Name_ == other.Name_ && DataType() == other.DataType() && IsNull() == other.IsNull() &&
         Bound() == other.Bound();
}

// --------------------------------------------------------------- TTOLVANParams

std::unique_ptr<TCollectionItem> TTOLVANParams::NewItem() {
  return std::make_unique<TTOLVANParam>(this);
}

// Returns the item that holds the data, so Items(1) is the first item when both have the same
// name. Item gives the entry at that position itself.
TTOLVANParam* TTOLVANParams::Items(int index) const {
  return &static_cast<TTOLVANParam*>(Item(index))->Ref();
}

// The first match is also the item that holds the name's data. Returns null when there is none,
// where ParamByName raises an error.
TTOLVANParam* TTOLVANParams::FindParam(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    auto* item = static_cast<TTOLVANParam*>(Item(i));
    if (AnsiSameText(item->Name(), name)) return item;
  }
  return nullptr;
}

TTOLVANParam* TTOLVANParams::ParamByName(std::string_view name) const {
  TTOLVANParam* param = FindParam(name);
  if (param == nullptr) DatabaseErrorFmt(parammsg::ParamNotFound, {name}, Owner());
  return param;
}

// Matches by name, not by position. Parameters found on one side alone are skipped, and a match
// also takes over the source's spelling of the name.
void TTOLVANParams::AssignValues(const TTOLVANParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    const auto* item = static_cast<const TTOLVANParam*>(source.Item(i));
    if (TTOLVANParam* mine = FindParam(item->Name())) mine->Assign(*item);
  }
}

// Position matters: the same parameters in another order are not equal.
bool TTOLVANParams::IsEqual(const TTOLVANParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (!static_cast<const TTOLVANParam*>(Item(i))->IsEqual(
            *static_cast<const TTOLVANParam*>(other.Item(i))))
      return false;
  return true;
}

}  // namespace tolvan
