// The engine's own field and index definitions of a table component: what a
// table is created with and what an open table reports. Beside the base
// definitions they keep the engine's extras (default, minimum and maximum
// value texts, description, character case, BLOB and key compression), and
// they map to and from the engine's field and index descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/datasets/collection.h"
#include "engine/datasets/dbtypes.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/indexdesc.h"

namespace tolvan {

class TFieldDef;
class TIndexDef;

enum TFieldCharCase : uint8_t { fcNoChange, fcLowerCase, fcUpperCase };
enum TIndexCompression : uint8_t { icNone, icDuplicateByte, icTrailingByte, icFull };

// The size a definition takes when its type is set: ftString, ftFixedChar and
// ftWideString 20, ftBCD 4, ftBytes and ftVarBytes 16, ftArray 10, ftGuid 38,
// every other type 0.
int DefaultFieldDefSize(TFieldType type);

class TTOLVANFieldDef : public TNamedItem {
 public:
  using TNamedItem::TNamedItem;
  std::string_view ClassName() const override { return "TTOLVANFieldDef"; }

  int FieldNo() const { return FieldNo_; }
  void SetFieldNo(int fieldNo) { FieldNo_ = fieldNo; }
  TFieldAttributes Attributes() const { return Attributes_; }
  void SetAttributes(TFieldAttributes attributes);
  bool Required() const { return (Attributes_ & faRequired) != 0; }
  void SetRequired(bool value);
  TFieldType DataType() const { return DataType_; }
  // Stores the type and its default size (DefaultFieldDefSize).
  void SetDataType(TFieldType type);
  int Size() const { return Size_; }
  // Checked for the type before it is stored (CheckFieldSize): a refused
  // size raises "Invalid field size" and the old size stays.
  void SetSize(int size);
  const std::string& DefaultValue() const { return DefaultValue_; }
  void SetDefaultValue(std::string_view value) { DefaultValue_ = std::string(value); }
  const std::string& MinValue() const { return MinValue_; }
  void SetMinValue(std::string_view value) { MinValue_ = std::string(value); }
  const std::string& MaxValue() const { return MaxValue_; }
  void SetMaxValue(std::string_view value) { MaxValue_ = std::string(value); }
  const std::string& Description() const { return Description_; }
  void SetDescription(std::string_view value) { Description_ = std::string(value); }
  TFieldCharCase CharCase() const { return CharCase_; }
  void SetCharCase(TFieldCharCase value) { CharCase_ = value; }
  uint8_t Compression() const { return Compression_; }
  void SetCompression(uint8_t value) { Compression_ = value; }

  // From a TFieldDef: number, name, type, size and attributes; from a
  // TTOLVANFieldDef all of it; in one update of the collection.
  void Assign(const TCollectionItem& source) override;
  // Number, name, type, size, attributes into `dest`, precision 0, not
  // internally calculated, no child definitions; in one update of its
  // collection.
  void AssignTo(TFieldDef& dest) const;

 private:
  TComponent* ErrorComponent() const;

  int FieldNo_ = 0;
  TFieldAttributes Attributes_ = 0;
  TFieldType DataType_ = ftUnknown;
  int Size_ = 0;
  std::string DefaultValue_;
  std::string MinValue_;
  std::string MaxValue_;
  std::string Description_;
  TFieldCharCase CharCase_ = fcNoChange;
  uint8_t Compression_ = 0;
};

class TTOLVANFieldDefs : public TDefCollection {
 public:
  TTOLVANFieldDefs(TDataSet* dataSet, TComponent* owner) : TDefCollection(dataSet, owner) {}
  std::string_view ClassName() const override { return "TTOLVANFieldDefs"; }

  TTOLVANFieldDef* Items(int index) const { return static_cast<TTOLVANFieldDef*>(Item(index)); }
  TTOLVANFieldDef* AddFieldDef() { return static_cast<TTOLVANFieldDef*>(TCollection::Add()); }
  // Adds a definition with field number 0; "Field name missing" for an
  // empty name. A failing setter frees the new item and passes the error on.
  TTOLVANFieldDef* Add(std::string_view name, TFieldType type, int size, bool required,
                       std::string_view defaultValue = {}, std::string_view minValue = {},
                       std::string_view maxValue = {}, std::string_view description = {},
                       TFieldCharCase charCase = fcNoChange, uint8_t compression = 0);
  // As Add, with the engine field number given.
  TTOLVANFieldDef* AddNumbered(int fieldNo, std::string_view name, TFieldType type, int size,
                               bool required, std::string_view defaultValue = {},
                               std::string_view minValue = {}, std::string_view maxValue = {},
                               std::string_view description = {},
                               TFieldCharCase charCase = fcNoChange, uint8_t compression = 0);
  // "Field '%s' not found" when absent.
  TTOLVANFieldDef* Find(std::string_view name) const;
  // Lets the dataset's own field definitions update themselves, handing
  // this collection's updated state over and taking theirs back.
  void Update();

