// Custom SQL function definitions of the engine component: TTOLVANFunction
// (name, result type, parameter types), their collection TTOLVANFunctions,
// and the function table the engine reads when it starts.
//
// Function table entry (260 bytes, zero first, one per function):
//
// | Offset        | Width | Entry                                              |
// |---------------|-------|----------------------------------------------------|
// | 0             | 129   | name: length byte + up to 128 characters           |
// | 129           | u8    | result engine type                                 |
// | 130           | u8    | result subtype                                     |
// | 131           | u8    | parameter count (at most 64)                       |
// | 132 + 2(j-1)  | u8    | engine type of parameter j (from 1)                |
// | 133 + 2(j-1)  | u8    | subtype of parameter j                             |
//
// Types and subtypes come from the field type mapping (fieldtypemap.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/datasets/collection.h"
#include "engine/datasets/dbtypes.h"

namespace tolvan {

class TTOLVANFunction;
class TTOLVANFunctions;

namespace funcmsg {
inline constexpr std::string_view FunctionNotFound = "Function '%s' not found";
inline constexpr std::string_view NoResultType = "No function result type for function '%s'";
inline constexpr std::string_view ParamTypeMissing =
    "Function parameter data type missing for function '%s'";
inline constexpr std::string_view EngineActive =
    "Cannot perform this operation when the engine is active";
inline constexpr std::string_view TooManyFunctionParams =
    "Too many parameters (%s) for function '%s': a function takes at most %s";
inline constexpr std::string_view TooManyFunctions =
    "Too many custom functions (%s): the engine takes at most %s";
}  // namespace funcmsg

constexpr size_t FunctionEntrySize = 260;
constexpr size_t MaxFunctionNameLength = 128;
constexpr size_t MaxFunctionParams = 64;
using TFunctionEntry = std::array<uint8_t, FunctionEntrySize>;

class TTOLVANFunctionParam : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  std::string_view ClassName() const override { return "TTOLVANFunctionParam"; }
  TFieldType DataType() const { return DataType_; }
  void SetDataType(TFieldType type);
  void Assign(const TCollectionItem& source) override;

 private:
  TTOLVANFunctions* Functions() const;
  TFieldType DataType_ = ftUnknown;
};

class TTOLVANFunctionParams : public TCollection {
 public:
  explicit TTOLVANFunctionParams(TTOLVANFunction* function) : Function_(function) {}
  TTOLVANFunction* Function() const { return Function_; }
  TTOLVANFunctionParam* Items(int index) const {
    return static_cast<TTOLVANFunctionParam*>(Item(index));
  }
  TTOLVANFunctionParam* AddParam() { return static_cast<TTOLVANFunctionParam*>(Add()); }
  void Assign(const TCollection& source) override;

 protected:
  std::unique_ptr<TCollectionItem> NewItem() override;

 private:
  TTOLVANFunction* Function_;
};

class TTOLVANFunction : public TCollectionItem {
 public:
  explicit TTOLVANFunction(TCollection* collection);
  std::string_view ClassName() const override { return "TTOLVANFunction"; }
  TTOLVANFunctions* Functions() const;

  // The first function of the collection with the same name (any case).
  const TTOLVANFunction& Ref() const;

  TFieldType ResultType() const { return Ref().ResultType_; }
  void SetResultType(TFieldType type);
  const std::string& Name() const { return Ref().Name_; }
  void SetName(std::string_view name);
  const TTOLVANFunctionParams& Params() const { return *Ref().Params_; }
  // The definition's own parameter list, to be changed (engine inactive).
  TTOLVANFunctionParams& EditParams() { return *Params_; }
  void SetParams(const TTOLVANFunctionParams& params);
  void Assign(const TCollectionItem& source) override;
  std::string DisplayName() const override;

 private:
  TFieldType ResultType_ = ftUnknown;
  std::string Name_;
  std::unique_ptr<TTOLVANFunctionParams> Params_;
};

class TTOLVANFunctions : public TCollection {
 public:
  explicit TTOLVANFunctions(TComponent* owner = nullptr) : TCollection(owner) {}

  // Tells whether the engine the definitions belong to is active; the engine
  // component sets it. Unset: never active.
  std::function<bool()> EngineActive;
  // "Cannot perform this operation when the engine is active", unless the
  // owner is being read from a stream.
  void CheckInactive() const;

  // The function reference of the item at `index`.
  const TTOLVANFunction* Items(int index) const;
  TTOLVANFunction* AddFunction() { return static_cast<TTOLVANFunction*>(Add()); }
  TTOLVANFunction* FindFunction(std::string_view name) const;
  TTOLVANFunction* FunctionByName(std::string_view name) const;
  void Assign(const TCollection& source) override;

  // One entry per function (layout above); the function count. More than 64
  // parameters in a function, or more than 65,535 functions, is refused.
  uint16_t BuildFunctionTable(std::vector<TFunctionEntry>& entries) const;

 protected:
  std::unique_ptr<TCollectionItem> NewItem() override;
};

}  // namespace tolvan
