// Query parameters: TTOLVANParam (a named, typed value bound to the "?" marks
// of a statement) and TTOLVANParams, their collection, with the scanner that
// cuts one statement out of an SQL text and the engine form of the values.
//
// Engine form of a parameter collection (TEngineParams), built by
// BuildEngineValues and read by the statement handle and by LoadEngineValues.
// One 768-byte descriptor per parameter (zero first, the layout of a table
// field descriptor, engine/storage/fielddesc.h), of which these entries are set:
//
// | Offset | Width | Entry                                                        |
// |--------|-------|--------------------------------------------------------------|
// | 0      | u16   | number: position in the collection plus 1                    |
// | 2      | 61    | name: length byte + up to 60 characters                      |
// | 164    | u8    | engine type (GetEngineType)                                  |
// | 165    | u8    | subtype (GetEngineSubtype)                                   |
// | 169    | u16   | value size (GetEngineDataSize)                               |
// | 171    | u8    | decimals: 4 for BCD (type 8), else 0                         |
// | 172    | u16   | offset of the value's slot in the value buffer               |
//
// Value buffer: per parameter, at its offset, one presence byte (1 a value, 0
// NULL) and then `size` bytes of the value in the engine form (GetEngineData).
// Slots follow each other in position order; the whole buffer is at most
// 65,535 bytes, so every offset fits the 16-bit entry. A BLOB value (type 3)
// takes 8 bytes:
//
// | Offset | Width | Entry                                                        |
// |--------|-------|--------------------------------------------------------------|
// | 0      | u32   | length of the value in bytes                                 |
// | 4      | u32   | index of its copy in TEngineParams::BlobCopies               |
//
// The copies belong to the engine form and go with it; no address is ever
// written into the buffer. Integers are little-endian. At most 1,024
// parameters make one form.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/datasets/collection.h"
#include "engine/datasets/dbtypes.h"
#include "engine/datasets/variant.h"
#include "engine/storage/fielddesc.h"

namespace tolvan {

class TField;
class IStreamPersist;
class TStream;
class TStrings;
class TTOLVANParams;

namespace parammsg {
inline constexpr std::string_view ParamNotFound = "Parameter '%s' not found";
inline constexpr std::string_view NoParamType = "No parameter type for parameter '%s'";
inline constexpr std::string_view UnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr std::string_view TooManyParams =
    "Too many parameters (%s): a statement takes at most %s";
inline constexpr std::string_view ParamValuesTooLarge =
    "Parameter values too large (%s bytes): together they may take at most %s bytes";
inline constexpr std::string_view BadEngineParams = "Invalid parameter values: %s";
inline constexpr std::string_view BadParamData = "Invalid stored parameter data";
}  // namespace parammsg

constexpr size_t MaxEngineParams = 1024;
constexpr size_t MaxEngineParamBuffer = 65535;
constexpr size_t ParamBlobSlotSize = 8;
// A text longer than this goes to the engine as a memo BLOB.
constexpr size_t MaxParamStringLength = 512;

using TParamDescriptor = std::array<uint8_t, FieldDescriptorSize>;

// The engine form of a parameter collection (layout above).
struct TEngineParams {
  std::vector<TParamDescriptor> Descriptors;
  std::vector<uint8_t> Buffer;
  std::vector<std::vector<uint8_t>> BlobCopies;
};

class TTOLVANParam : public TCollectionItem {
 public:
  explicit TTOLVANParam(TCollection* collection);
  std::string_view ClassName() const override { return "TTOLVANParam"; }
  TTOLVANParams* Params() const;

  // The item that holds this parameter's data: the first of the collection
  // with the same name (any case); an unnamed item is its own.
  TTOLVANParam& Ref() { return const_cast<TTOLVANParam&>(std::as_const(*this).Ref()); }
  const TTOLVANParam& Ref() const {
    // Every read and write of a value asks for it: the cached answer is
    // taken here, the search made out of line.
    const TCollection* c = Collection();
    if (RefCache_ != nullptr && c != nullptr && !Name_.empty() && RefStamp_ == c->ChangeStamp())
      return *RefCache_;
    return FindRef();
  }

  const std::string& Name() const { return Name_; }
  void SetName(std::string_view name);
  TFieldType DataType() const { return Ref().DataType_; }
  // Sets the referenced item's type and clears its value.
  void SetDataType(TFieldType type);
  bool Bound() const { return Ref().Bound_; }
  void SetBound(bool value) { Ref().Bound_ = value; }
  bool IsNull() const;

  const TVariant& Value() const { return Ref().Value_; }
  // Binds (unless unassigned); takes the type from the variant while it is
  // ftUnknown.
  void SetValue(const TVariant& value);
  // Null and unassigned; Bound is kept.
  void Clear();

