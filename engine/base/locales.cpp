#include "engine/base/locales.h"

#include <array>
#include <cstring>

#include "engine/base/localeslist.h"

namespace tolvan {
namespace {

struct TCaseTables {
  std::array<uint8_t, 256> Upper;
  std::array<uint8_t, 256> Lower;

  void Pair(int lower, int upper) {
    Upper[lower] = static_cast<uint8_t>(upper);
    Lower[upper] = static_cast<uint8_t>(lower);
  }

  TCaseTables() {
    for (int c = 0; c < 256; ++c) Upper[c] = Lower[c] = static_cast<uint8_t>(c);
    for (int c = 'a'; c <= 'z'; ++c) Pair(c, c - 32);
    // à..ö / À..Ö and ø..þ / Ø..Þ; 247 (÷) and 215 (×) are not letters.
    for (int c = 224; c <= 254; ++c)
      if (c != 247) Pair(c, c - 32);
    Pair(154, 138);  // š Š
    Pair(156, 140);  // œ Œ
    Pair(158, 142);  // ž Ž
    Pair(255, 159);  // ÿ Ÿ
  }
};

const TCaseTables& CaseTables() {
  static const TCaseTables tables;
  return tables;
}

// The part of a view that takes part in a comparison.
std::string_view Effective(std::string_view text, size_t count) {
  if (count > 0 && text.size() > count) text = text.substr(0, count);
  // Most texts compared are short: a plain loop costs less than a call.
  size_t n = 0;
  while (n < text.size() && text[n] != '\0') ++n;
  return text.substr(0, n);
}

int Sign(int value) { return (value > 0) - (value < 0); }

// Maps the text up to its first zero byte (at most `length` bytes) through
// a case table, fetched once rather than per character.
void MapCase(const std::array<uint8_t, 256>& table, char* text, size_t length) {
  for (size_t i = 0; i < length && text[i] != '\0'; ++i)
    text[i] = static_cast<char>(table[static_cast<uint8_t>(text[i])]);
}

}  // namespace

TCollationKind CollationKindOf(uint32_t localeId) {
  if (localeId == 0 || !IsLocaleInstalled(localeId)) return TCollationKind::Bytes;
  return TCollationKind::Dictionary;
}

char AnsiUpperChar(char c) {
  return static_cast<char>(CaseTables().Upper[static_cast<uint8_t>(c)]);
}

char AnsiLowerChar(char c) {
  return static_cast<char>(CaseTables().Lower[static_cast<uint8_t>(c)]);
}

std::string AnsiUpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AnsiUpperChar(c);
  return result;
}

std::string AnsiLowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AnsiLowerChar(c);
  return result;
}

void LocaleUpperCase(uint32_t localeId, char* text, size_t length) {
  (void)localeId;  // one case mapping serves every locale
  MapCase(CaseTables().Upper, text, length);
}

void LocaleLowerCase(uint32_t localeId, char* text, size_t length) {
  (void)localeId;
  MapCase(CaseTables().Lower, text, length);
}

void LocaleUpperCase(uint32_t localeId, std::string& text) {
  LocaleUpperCase(localeId, text.data(), text.size());
}

void LocaleLowerCase(uint32_t localeId, std::string& text) {
  LocaleLowerCase(localeId, text.data(), text.size());
}

int LocaleCompareChar(uint32_t localeId, char a, char b) {
  const TCollationRanks& ranks = CollationRanksOf(CollationKindOf(localeId));
  return Sign(int(ranks[static_cast<uint8_t>(a)]) - int(ranks[static_cast<uint8_t>(b)]));
}

int LocaleCompareStr(uint32_t localeId, std::string_view a, std::string_view b, bool ignoreCase,
                     size_t count) {
  const TCollationKind kind = CollationKindOf(localeId);
  a = Effective(a, count);
  b = Effective(b, count);
  size_t common = a.size() < b.size() ? a.size() : b.size();
  if (kind == TCollationKind::Bytes && !ignoreCase) {
    // Byte ranks are the bytes themselves, so the bytes decide: short texts
    // (most keys and filter values) byte by byte, longer ones by memcmp.
    int order = 0;
    if (common <= 16) {
      for (size_t i = 0; i < common && order == 0; ++i)
        order = int(static_cast<uint8_t>(a[i])) - int(static_cast<uint8_t>(b[i]));
    } else {
      order = std::memcmp(a.data(), b.data(), common);
    }
    if (order != 0) return order < 0 ? -1 : 1;
    return Sign(int(a.size() > common) - int(b.size() > common));
  }
  const TCollationRanks& ranks = CollationRanksOf(kind);
  const auto& upper = CaseTables().Upper;
  for (size_t i = 0; i < common; ++i) {
    uint8_t ca = static_cast<uint8_t>(a[i]);
    uint8_t cb = static_cast<uint8_t>(b[i]);
    if (ignoreCase) {
      ca = upper[ca];
      cb = upper[cb];
    }
    if (ca != cb) return ranks[ca] < ranks[cb] ? -1 : 1;
  }
  return Sign(int(a.size() > common) - int(b.size() > common));
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  return LocaleCompareStr(kSystemLocaleID, a, b, false);
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  return LocaleCompareStr(kSystemLocaleID, a, b, true);
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  // What AnsiCompareText answers 0 for, without the collation: texts equal
  // ignoring case have the same length and the same upper-case bytes
  // (ranks only order texts that differ). Field names are looked up so.
  a = Effective(a, 0);
  b = Effective(b, 0);
  if (a.size() != b.size()) return false;
  const auto& upper = CaseTables().Upper;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper[static_cast<uint8_t>(a[i])] != upper[static_cast<uint8_t>(b[i])]) return false;
  }
  return true;
}

}  // namespace tolvan
