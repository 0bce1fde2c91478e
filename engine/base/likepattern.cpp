#include "engine/base/likepattern.h"

#include "engine/base/collation.h"
#include "engine/base/locales.h"

namespace tolvan {

namespace {

std::string_view UpToZero(std::string_view s) { return s.substr(0, s.find('\0')); }

// Where the run of "%" that ends the pattern begins (the pattern's size when
// it does not end with one): the rest from p is all "%" exactly when p lies
// in that run.
size_t TrailingPercentStart(std::string_view pattern) {
  size_t start = pattern.size();
  while (start > 0 && pattern[start - 1] == '%') --start;
  return start;
}

}  // namespace

// Two cursors walk the text and the pattern; one back-up point remembers the
// last "%" seen and where in the text its match began. A mismatch retries the
// "%" one character further on. Windows-1252 has no lead bytes, so every
// character is one byte under every locale.
bool MatchLikeP(uint32_t localeId, std::string_view text, std::string_view pattern, char escape) {
  text = UpToZero(text);
  pattern = UpToZero(pattern);
  size_t t = 0, p = 0;
  bool hasBackup = false;
  size_t backupP = 0, backupT = 0;

  const size_t percentRun = TrailingPercentStart(pattern);
  // Characters are equal when their ranks under the locale are; the table is
  // looked up once, not per character.
  const TCollationRanks& ranks = CollationRanksOf(CollationKindOf(localeId));

  auto backtrack = [&]() {
    if (!hasBackup || backupT >= text.size()) return false;
    p = backupP;
    t = backupT + 1;
    hasBackup = false;
    return true;
  };

  for (;;) {
    // '%' as the escape character makes a run of '%' literal, not a wildcard.
    if (escape != '%' && p >= percentRun && p < pattern.size()) return true;
    if (t >= text.size()) {
      if (p >= pattern.size()) return true;
      if (!backtrack()) return false;
      continue;
    }
    if (p >= pattern.size()) {
      if (!backtrack()) return false;
      continue;
    }
    char pc = pattern[p];
    if (escape != 0 && pc == escape) {
      // The escaped character is compared literally; an escape at the very
      // end of the pattern has nothing to match.
      if (p + 1 >= pattern.size()) {
        if (!backtrack()) return false;
        continue;
      }
      pc = pattern[++p];
    } else if (pc == '%') {
      hasBackup = true;
      backupP = p;
      backupT = t;
      ++p;
      continue;
    } else if (pc == '_') {
      ++p;
      ++t;
      continue;
    }
    if (ranks[static_cast<uint8_t>(text[t])] == ranks[static_cast<uint8_t>(pc)]) {
      ++p;
      ++t;
    } else if (!backtrack()) {
      return false;
    }
  }
}

}  // namespace tolvan
