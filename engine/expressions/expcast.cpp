// CastValue (CAST and the conditional functions) and custom functions
// called through the engine's hook.
#include <array>
#include <cstring>

#include "engine/base/locales.h"
#include "engine/expressions/expevaldetail.h"
#include "engine/expressions/expowner.h"
#include "engine/expressions/expvalues.h"
#include "engine/expressions/valueconvert.h"
#include "engine/storage/dataengine.h"

namespace tolvan {

using namespace expval;

namespace {

// Largest source value a conversion reads (the longest declared text, 512
// characters, and its zero); longer values are cut.
constexpr int32_t kConvertSourceLimit = 513;
// The work buffer holds the source and any result form (texts of numbers and
// dates are short).
using TWorkBuffer = std::array<uint8_t, 1024>;

void CopyBytes(TExpToken& target, const uint8_t* bytes, int32_t count) {
  Reserve(target, std::max(target.Size, count));
  if (count > 0) std::memcpy(target.Value(), bytes, static_cast<size_t>(count));
}

}  // namespace

void CastValue(TExpToken& target, const TExpToken& source) {
  if (target.DataType == fldUNKNOWN) {
    // An untyped target (all branches NULL constants) takes the value as it is.
    target.AssignValue(source);
    return;
  }
  if (source.IsNull) {
    if (target.DataType == fldBLOB) target.SetDataSize(1);
    SetNullCleared(target);
    return;
  }
  target.IsNull = false;
  const int32_t sourceSize = std::clamp(source.Size, 0, source.ValueCapacity());
  if (source.DataType == fldBLOB || target.DataType == fldBLOB) {
    if (target.DataType == fldSTRING) {
      int32_t count = std::min(sourceSize, target.Size);
      CopyBytes(target, source.Value(), count);
      if (target.Size > 0) target.Value()[target.Size - 1] = 0;
      if (count < target.Size) target.Value()[count] = 0;
    } else {
      target.SetDataSize(std::max(sourceSize, 1));
      CopyBytes(target, source.Value(), sourceSize);
    }
    return;
  }
  TWorkBuffer work{};
  std::memcpy(work.data(), source.Value(),
              static_cast<size_t>(std::min(sourceSize, kConvertSourceLimit)));
  bool converted =
      ConvertFieldValue(source.DataType, std::min(sourceSize, kConvertSourceLimit), work.data(),
                        work.size() - 1, target.Scale, target.Size, target.DataType);
  if (!converted) {
    SetNullCleared(target);
    return;
  }
  int32_t count = std::clamp(target.Size, 0, static_cast<int32_t>(work.size()));
  CopyBytes(target, work.data(), count);
  if (target.DataType == fldSTRING && count > 0) target.Value()[count - 1] = 0;
  if (target.DataType == fldBOOLEAN) SetBoolean(target, BooleanOf(target));
}

void EvaluateCustomFunction(TExpToken& node, const TExpEvalContext& c) {
  const TDataEngine* engine = FindDataEngine();
  // Looked up at every call: the engine may have reloaded its table since the
  // tree was parsed, and a function that is gone gives NULL.
  const TCustomFunctionEntry* entry =
      engine != nullptr ? engine->FindCustomFunction(node.Text) : nullptr;
  for (size_t i = 0; i < node.ArgCount(); ++i)
    if (node.GetArgument(i) != nullptr) expeval::EvalArg(node, i, c);
  if (entry == nullptr) return SetNullCleared(node);

  std::vector<TEngineParam> params;
  params.reserve(node.ArgCount());
  for (size_t i = 0; i < node.ArgCount(); ++i) {
    const TExpToken* arg = node.GetArgument(i);
    TEngineParam param;
    if (arg == nullptr) {
      params.push_back(std::move(param));
      continue;
    }
    param.Type = {arg->GetParamType(), arg->GetParamSubType()};
    param.IsNull = arg->IsNull;
    // A String (not FixedChar), short or long, loses its trailing blanks and
    // is NULL when nothing is left.
    std::string_view text = IsText(*arg) ? TextOf(*arg) : std::string_view();
    if (arg->DataType == fldSTRING && arg->SubType != fldstCHAR) {
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      if (text.empty()) param.IsNull = true;
    }
    if (arg->GetParamType() == fldBLOB) {
      // Long texts and BLOBs travel as their bytes (never as an address).
      if (IsText(*arg))
        param.Value.assign(text.begin(), text.end());
      else
        param.Value.assign(arg->Value(),
                           arg->Value() + std::clamp(arg->Size, 0, arg->ValueCapacity()));
    } else {
      param.Value.assign(static_cast<size_t>(std::max(arg->GetParamSize(), 0)), 0);
      if (arg->DataType == fldSTRING)
        std::memcpy(param.Value.data(), text.data(), std::min(text.size(), param.Value.size()));
      else
        std::memcpy(param.Value.data(), arg->Value(),
                    std::min(param.Value.size(), static_cast<size_t>(arg->ValueCapacity())));
    }
    params.push_back(std::move(param));
  }

  std::optional<std::vector<uint8_t>> result;
  try {
    result = engine->DoCustomFunction(AnsiUpperCase(node.Text), params, entry->Result);
  } catch (...) {
    // A function that fails in any way gives NULL.
    result.reset();
  }
  if (!result || result->empty() || static_cast<int64_t>(result->size()) > MaxComputedValueSize)
    return SetNullCleared(node);
  node.IsNull = false;
  node.SetDataSize(static_cast<int32_t>(result->size()));
  CopyBytes(node, result->data(), static_cast<int32_t>(result->size()));
}

}  // namespace tolvan
