// Field and index definitions of a dataset: what its fields are (name, type,
// size, attributes, engine field number) and which indexes it has. The
// dataset fills them when asked (InitFieldDefs, UpdateIndexDefs); default
// fields are made from the field definitions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/datasets/collection.h"
#include "engine/datasets/dbtypes.h"

namespace tolvan {

class TField;
class TFieldDefs;

// Refuses a size the type cannot have, before anything is stored: negative
// sizes always; for text and byte types (ftString, ftBytes, ftVarBytes,
// ftFixedChar, ftWideString, ftGuid) up to 512; ftBCD up to 32; every other
// type 0 only. Size 0 is always taken. Raises "Invalid field size".
void CheckFieldSize(TFieldType type, int size, const TComponent* component = nullptr);

// The position among `count` indexes (fields and options of each given by
// `index`) of the first one, not descending and not an expression (and case
// insensitive when asked), whose fields are exactly `fields` (any case), else
// of the first whose fields begin with them followed by ";"; -1 when none.
int IndexForFieldsPosition(
    int count, const std::function<std::pair<std::string_view, TIndexOptions>(int)>& index,
    std::string_view fields, bool caseInsensitive);

class TFieldDef : public TNamedItem {
 public:
  using TNamedItem::TNamedItem;
  ~TFieldDef() override;
  std::string_view ClassName() const override { return "TFieldDef"; }

  TFieldType DataType() const { return DataType_; }
  void SetDataType(TFieldType type);
  int Size() const { return Size_; }
  void SetSize(int size);  // checked for the type first (CheckFieldSize)
  int Precision() const { return Precision_; }
  void SetPrecision(int precision) { Precision_ = precision; }
  TFieldAttributes Attributes() const { return Attributes_; }
  void SetAttributes(TFieldAttributes attributes);
  bool Required() const { return (Attributes_ & faRequired) != 0; }
  void SetRequired(bool value);
  int FieldNo() const { return FieldNo_; }
  void SetFieldNo(int fieldNo) { FieldNo_ = fieldNo; }
  bool InternalCalcField() const { return InternalCalcField_; }
  void SetInternalCalcField(bool value) { InternalCalcField_ = value; }

  bool HasChildDefs() const;
  TFieldDefs& ChildDefs();

  // Makes the field of this definition for the collection's dataset,
  // owned by `owner`.
  TField* CreateField(TComponent* owner);
  void Assign(const TCollectionItem& source) override;
  TFieldDefs* FieldDefs() const;

 private:
  TFieldType DataType_ = ftUnknown;
  int Size_ = 0;
  int Precision_ = 0;
  TFieldAttributes Attributes_ = 0;
  int FieldNo_ = 0;
  bool InternalCalcField_ = false;
  std::unique_ptr<TFieldDefs> ChildDefs_;
};

class TFieldDefs : public TDefCollection {
 public:
  TFieldDefs(TDataSet* dataSet, TComponent* owner) : TDefCollection(dataSet, owner) {}
  std::string_view ClassName() const override { return "TFieldDefs"; }

  TFieldDef* Items(int index) const { return static_cast<TFieldDef*>(Item(index)); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
  // Adds a definition with the next field number (count + 1).
  TFieldDef* Add(std::string_view name, TFieldType type, int size = 0, bool required = false);
  // "Field '%s' not found" when absent.
  TFieldDef* Find(std::string_view name) const;
  // Refills the items from the dataset (its InitFieldDefs) unless updated.
  void Update();

 protected:
  std::unique_ptr<TCollectionItem> NewItem() override;
};

class TIndexDef : public TNamedItem {
 public:
  using TNamedItem::TNamedItem;
  std::string_view ClassName() const override { return "TIndexDef"; }

  const std::string& Fields() const { return Fields_; }
  void SetFields(std::string_view fields);
  const std::string& DescFields() const { return DescFields_; }
  void SetDescFields(std::string_view fields);
  const std::string& CaseInsFields() const { return CaseInsFields_; }
  void SetCaseInsFields(std::string_view fields);
  const std::string& Expression() const { return Expression_; }
  void SetExpression(std::string_view expression);
  TIndexOptions Options() const { return Options_; }
  void SetOptions(TIndexOptions options);
  const std::string& Source() const { return Source_; }
  void SetSource(std::string_view source) { Source_ = std::string(source); }

  void Assign(const TCollectionItem& source) override;

 private:
  std::string Fields_;
  std::string DescFields_;
  std::string CaseInsFields_;
  std::string Expression_;
  std::string Source_;
  TIndexOptions Options_ = 0;
};

class TIndexDefs : public TDefCollection {
 public:
  TIndexDefs(TDataSet* dataSet, TComponent* owner) : TDefCollection(dataSet, owner) {}
  std::string_view ClassName() const override { return "TIndexDefs"; }

  TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(Item(index)); }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }
  TIndexDef* Add(std::string_view name, std::string_view fields, TIndexOptions options);
  // "Index '%s' not found" when absent.
  TIndexDef* Find(std::string_view name) const;
  // The first index, not descending and not an expression (and case
  // insensitive when asked), whose fields are exactly `fields`, else the
  // first whose fields begin with them followed by ";"; null when none.
  TIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive);
  // As GetIndexForFields (case-sensitive); "No index for fields '%s'".
  TIndexDef* FindIndexForFields(std::string_view fields);
  // Refills the items from the dataset (its UpdateIndexDefs) unless updated.
  void Update();

 protected:
  std::unique_ptr<TCollectionItem> NewItem() override;
};

}  // namespace tolvan
