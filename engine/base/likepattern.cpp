#include "engine/base/likepattern.h"

#include "engine/base/locales.h"

namespace tolvan {

namespace {

std::string_view UpToZero(std::string_view s) { return s.substr(0, s.find('\0')); }

bool IsAllPercent(std::string_view rest) {
  if (rest.empty()) return false;
  for (char c : rest)
    if (c != '%') return false;
  return true;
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

  auto backtrack = [&]() {
    if (!hasBackup || backupT >= text.size()) return false;
    p = backupP;
    t = backupT + 1;
    hasBackup = false;
    return true;
  };

  for (;;) {
    // '%' as the escape character makes a run of '%' literal, not a wildcard.
    if (escape != '%' && IsAllPercent(pattern.substr(p))) return true;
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
    if (LocaleCompareChar(localeId, text[t], pc) == 0) {
      ++p;
      ++t;
    } else if (!backtrack()) {
      return false;
    }
  }
}

}  // namespace tolvan
