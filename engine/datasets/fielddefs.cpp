/*
 * Holds the descriptions of a dataset's fields and indexes, and makes field objects from the field
 * descriptions. A collection's Update hands over to its dataset, which fills the items in; Add
 * instead makes an item and sets it up through its setters. Changes made by those setters, and by
 * Assign, are reported through Changed. Lookups by name raise an error when nothing matches, while
 * the search for an index by its fields can also answer with null or -1.
 */
#include "engine/datasets/fielddefs.h"

#include "engine/base/locales.h"
#include "engine/datasets/dataset.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/field.h"

namespace tolvan {

// Zero leaves before the switch, so it passes for types that have no size at all. Otherwise -1 and
// 513 both fail for ftString, 32 passes for ftBCD, and 4 fails for ftInteger, which falls to the
// default.
void CheckFieldSize(TFieldType type, int size, const TComponent* component) {
  if (size == 0) return;
  bool ok = false;
  switch (type) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString:
    case ftGuid: ok = size >= 1 && size <= 512; break;
    case ftBCD: ok = size >= 1 && size <= 32; break;
    default: ok = false;
  }
  if (!ok) DatabaseError(dbmsg::InvalidFieldSize, component);
}

// Defined here because the header only forward-declares TFieldDefs where TFieldDef is declared,
// and the unique_ptr needs the complete type to delete it.
TFieldDef::~TFieldDef() = default;

TFieldDefs* TFieldDef::FieldDefs() const { return static_cast<TFieldDefs*>(Collection()); }

// Precision is reset with the type, but Size_ stays and is not checked again, so set the type
// before the size.
void TFieldDef::SetDataType(TFieldType type) {
  DataType_ = type;
  Precision_ = 0;
  Changed(false);
}

void TFieldDef::SetSize(int size) {
  const TFieldDefs* defs = FieldDefs();
  // Checked before the store, so a refused size leaves the old one in place.
  CheckFieldSize(DataType_, size, defs != nullptr ? defs->Owner() : nullptr);
  Size_ = size;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes attributes) {
  Attributes_ = attributes;
  Changed(false);
}

void TFieldDef::SetRequired(bool value) {
  // Sets or clears the one bit and keeps the other attributes.
  SetAttributes(value ? (Attributes_ | faRequired) : (Attributes_ & ~unsigned{faRequired}));
}

bool TFieldDef::HasChildDefs() const { return ChildDefs_ != nullptr && ChildDefs_->Count() > 0; }

// Makes the child collection on first use, with the dataset and owner of the parent collection. To
// test for children without creating it, call HasChildDefs.
TFieldDefs& TFieldDef::ChildDefs() {
  if (!ChildDefs_) {
    const TFieldDefs* defs = FieldDefs();
    ChildDefs_ = std::make_unique<TFieldDefs>(defs != nullptr ? defs->DataSet() : nullptr,
                                              defs != nullptr ? defs->Owner() : nullptr);
  }
  return *ChildDefs_;
}

TField* TFieldDef::CreateField(TComponent* owner) {
  TDataSet* dataSet = FieldDefs() != nullptr ? FieldDefs()->DataSet() : nullptr;
  if (dataSet == nullptr) DatabaseError(dbmsg::DataSetMissing);
  TField* field = dataSet->MakeField(DataType_, owner);
  // Any setter may refuse its value; the half-built field is then deleted and the error passed on
  // to the caller.
  try {
    field->SetSize(Size_);
    field->SetFieldName(Name());
    field->SetRequired(Required());
    field->SetFieldNo(FieldNo_);
    if ((Attributes_ & faReadonly) != 0) field->SetReadOnly(true);
    if (InternalCalcField_) field->SetFieldKind(fkInternalCalc);
    field->SetDataSet(dataSet);
  } catch (...) {
    delete field;  // made above and not yet in any list
    throw;
  }
  return field;
}

void TFieldDef::Assign(const TCollectionItem& source) {
  const auto* def = dynamic_cast<const TFieldDef*>(&source);
  if (def == nullptr) return TCollectionItem::Assign(source);
  InUpdate(Collection(), [&] {
    FieldNo_ = def->FieldNo_;
    SetName(def->Name());
    // Members are written directly: SetDataType would clear the precision, and each setter would
    // report its own change.
    DataType_ = def->DataType_;
    Size_ = def->Size_;
    Precision_ = def->Precision_;
    Attributes_ = def->Attributes_;
    InternalCalcField_ = def->InternalCalcField_;
    // Children are copied, not shared. A source without any empties an existing child collection
    // but keeps the object, so references from ChildDefs stay valid.
    if (def->HasChildDefs())
      ChildDefs().Assign(*def->ChildDefs_);
    else if (ChildDefs_)
      ChildDefs_->Clear();
    Changed(false);
  });
}

