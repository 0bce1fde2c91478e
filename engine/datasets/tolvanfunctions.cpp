/*
 * Keeps the definitions of custom SQL functions and packs them into the fixed-size table the
 * engine reads. A change to a parameter or function first finds its way up to the function
 * collection, which refuses it while the engine is active. Functions that repeat an earlier name
 * read their result type, name and parameters from that earlier one through Ref, while the setters
 * write to the item itself. BuildFunctionTable reads through the same path and hands over its
 * result after all entries have been accepted.
 */
#include "engine/datasets/tolvanfunctions.h"

#include <cstring>

#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/datasets/component.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/fieldtypemap.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

namespace {

// A definition that belongs to no collection has no engine to ask and may be changed freely.
void CheckInactive(const TTOLVANFunctions* functions) {
  if (functions != nullptr) functions->CheckInactive();
}

}  // namespace

// ------------------------------------------------------- TTOLVANFunctionParam

TTOLVANFunctions* TTOLVANFunctionParam::Functions() const {
  // Climbs from the parameter to its list, to the function and to that function's collection; a
  // missing link gives null, which CheckInactive accepts.
  const auto* params = static_cast<const TTOLVANFunctionParams*>(Collection());
  return params && params->Function() ? params->Function()->Functions() : nullptr;
}

void TTOLVANFunctionParam::SetDataType(TFieldType type) {
  // An unchanged value returns before the check, so setting it again raises no error even while
  // the engine is active.
  if (type == DataType_) return;
  CheckInactive(Functions());
  DataType_ = type;
  Changed(false);
}

