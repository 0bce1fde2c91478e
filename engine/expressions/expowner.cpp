#include "engine/expressions/expowner.h"

#include <stdexcept>

#include "engine/storage/dataengine.h"

namespace tolvan {

std::optional<TExpCustomFunction> LookupCustomFunction(const TExpressionOwner* owner,
                                                       const std::string& name) {
  if (owner)
    if (const TExpCustomFunction* function = owner->FindCustomFunction(name)) return *function;
  const TDataEngine* engine = nullptr;
  try {
    engine = &GetDataEngine();
  } catch (const std::logic_error&) {
    return std::nullopt;  // no engine object in this process
  }
  const TCustomFunctionEntry* entry = engine->FindCustomFunction(name);
  if (!entry) return std::nullopt;
  TExpCustomFunction function{entry->Name, entry->Result.Type, entry->Result.SubType, {}};
  for (const TParamType& param : entry->Params)
    function.Params.push_back({param.Type, param.SubType});
  return function;
}

}  // namespace tolvan