TFieldDef* TFieldDefs::Add(std::string_view name, TFieldType type, int size, bool required) {
  if (name.empty()) DatabaseError(dbmsg::FieldNameMissing, DataSet());
  return AddFilled(
      *this, [this] { return AddFieldDef(); },
      [&](TFieldDef& def) {
        // The new item is already counted here, so the first definition gets number 1.
        def.SetFieldNo(Count());
        def.SetName(name);
        // The type must come before the size, which is checked against it.
        def.SetDataType(type);
        def.SetSize(size);
        def.SetRequired(required);
      });
}

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  auto* def = static_cast<TFieldDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseErrorFmt(dbmsg::FieldNotFound, {name}, DataSet());
  return def;
}

void TFieldDefs::Update() {
  if (DataSet() == nullptr) return;
  UpdateDefs([this] { DataSet()->InitFieldDefs(); });
}

// The static casts in Items, AddFieldDef and Find rely on each item being made here as a
// TFieldDef.
std::unique_ptr<TCollectionItem> TFieldDefs::NewItem() { return std::make_unique<TFieldDef>(this); }

void TIndexDef::SetFields(std::string_view fields) {
  Fields_ = std::string(fields);
  Changed(false);
}

void TIndexDef::SetDescFields(std::string_view fields) {
  DescFields_ = std::string(fields);
  Changed(false);
}

void TIndexDef::SetCaseInsFields(std::string_view fields) {
  CaseInsFields_ = std::string(fields);
  Changed(false);
}

void TIndexDef::SetExpression(std::string_view expression) {
  Expression_ = std::string(expression);
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions options) {
  Options_ = options;
  Changed(false);
}

void TIndexDef::Assign(const TCollectionItem& source) {
  const auto* def = dynamic_cast<const TIndexDef*>(&source);
  if (def == nullptr) return TCollectionItem::Assign(source);
  TCollection* owner = Collection();
  // Begin and end must balance, so EndUpdate is called on the error path too.
  if (owner != nullptr) owner->BeginUpdate();
  try {
    SetName(def->Name());
    Fields_ = def->Fields_;
    DescFields_ = def->DescFields_;
    CaseInsFields_ = def->CaseInsFields_;
    Expression_ = def->Expression_;
    Source_ = def->Source_;
    Options_ = def->Options_;
    Changed(false);
  } catch (...) {
    if (owner != nullptr) owner->EndUpdate();
    throw;
  }
  if (owner != nullptr) owner->EndUpdate();
}

TIndexDef* TIndexDefs::Add(std::string_view name, std::string_view fields, TIndexOptions options) {
  // Tested before an item is made, so a duplicate name leaves the collection as it was.
  if (TDefCollection::IndexOf(name) >= 0)
    DatabaseErrorFmt(dbmsg::DuplicateIndexName, {name}, DataSet());
  return AddFilled(
      *this, [this] { return AddIndexDef(); },
      [&](TIndexDef& def) {
        def.SetName(name);
        def.SetFields(fields);
        def.SetOptions(options);
      });
}

TIndexDef* TIndexDefs::Find(std::string_view name) const {
  auto* def = static_cast<TIndexDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseErrorFmt(dbmsg::IndexNotFound, {name}, DataSet());
  return def;
}

int IndexForFieldsPosition(
    int count, const std::function<std::pair<std::string_view, TIndexOptions>(int)>& index,
    std::string_view fields, bool caseInsensitive) {
  const auto usable = [&](TIndexOptions options) {
    if ((options & (ixDescending | ixExpression)) != 0) return false;
    // Without caseInsensitive, a case-insensitive index qualifies as well.
    return !caseInsensitive || (options & ixCaseInsensitive) != 0;
  };
  // Exact matches get a full pass first: with indexes "City;Name" and "City", asking for "city"
  // gives 1, not 0.
  for (int i = 0; i < count; ++i) {
    const auto [f, options] = index(i);
    if (usable(options) && AnsiSameText(f, fields)) return i;
  }
  for (int i = 0; i < count; ++i) {
    const auto [f, options] = index(i);
    if (!usable(options) || f.size() < fields.size()) continue;
    if (!AnsiSameText(f.substr(0, fields.size()), fields)) continue;
    // The next character must end a field name: for "City", "City;Name" matches but "CityCode"
    // does not. Testing equal lengths first keeps the subscript in range.
    if (f.size() == fields.size() || f[fields.size()] == ';') return i;
  }
  return -1;
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool caseInsensitive) {
  // Refreshed first, since the position found must refer to the current items. Without a dataset
  // this does nothing, and the items already present are searched.
  Update();
  const int position = IndexForFieldsPosition(
      Count(),
      [this](int i) {
        // The view points into the item's own string, so the items must not change during the
        // search.
        return std::pair<std::string_view, TIndexOptions>(Items(i)->Fields(), Items(i)->Options());
      },
      fields, caseInsensitive);
  return position >= 0 ? Items(position) : nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(std::string_view fields) {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt(dbmsg::NoIndexForFields, {fields}, DataSet());
  return def;
}

void TIndexDefs::Update() {
  if (DataSet() == nullptr) return;
  UpdateDefs([this] { DataSet()->UpdateIndexDefs(); });
}

std::unique_ptr<TCollectionItem> TIndexDefs::NewItem() { return std::make_unique<TIndexDef>(this); }

}  // namespace tolvan
