// The locales the engine knows: the platform's locale catalogue (in place of
// the operating system's installed locales), the engine's locale list with its
// collation tables, and the date, time, number and currency formats of a locale.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/collation.h"

namespace tolvan {

// Locale IDs: language ID in the low 16 bits (primary language in its low 10
// bits, sub-language above), sort order in bits 16 to 19.
constexpr uint32_t kGermanPhoneBookLocaleID = 0x10407;

// True when the platform knows the locale: a catalogue entry, or the phone-book
// sort order of German (Germany). Locale 0 is no installed locale.
bool IsLocaleInstalled(uint32_t localeId);

// Formats of a locale, as the upgrade of old tables reads values stored as text.
struct TLocaleFormatSettings {
  std::string CurrencyString;
  int32_t CurrencyFormat = 0;
  int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  int32_t CurrencyDecimals = 2;
  char DateSeparator = '/';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // Sunday first
  std::array<std::string, 7> LongDayNames;   // Sunday first
};

// One known locale.
class TDataLocale {
 public:
  TDataLocale(uint32_t localeId, std::string name, std::string code);

  uint32_t LocaleID() const { return LocaleID_; }
  const std::string& Name() const { return Name_; }
  const std::string& Code() const { return Code_; }
  // The characters in the locale's order. The tables are immutable and shared,
  // so concurrent first use needs no lock.
  const TCollationTable& GetCollationTable() const;

 private:
  uint32_t LocaleID_;
  std::string Name_;  // at most 255 characters
  std::string Code_;  // at most 255 characters
};

// The engine's locale list: "ANSI Standard" first, the others sorted by name.
// Built once before use and only read afterwards.
class TDataLocales {
 public:
  void LoadLocales();
  void FreeLocales();

  size_t Count() const { return Items_.size(); }
  const TDataLocale& Item(size_t index) const { return *Items_.at(index); }

  bool IsValidLocale(uint32_t localeId) const;
  bool LocaleNameExists(std::string_view name) const;
  // 0 when no entry has the name (case ignored).
  uint32_t GetLocaleID(std::string_view name) const;
  // The table of the first entry with the ID; "ANSI Standard"'s otherwise.
  const TCollationTable& GetCollationTable(uint32_t localeId) const;

 private:
  std::vector<std::unique_ptr<TDataLocale>> Items_;
};

// Fills `settings` with the formats of a locale; an unknown locale gets the
// defaults a system answers when it knows nothing of the locale.
void GetLocaleFormatSettings(uint32_t localeId, TLocaleFormatSettings& settings);

// The process-wide formats that text conversions read are the regional decimal
// separator (valuetexts.h) and the local short date form (valuechecks.h).
// SaveFormatSettings copies them into DecimalSeparator, DateSeparator and
// ShortDateFormat ("/" there stands for the separator) and leaves the other
// fields alone; RestoreFormatSettings sets them from those fields, the date
// order from the first of "d", "m" and "y" (any case) in ShortDateFormat.
// The upgrade of old tables brackets its reading of values stored as text
// with them, under the engine lock.
void SaveFormatSettings(TLocaleFormatSettings& settings);
void RestoreFormatSettings(const TLocaleFormatSettings& settings);

}  // namespace tolvan