  void SetAsBoolean(bool value) { SetTyped(ftBoolean, TVariant(value)); }
  void SetAsFloat(double value) { SetTyped(ftFloat, TVariant(value)); }
  void SetAsCurrency(Currency value) { SetTyped(ftCurrency, TVariant(value)); }
  void SetAsBCD(Currency value) { SetTyped(ftBCD, TVariant(value)); }
  void SetAsInteger(int32_t value) { SetTyped(ftInteger, TVariant(value)); }
  void SetAsSmallInt(int32_t value) { SetTyped(ftSmallint, TVariant(value)); }
  void SetAsWord(int32_t value) { SetTyped(ftWord, TVariant(value)); }
  void SetAsLargeInt(int64_t value) { SetTyped(ftLargeint, TVariant(value)); }
  void SetAsString(std::string_view value) { SetText(ftString, value); }
  void SetAsMemo(std::string_view value) { SetText(ftMemo, value); }
  // The bytes as a text.
  void SetAsBlob(std::string_view bytes) { SetText(ftBlob, bytes); }
  void SetAsDate(double value) { SetTyped(ftDate, TVariant::FromDate(value)); }
  void SetAsTime(double value) { SetTyped(ftTime, TVariant::FromDate(value)); }
  void SetAsDateTime(double value) { SetTyped(ftDateTime, TVariant::FromDate(value)); }

  // A null parameter reads as False, 0, "" and 0.
  bool AsBoolean() const;
  double AsFloat() const;
  Currency AsCurrency() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  std::string AsString() const;  // "True" / "False" for ftBoolean
  double AsDateTime() const;

  // From another parameter, a field or a string list (as a memo); anything
  // else: "Cannot assign a … to a …".
  void Assign(const TCollectionItem& source) override;
  void Assign(const TField& field) { AssignField(field); }
  void Assign(const TStrings& lines);
  // An object that saves itself to a stream: its bytes, as ftGraphic.
  void Assign(IStreamPersist& object);
  // Gives a field this parameter's value.
  void AssignTo(TField& field) const;
  void AssignField(const TField& field);
  void AssignFieldValue(const TField& field, const TVariant& value);
  // The whole stream from position 0 becomes the value, of type blobType.
  void LoadFromStream(TStream& stream, TFieldType blobType);
  // Writes the value's bytes from position 0.
  void SaveToStream(TStream& stream) const;
  std::string DisplayName() const override;

  // The engine form of this parameter.
  uint8_t GetEngineType() const;
  uint8_t GetEngineSubtype() const;
  size_t GetEngineDataSize() const;
  // Writes GetEngineDataSize() bytes at dest; a BLOB value is copied into
  // `blobCopies` and referred to by its index there.
  void GetEngineData(uint8_t* dest, std::vector<std::vector<uint8_t>>& blobCopies) const;
  // The engine type and subtype and whether the value goes as a BLOB,
  // worked out together (each of the three getters above works them out
  // again); GetEngineData of a kind so worked out, whose GetEngineDataSize()
  // is `size`.
  struct TEngineKind {
    uint8_t Type = 0;
    uint8_t SubType = 0;
    bool Blob = false;
  };
  TEngineKind GetEngineKind() const;
  void GetEngineData(uint8_t* dest, const TEngineKind& kind, size_t size,
                     std::vector<std::vector<uint8_t>>& blobCopies) const;
  // The native form by DataType (table in the .cpp); unknown and unsupported
  // types raise.
  size_t GetDataSize() const;
  void GetData(uint8_t* dest) const;

  void SetTypeFromEngine(uint8_t type, uint8_t subtype);
  // Reads the value from `size` bytes at `source` in the engine form; a BLOB
  // slot names its copy in `blobCopies`. Every length and index is checked.
  void SetEngineData(const uint8_t* source, size_t size,
                     const std::vector<std::vector<uint8_t>>& blobCopies);
  void SetData(const uint8_t* source, size_t size);

  // Same value kind and value, name (letter case counts), type, null state
  // and Bound.
  bool IsEqual(const TTOLVANParam& other) const;

 private:
  void SetTyped(TFieldType type, TVariant value);
  // SetTyped with a text, whose length is then known without reading it.
  void SetText(TFieldType type, std::string_view text);
  [[noreturn]] void TypeError(std::string_view format) const;

