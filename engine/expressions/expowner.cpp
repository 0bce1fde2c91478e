/*
 * Resolves custom functions for the expression code: an owner's own match wins, and the engine's
 * registrations are asked only after that. Having no engine object counts as finding nothing, not
 * as an error.
 */
#include "engine/expressions/expowner.h"

#include <stdexcept>

#include "engine/storage/dataengine.h"

namespace tolvan {

const TDataEngine* FindDataEngine() {
  try {
    return &GetDataEngine();
  } catch (const std::logic_error&) {
    return nullptr;  // GetDataEngine refuses when no engine object was made
  }
}

std::optional<TExpCustomFunction> LookupCustomFunction(const TExpressionOwner* owner,
                                                       const std::string& name) {
  if (owner)
    if (const TExpCustomFunction* function = owner->FindCustomFunction(name)) return *function;
  const TDataEngine* engine = FindDataEngine();
  if (!engine) return std::nullopt;
  const TCustomFunctionEntry* entry = engine->FindCustomFunction(name);
  if (!entry) return std::nullopt;
  // Rebuilt by value in the owner's form, so both sources give callers the same type; only
  // parameter types and subtypes carry over.
  TExpCustomFunction function{entry->Name, entry->Result.Type, entry->Result.SubType, {}};
  for (const TParamType& param : entry->Params)
    function.Params.push_back({param.Type, param.SubType});
  return function;
}

}  // namespace tolvan
