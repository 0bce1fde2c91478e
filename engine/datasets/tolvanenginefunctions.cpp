// The engine component's custom functions: the function table the engine
// reads from Functions, and the forwarder of OnCustomFunction that turns the
// engine's arguments into parameters and the event's Result into a value of
// the type the engine wants.
#include <cstring>

#include "engine/base/fieldtypes.h"
#include "engine/datasets/tolvanengine.h"
#include "engine/datasets/tolvanfunctions.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/expressions/valueconvert.h"

namespace tolvan {

namespace {

// The longest value a function may give before it is converted.
constexpr size_t MaxFunctionValueSize = 513;

// The parameters of one call: one per argument, typed from its descriptor;
// a BLOB argument goes by the copy it refers to.
void LoadArguments(const std::vector<TEngineParam>& args, TTOLVANParams& params) {
  for (const TEngineParam& arg : args) {
    TTOLVANParam& param = *params.AddParam();
    param.SetTypeFromEngine(arg.Type.Type, arg.Type.SubType);
    if (arg.IsNull) continue;
    if (arg.Type.Type == fldBLOB) {
      const std::vector<std::vector<uint8_t>> copies{arg.Value};
      uint8_t slot[ParamBlobSlotSize] = {};
      const auto length = static_cast<uint32_t>(arg.Value.size());
      std::memcpy(slot, &length, 4);
      param.SetEngineData(slot, sizeof(slot), copies);
    } else {
      param.SetEngineData(arg.Value.data(), arg.Value.size(), {});
    }
  }
}

// The size of a value of a fixed-size engine type; 0 for texts and bytes.
int32_t FixedTypeSize(uint8_t type) {
  switch (type) {
    case fldDATE: return DATE_SIZE;
    case fldBOOLEAN: return BOOLEAN_SIZE;
    case fldSMALLINT: return SMALLINT_SIZE;
    case fldINTEGER: return INTEGER_SIZE;
    case fldFLOAT: return FLOAT_SIZE;
    case fldBCD: return BCD_SIZE;
    case fldTIME: return TIME_SIZE;
    case fldTIMESTAMP: return TIMESTAMP_SIZE;
    case fldWORD: return WORD_SIZE;
    case fldLARGEINT: return LARGEINT_SIZE;
    default: return 0;
  }
}

std::vector<uint8_t> TextValue(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Result in the engine form of its variant type: the engine type and bytes,
// or none for a variant type without engine form.
std::optional<std::pair<uint8_t, std::vector<uint8_t>>> EngineValueOf(const TVariant& result) {
  if (result.Type() == TVarType::String) return {{fldSTRING, TextValue(result.AsString())}};
  TTOLVANParams holder;
  TTOLVANParam& param = *holder.AddParam();
  switch (result.Type()) {
    case TVarType::Smallint: param.SetAsSmallInt(result.AsInteger()); break;
    case TVarType::Integer:
    case TVarType::Word: param.SetAsInteger(result.AsInteger()); break;
    // A 64-bit integer keeps its value rather than becoming NULL.
    case TVarType::Int64: param.SetAsLargeInt(result.AsInt64()); break;
    case TVarType::Double: param.SetAsFloat(result.AsDouble()); break;
    case TVarType::Currency: param.SetAsBCD(result.AsCurrency()); break;
    case TVarType::Date: param.SetAsDateTime(result.AsDate()); break;
    case TVarType::Boolean: param.SetAsBoolean(result.AsBoolean()); break;
    default: return std::nullopt;
  }
  std::vector<uint8_t> bytes(param.GetEngineDataSize());
  std::vector<std::vector<uint8_t>> copies;
  param.GetEngineData(bytes.data(), copies);
  return {{param.GetEngineType(), std::move(bytes)}};
}

}  // namespace

void TTOLVANEngine::SetFunctions(const TTOLVANFunctions& value) { Functions_->Assign(value); }

void TTOLVANEngine::InstallFunctionListHook() {
  Functions_ = std::make_unique<TTOLVANFunctions>(this);
  Functions_->EngineActive = [this] { return Active(); };
  Engine_->SetFunctionListHandler(
      [this](std::vector<TCustomFunctionEntry>& table, size_t capacity) {
        std::vector<TFunctionEntry> entries;
        Functions_->BuildFunctionTable(entries);
        table.clear();
        for (const TFunctionEntry& entry : entries) {
          if (table.size() >= capacity) break;
          TCustomFunctionEntry function;
          function.Name.assign(reinterpret_cast<const char*>(&entry[1]),
                               std::min<size_t>(entry[0], MAX_CUSTOM_FUNCTION_NAME));
          function.Result = {entry[129], entry[130]};
          const size_t count = std::min<size_t>(entry[131], MAX_CUSTOM_FUNCTION_PARAMS);
          for (size_t j = 0; j < count; ++j)
            function.Params.push_back({entry[132 + 2 * j], entry[133 + 2 * j]});
          table.push_back(std::move(function));
        }
      });
}

void TTOLVANEngine::SetOnCustomFunction(TCustomFunctionEvent event) {
  OnCustomFunction_ = std::move(event);
  if (!OnCustomFunction_) {
    Engine_->SetCustomFunctionHandler(nullptr);
    return;
  }
  Engine_->SetCustomFunctionHandler(
      [this](const std::string& name, const std::vector<TEngineParam>& params,
             TParamType resultType, std::optional<std::vector<uint8_t>>& result) {
        result = RunCustomFunction(name, params, resultType);
      });
}

std::optional<std::vector<uint8_t>> TTOLVANEngine::RunCustomFunction(
    const std::string& name, const std::vector<TEngineParam>& params, TParamType resultType) {
  if (!OnCustomFunction_) return std::nullopt;
  TTOLVANParams args;
  LoadArguments(params, args);
  TVariant result = TVariant::Null();
  OnCustomFunction_(*this, name, args, result);
  if (result.IsClear()) return std::nullopt;
  if (resultType.Type == fldBLOB) {
    if (result.Type() != TVarType::String) return std::nullopt;
    return TextValue(result.AsString());
  }
  auto value = EngineValueOf(result);
  if (!value || value->second.size() > MaxFunctionValueSize) return std::nullopt;
  const auto [type, bytes] = *value;
  if (type == resultType.Type) return bytes;
  // The conversion works in place in a buffer large enough for any text.
  std::vector<uint8_t> buffer(MaxFunctionValueSize + MAX_STRING_SIZE + 1, 0);
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  const int32_t targetSize = FixedTypeSize(resultType.Type);
  const uint8_t scale = resultType.Type == fldBCD ? 4 : 0;
  if (!ConvertFieldValue(type, static_cast<int32_t>(bytes.size()), buffer.data(), buffer.size(),
                         scale, targetSize, resultType.Type))
    return std::nullopt;
  if (targetSize > 0) {
    buffer.resize(static_cast<size_t>(targetSize));
  } else {
    // A text: up to and with its terminating zero.
    const auto* end = static_cast<const uint8_t*>(std::memchr(buffer.data(), 0, buffer.size()));
    buffer.resize(end != nullptr ? static_cast<size_t>(end - buffer.data()) + 1 : buffer.size());
  }
  return buffer;
}

}  // namespace tolvan