  // The steps below read and write this item's own members, for an item
  // that is its own reference: the setters and the engine form getters
  // above run them on Ref(), and the collection on the items it has looked
  // up, so that the reference is found once rather than at each step.
  // `asked` is the item a refused type is reported for.
  friend class TTOLVANParams;
  bool HasNoValue() const { return Null_ || Value_.IsClear(); }
  // SetValue on this item's own members, the value moved in.
  void TakeValue(TVariant&& value);
  // The length of the value as a text.
  size_t TextSize() const;
  // A text over 512 characters in a text type: sent as a memo BLOB.
  bool IsLongText() const;
  TEngineKind EngineKind() const;
  size_t DataSize(const TTOLVANParam& asked) const;
  // The native form of a value whose DataSize() is `size`.
  void WriteData(uint8_t* dest, size_t size) const;
  void WriteEngineData(uint8_t* dest, const TEngineKind& kind, size_t size,
                       std::vector<std::vector<uint8_t>>& blobCopies,
                       const TTOLVANParam& asked) const;

  std::string Name_;
  TVariant Value_;
  TFieldType DataType_ = ftUnknown;
  bool Null_ = true;
  bool Bound_ = false;
  // The length of Value_ as a text once known; -1 until then. Set with the
  // value, so that sizing a text parameter for the engine reads no copy.
  mutable int64_t TextSize_ = -1;
  const TTOLVANParam& FindRef() const;
  // The referenced item, valid while the collection's change stamp is RefStamp_.
  mutable const TTOLVANParam* RefCache_ = nullptr;
  mutable uint64_t RefStamp_ = 0;
};

class TTOLVANParams : public TCollection {
 public:
  explicit TTOLVANParams(TComponent* owner = nullptr) : TCollection(owner) {}

  // The referenced item of the item at `index`.
  TTOLVANParam* Items(int index) const;
  TTOLVANParam* AddParam() { return static_cast<TTOLVANParam*>(Add()); }
  TTOLVANParam* FindParam(std::string_view name) const;
  // "Parameter '%s' not found" for an unknown name.
  TTOLVANParam* ParamByName(std::string_view name) const;
  // Same-named items of this collection take over the items of `source`.
  void AssignValues(const TTOLVANParams& source);
  bool IsEqual(const TTOLVANParams& other) const;

  // Cuts the next statement out of `sql` from the 1-based `position`, writes
  // it with every ":name" mark replaced by "?" to `statementText`, and moves
  // position, line and column past it (a ";" ends it and is not copied).
  // statementLine / statementColumn receive where it starts. With
  // createParams the collection is emptied and gets one item per named mark.
  void ParseStatement(std::string_view sql, int& position, int& line, int& column,
                      int& statementLine, int& statementColumn, bool createParams,
                      std::string& statementText);

  // The engine form of the items; the parameter count. More than 1,024
  // items or a form over 65,535 bytes is refused, as is an item without
  // engine type ("No parameter type for parameter '%s'"), leaving `form` as
  // it was. A caller that passes the same form at each run allocates nothing
  // once the storage of two forms is there.
  uint16_t BuildEngineValues(TEngineParams& form) const;
  // The same written over `form`, whose storage is reused: for a caller
  // that builds the form again for each run. A refused collection leaves
  // `form` partly written.
  uint16_t WriteEngineValues(TEngineParams& form) const;
  // One value of the engine form as a statement binds it, without the
  // form's buffer: its engine type and subtype, whether it is NULL (a text
  // of blanks is), its size in the form, and its first Length bytes, at
  // Data (Bytes for a number); the bytes past them are zeros. An entry is
  // left as it is until ViewEngineValues sets it whole, so that a caller's
  // array of them is not cleared first.
  struct TEngineValue {
    uint8_t Type;
    uint8_t SubType;
    bool IsNull;
    uint32_t Size;
    const uint8_t* Data;
    size_t Length;
    uint8_t Bytes[8];
  };
  // The values of the items as WriteEngineValues writes them, when every
  // item is of the commonest kinds: a whole number, float or Boolean held
  // as one (a whole number within its type's range) and a text of at most
  // 512 bytes without a zero, each NULL or not. False for any other item,
  // nothing being refused: its form is built as ever. A text's Data points
  // into the item's value, valid until the value changes.
  bool ViewEngineValues(std::span<TEngineValue> values) const;
  // Empties the collection and adds one item per descriptor of `form`, with
  // name, type and value from it. A damaged form is refused before anything
  // changes.
  void LoadEngineValues(const TEngineParams& form);

  // Reads the "Data" property older versions stored (layout in the .cpp).
  void ReadBinaryData(const std::vector<uint8_t>& data);

 protected:
  std::unique_ptr<TCollectionItem> NewItem() override;

 private:
  // The storage the next BuildEngineValues writes into: the form it
  // replaced last time.
  mutable TEngineParams SpareForm_;
};

}  // namespace tolvan
