// The word rules of one full-text operation, gathered once from the cursor:
// the table locale, its stop words and the engine's text hook.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/localestringlist.h"

namespace tolvan {

class TDataCursor;
class TDataEngine;

class TTextWordRules {
 public:
  // Loads the cursor's full-text parameters when it has not yet.
  explicit TTextWordRules(TDataCursor& cursor);

  uint32_t LocaleID() const { return LocaleID_; }
  // Compared ignoring case under the table locale.
  bool IsStopWord(std::string_view word) const;
  // Some stop word begins with `prefix` (every one begins with nothing).
  bool IsStopWordPrefix(std::string_view prefix) const;
  // The field's text as the engine's text hook leaves it.
  std::string FilterText(const std::string& fieldName, std::string_view text) const;

 private:
  const TDataEngine& Engine_;
  std::string TableName_;
  uint32_t LocaleID_;
  TLocaleStringList StopWords_;
};

}  // namespace tolvan