 protected:
  std::unique_ptr<TCollectionItem> NewItem() override;
};

class TTOLVANIndexDef : public TNamedItem {
 public:
  using TNamedItem::TNamedItem;
  std::string_view ClassName() const override { return "TTOLVANIndexDef"; }
  // The name, or "<Primary>" for the unnamed primary index.
  std::string DisplayName() const override;

  const std::string& DescFields() const { return DescFields_; }
  // A non-empty text adds ixDescending.
  void SetDescFields(std::string_view fields);
  // Empty while ixExpression is set.
  const std::string& Fields() const;
  // Stores the text and clears ixExpression (when the text differs or the
  // index was an expression).
  void SetFields(std::string_view fields);
  TIndexOptions Options() const { return Options_; }
  // With ixDescending and no DescFields, every key field becomes descending.
  void SetOptions(TIndexOptions options);
  TIndexCompression Compression() const { return Compression_; }
  void SetCompression(TIndexCompression value) { Compression_ = value; }

  // From a TIndexDef (compression icNone) or a TTOLVANIndexDef; in one
  // update of the collection.
  void Assign(const TCollectionItem& source) override;
  void AssignTo(TIndexDef& dest) const;

 private:
  std::string DescFields_;
  std::string Fields_;
  TIndexOptions Options_ = 0;
  TIndexCompression Compression_ = icNone;
};

class TTOLVANIndexDefs : public TDefCollection {
 public:
  TTOLVANIndexDefs(TDataSet* dataSet, TComponent* owner) : TDefCollection(dataSet, owner) {}
  std::string_view ClassName() const override { return "TTOLVANIndexDefs"; }

  TTOLVANIndexDef* Items(int index) const { return static_cast<TTOLVANIndexDef*>(Item(index)); }
  TTOLVANIndexDef* AddIndexDef() { return static_cast<TTOLVANIndexDef*>(TCollection::Add()); }
  // "Duplicate index name '%s'" when the name is taken (the empty name too:
  // one unnamed index per collection).
  TTOLVANIndexDef* Add(std::string_view name, std::string_view fields, TIndexOptions options,
                       std::string_view descFields = {}, TIndexCompression compression = icNone);
  // "Index '%s' not found" when absent.
  TTOLVANIndexDef* Find(std::string_view name) const;
  // As TIndexDefs::GetIndexForFields.
  TTOLVANIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive);
  // Case-sensitive; "No index for fields '%s'" when none.
  TTOLVANIndexDef* FindIndexForFields(std::string_view fields);
  // Refills the items from the dataset (its UpdateIndexDefs) unless updated.
  void Update();

 protected:
  std::unique_ptr<TCollectionItem> NewItem() override;
};

// The names of a ";"-separated field list, empty entries left out.
std::vector<std::string_view> SplitFieldNames(std::string_view text);

// ---- Engine descriptors ----

// What an engine field descriptor gives a definition.
struct TTOLVANFieldDefValues {
  int FieldNo = 0;
  std::string Name;
  TFieldType DataType = ftUnknown;  // ftUnknown: the field gets no definition
  int Size = 0;
  bool Required = false;
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  TFieldCharCase CharCase = fcNoChange;
  uint8_t Compression = 0;
};

// Type 1 (string) ftString with the size, subtype 31 ftFixedChar, 32
// ftWideString, 50 ftGuid; 9 ftBytes and 15 ftVarBytes likewise with their
// size; 8 ftBCD with the scale as size; 3 ftBlob, ftMemo for subtypes 22, 24
// and 33, ftGraphic for 26; 6 ftInteger (29 ftAutoInc), 7 ftFloat (21
// ftCurrency), 13 ftInteger, 18 and 19 ftLargeint, 20..23 ftADT, ftArray,
// ftReference, ftDataSet; 0, 14, 16, 17 and above 23 ftUnknown. Every other
// size is 0.
TTOLVANFieldDefValues GetFieldDefValues(const TFieldDescriptor& desc);
void ApplyFieldDefValues(const TTOLVANFieldDefValues& values, TTOLVANFieldDef& def);

// The descriptor a definition creates a field with (the engine checks it at
// creation): the engine type and subtype of the platform type, the size for
// text and byte types, the scale for ftBCD.
TFieldDescriptor FieldDescriptorOf(const TTOLVANFieldDef& def);

// The definition of an engine index: its key fields by name (";" between,
// "RecordID" and "RecordHash" for the system fields), the descending ones in
// DescFields, unique, case-insensitive and compression; ixPrimary when
// `primary`. A key field that names no field of `fields` raises "Field index
// out of range".
void IndexDefFromDescriptor(const TIndexDescriptor& desc,
                            const std::vector<TFieldDescriptor>& fields, bool primary,
                            TTOLVANIndexDef& def);
// The descriptor a definition creates an index with: key fields found by name
// in `fields` (any case; "Field '%s' not found" otherwise), descending per
// DescFields (or all with ixDescending and no DescFields), unique for
// ixUnique or ixPrimary. The key size is worked out at creation.
TIndexDescriptor IndexDescriptorOf(const TTOLVANIndexDef& def,
                                   const std::vector<TFieldDescriptor>& fields);

}  // namespace tolvan