void TTOLVANFunctionParam::Assign(const TCollectionItem& source) {
  const auto* param = dynamic_cast<const TTOLVANFunctionParam*>(&source);
  if (param == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  CheckInactive(Functions());
  DataType_ = param->DataType_;
}

std::unique_ptr<TCollectionItem> TTOLVANFunctionParams::NewItem() {
  return std::make_unique<TTOLVANFunctionParam>(this);
}

void TTOLVANFunctionParams::Assign(const TCollection& source) {
  if (&source == this) return;
  if (Function_ != nullptr) CheckInactive(Function_->Functions());
  TCollection::Assign(source);
}

// ------------------------------------------------------------ TTOLVANFunction

TTOLVANFunction::TTOLVANFunction(TCollection* collection)
    : TCollectionItem(collection), Params_(std::make_unique<TTOLVANFunctionParams>(this)) {}

TTOLVANFunctions* TTOLVANFunction::Functions() const {
  return static_cast<TTOLVANFunctions*>(Collection());
}

// The scan stops at this item, so only earlier items can stand in for it. With "Calc" at 0 and
// "calc" at 1, item 1 resolves to item 0, and item 0 to itself. It compares Name_ directly because
// Name() calls Ref and would recurse without end.
const TTOLVANFunction& TTOLVANFunction::Ref() const {
  if (Name_.empty() || Collection() == nullptr) return *this;
  const TCollection& c = *Collection();
  for (int i = 0; i < c.Count(); ++i) {
    const auto* item = static_cast<const TTOLVANFunction*>(c.Item(i));
    if (item == this) break;
    if (AnsiSameText(item->Name_, Name_)) return *item;
  }
  return *this;
}

void TTOLVANFunction::SetResultType(TFieldType type) {
  if (type == ResultType_) return;
  CheckInactive(Functions());
  ResultType_ = type;
  Changed(false);
}

void TTOLVANFunction::SetName(std::string_view name) {
  if (name == Name_) return;
  CheckInactive(Functions());
  Name_ = std::string(name);
  Changed(false);
}

void TTOLVANFunction::SetParams(const TTOLVANFunctionParams& params) { Params_->Assign(params); }

void TTOLVANFunction::Assign(const TCollectionItem& source) {
  const auto* function = dynamic_cast<const TTOLVANFunction*>(&source);
  if (function == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  CheckInactive(Functions());
  // The getters resolve the source through Ref, so copying from a repeated name brings over the
  // values of the first function with that name.
  ResultType_ = function->ResultType();
  Params_->Assign(function->Params());
  // The name comes last: if this item stands before the source in the same collection, taking the
  // name earlier could make the source resolve to this item, and it would copy its own old values.
  Name_ = function->Name();
}

std::string TTOLVANFunction::DisplayName() const {
  return Name().empty() ? TCollectionItem::DisplayName() : Name();
}

// ----------------------------------------------------------- TTOLVANFunctions

std::unique_ptr<TCollectionItem> TTOLVANFunctions::NewItem() {
  return std::make_unique<TTOLVANFunction>(this);
}

void TTOLVANFunctions::CheckInactive() const {
  if (Owner() != nullptr && Owner()->IsLoading()) return;
  // The callback is tested before the call because invoking an empty std::function throws.
  if (EngineActive && EngineActive()) DatabaseError(funcmsg::EngineActive, Owner());
}

const TTOLVANFunction* TTOLVANFunctions::Items(int index) const {
  return &static_cast<const TTOLVANFunction*>(Item(index))->Ref();
}

// For a name that is not empty, the result is the first item carrying it, so changes made through
// it are also what later items of that name report.
TTOLVANFunction* TTOLVANFunctions::FindFunction(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    auto* item = static_cast<TTOLVANFunction*>(Item(i));
    if (AnsiSameText(item->Name(), name)) return item;
  }
  return nullptr;
}

TTOLVANFunction* TTOLVANFunctions::FunctionByName(std::string_view name) const {
  TTOLVANFunction* function = FindFunction(name);
  if (function == nullptr) DatabaseErrorFmt(funcmsg::FunctionNotFound, {name}, Owner());
  return function;
}

void TTOLVANFunctions::Assign(const TCollection& source) {
  if (&source == this) return;
  CheckInactive();
  TCollection::Assign(source);
}

uint16_t TTOLVANFunctions::BuildFunctionTable(std::vector<TFunctionEntry>& entries) const {
  const size_t count = static_cast<size_t>(Count());
  // The count is returned as 16 bits, so 65,535 functions pass and 65,536 would wrap to 0.
  if (count > UINT16_MAX)
    DatabaseErrorFmt(funcmsg::TooManyFunctions, {std::to_string(count), std::to_string(UINT16_MAX)},
                     Owner());
  // Value initialization zeroes the entries, which leaves unused parameter slots at 0. Working on
  // a local table keeps the caller's entries unchanged if a later function is refused.
  std::vector<TFunctionEntry> out(count);
  for (size_t i = 0; i < count; ++i) {
    // Items resolves repeated names, so such a function still takes an entry of its own, filled
    // with the first one's data.
    const TTOLVANFunction& function = *Items(static_cast<int>(i));
    const TTOLVANFunctionParams& params = function.Params();
    uint8_t* entry = out[i].data();
    PutShortString(entry, MaxFunctionNameLength + 1, function.Name());
    const TEngineFieldType result = EngineFieldType(function.ResultType());
    if (result.Type == 0) DatabaseErrorFmt(funcmsg::NoResultType, {function.Name()}, Owner());
    entry[129] = result.Type;
    entry[130] = result.SubType;
    const size_t paramCount = static_cast<size_t>(params.Count());
    // The limit keeps the writes below inside the entry: parameter 64 (j = 63) fills bytes 258 and
    // 259, the last two of 260.
    if (paramCount > MaxFunctionParams)
      DatabaseErrorFmt(
          funcmsg::TooManyFunctionParams,
          {std::to_string(paramCount), function.Name(), std::to_string(MaxFunctionParams)},
          Owner());
    entry[131] = static_cast<uint8_t>(paramCount);
    for (size_t j = 0; j < paramCount; ++j) {
      const TEngineFieldType type = EngineFieldType(params.Items(static_cast<int>(j))->DataType());
      if (type.Type == 0) DatabaseErrorFmt(funcmsg::ParamTypeMissing, {function.Name()}, Owner());
      // Here j counts from 0, so the second parameter (j = 1) goes to bytes 134 and 135.
      entry[132 + 2 * j] = type.Type;
      entry[133 + 2 * j] = type.SubType;
    }
  }
  entries = std::move(out);
  return static_cast<uint16_t>(count);
}

}  // namespace tolvan
