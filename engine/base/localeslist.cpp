/*
 * Answers from one fixed catalogue which locales are installed, what they are called and how they
 * format dates, times and money. IsLocaleInstalled, IsValidLocale and GetLocaleFormatSettings read
 * the catalogue directly, while lookups by name and TDataLocales::GetCollationTable search the
 * list that LoadLocales builds and so need it loaded. CollationKindOf asks IsLocaleInstalled in
 * turn, so the catalogue also decides which locales sort by dictionary. The German phone book has
 * no entry of its own and borrows that of German (Germany), 0x0407 or 1031. SaveFormatSettings and
 * RestoreFormatSettings carry the date order and the separators between a settings record and the
 * process-wide formats.
 */
#include "engine/base/localeslist.h"

#include <algorithm>
#include <utility>

#include "engine/base/locales.h"
#include "engine/base/valuechecks.h"
#include "engine/base/valuetexts.h"

namespace tolvan {
namespace {

// Selects the month and day names that FillNames copies.
enum class TNames { English, Malay, German };

// What the platform knows of an installed locale.
struct TCatalogueEntry {
  // Must be unique in the catalogue, as the first match wins.
  uint32_t LocaleID;
  const char* Name;
  // An entry with an empty code would be left out of the list by LoadLocales and still count as
  // installed.
  const char* Code;
  const char* CurrencyString;
  int32_t CurrencyFormat;
  int32_t NegCurrFormat;
  char ThousandSeparator;
  char DecimalSeparator;
  int32_t CurrencyDecimals;
  char DateSeparator;
  const char* ShortDateFormat;
  const char* LongDateFormat;
  char TimeSeparator;
  // The entries that leave both texts empty also set Clock24, so their time formats show no AM or
  // PM.
  const char* AM;
  const char* PM;
  bool LeadingZeroHour;
  bool Clock24;
  TNames Names;
};

// Text is Windows-1252 ("\xE4" is ä).
constexpr TCatalogueEntry kCatalogue[] = {
    {1033, "English (United States)", "ENU", "$", 0, 0, ',', '.', 2, '/', "M/d/yyyy",
     "dddd, MMMM dd, yyyy", ':', "AM", "PM", false, false, TNames::English},
    {2057, "English (United Kingdom)", "ENG", "\xA3", 0, 1, ',', '.', 2, '/', "dd/MM/yyyy",
     "dd MMMM yyyy", ':', "AM", "PM", true, true, TNames::English},
    {3081, "English (Australia)", "ENA", "$", 0, 1, ',', '.', 2, '/', "d/MM/yyyy",
     "dddd, d MMMM yyyy", ':', "AM", "PM", false, false, TNames::English},
    {4105, "English (Canada)", "ENC", "$", 0, 1, ',', '.', 2, '/', "dd/MM/yyyy", "MMMM d, yyyy",
     ':', "AM", "PM", false, false, TNames::English},
    {5129, "English (New Zealand)", "ENZ", "$", 0, 1, ',', '.', 2, '/', "d/MM/yyyy",
     "dddd, d MMMM yyyy", ':', "a.m.", "p.m.", false, false, TNames::English},
    {6153, "English (Ireland)", "ENI", "\x80", 0, 1, ',', '.', 2, '/', "dd/MM/yyyy", "dd MMMM yyyy",
     ':', "", "", true, true, TNames::English},
    {1086, "Malay (Malaysia)", "MSL", "RM", 0, 1, ',', '.', 2, '/', "dd/MM/yyyy", "dd MMMM yyyy",
     ':', "", "", false, true, TNames::Malay},
    {1031, "German (Germany)", "DEU", "\x80", 3, 8, '.', ',', 2, '.', "dd.MM.yyyy",
     "dddd, d. MMMM yyyy", ':', "", "", true, true, TNames::German},
};

// Null for an ID without an entry, which callers must test. The phone-book ID has to be turned
// into 0x0407 before the call.
const TCatalogueEntry* FindCatalogueEntry(uint32_t localeId) {
  for (const TCatalogueEntry& entry : kCatalogue)
    if (entry.LocaleID == localeId) return &entry;
  return nullptr;
}

// FillNames copies by position, so each month table starts with January and each day table with
// Sunday, whatever the language.
constexpr const char* kEnglishShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kEnglishLongMonths[12] = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
constexpr const char* kEnglishShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kEnglishLongDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
constexpr const char* kMalayShortMonths[12] = {"Jan", "Feb",  "Mac",  "Apr", "Mei", "Jun",
                                               "Jul", "Ogos", "Sept", "Okt", "Nov", "Dis"};
constexpr const char* kMalayLongMonths[12] = {"Januari",   "Februari", "Mac",      "April",
                                              "Mei",       "Jun",      "Julai",    "Ogos",
                                              "September", "Oktober",  "November", "Disember"};
constexpr const char* kMalayShortDays[7] = {"Ahad",   "Isnin",  "Sel",  "Rabu",
                                            "Khamis", "Jumaat", "Sabtu"};
constexpr const char* kMalayLongDays[7] = {"Ahad",   "Isnin",  "Selasa", "Rabu",
                                           "Khamis", "Jumaat", "Sabtu"};
constexpr const char* kGermanShortMonths[12] = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun",
                                                "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
constexpr const char* kGermanLongMonths[12] = {"Januar",    "Februar", "M\xE4rz",  "April",
                                               "Mai",       "Juni",    "Juli",     "August",
                                               "September", "Oktober", "November", "Dezember"};
constexpr const char* kGermanShortDays[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
constexpr const char* kGermanLongDays[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                            "Donnerstag", "Freitag", "Samstag"};

void FillNames(TNames names, TLocaleFormatSettings& settings) {
  // English stands unless another language is chosen. The pointers do not carry the array sizes,
  // so each table needs its full 12 or 7 names for the loops below.
  const char* const* shortMonths = kEnglishShortMonths;
  const char* const* longMonths = kEnglishLongMonths;
  const char* const* shortDays = kEnglishShortDays;
  const char* const* longDays = kEnglishLongDays;
  if (names == TNames::Malay) {
    shortMonths = kMalayShortMonths;
    longMonths = kMalayLongMonths;
    shortDays = kMalayShortDays;
    longDays = kMalayLongDays;
  } else if (names == TNames::German) {
    shortMonths = kGermanShortMonths;
    longMonths = kGermanLongMonths;
    shortDays = kGermanShortDays;
    longDays = kGermanLongDays;
  }
  for (int i = 0; i < 12; ++i) {
    settings.ShortMonthNames[i] = shortMonths[i];
    settings.LongMonthNames[i] = longMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    settings.ShortDayNames[i] = shortDays[i];
    settings.LongDayNames[i] = longDays[i];
  }
}

}  // namespace

bool IsLocaleInstalled(uint32_t localeId) {
  if (localeId == kGermanPhoneBookLocaleID) return FindCatalogueEntry(0x0407) != nullptr;
  // 0 is not a platform locale, so it is not installed here; IsValidLocale accepts it separately.
  return localeId != 0 && FindCatalogueEntry(localeId) != nullptr;
}

TDataLocale::TDataLocale(uint32_t localeId, std::string name, std::string code)
    : LocaleID_(localeId), Name_(std::move(name)), Code_(std::move(code)) {
  // Limits both texts to 255 bytes. Windows-1252 has one byte per character, so the cut cannot
  // split one.
  if (Name_.size() > 255) Name_.resize(255);
  if (Code_.size() > 255) Code_.resize(255);
}

const TCollationTable& TDataLocale::GetCollationTable() const {
  return CollationTableOf(CollationKindOf(LocaleID_));
}

void TDataLocales::LoadLocales() {
  // Starting from an empty list keeps a second call from doubling the items.
  Items_.clear();
  for (const TCatalogueEntry& entry : kCatalogue) {
    if (entry.Code[0] == '\0') continue;
    Items_.push_back(std::make_unique<TDataLocale>(entry.LocaleID, entry.Name, entry.Code));
    // German (Germany) also sorts by phone book.
    if (entry.LocaleID == 0x0407)
      Items_.push_back(std::make_unique<TDataLocale>(kGermanPhoneBookLocaleID,
                                                     "German (German Phone Book)", "DEP"));
  }
  std::stable_sort(Items_.begin(), Items_.end(), [](const auto& a, const auto& b) {
    // AnsiCompareStr sorts under kSystemLocaleID, 2057, which is itself looked up in the
    // catalogue: without that entry the names would sort by bytes instead of by dictionary.
    return AnsiCompareStr(a->Name(), b->Name()) < 0;
  });
  // Added after the sort, so it leads the list whatever the other names are.
  Items_.insert(Items_.begin(), std::make_unique<TDataLocale>(0, "ANSI Standard", "ANSI"));
}

void TDataLocales::FreeLocales() {
  while (!Items_.empty()) Items_.pop_back();  // last first
}

bool TDataLocales::IsValidLocale(uint32_t localeId) const {
  // Does not look at the loaded list, so the answer is the same before LoadLocales and after
  // FreeLocales.
  return localeId == 0 || IsLocaleInstalled(localeId);
}

bool TDataLocales::LocaleNameExists(std::string_view name) const {
  for (const auto& item : Items_)
    if (AnsiSameText(item->Name(), name)) return true;
  return false;
}

uint32_t TDataLocales::GetLocaleID(std::string_view name) const {
  for (const auto& item : Items_)
    if (AnsiSameText(item->Name(), name)) return item->LocaleID();
  // Also the ID of ANSI Standard, so 0 alone does not show whether the name was found.
  return 0;
}

const TCollationTable& TDataLocales::GetCollationTable(uint32_t localeId) const {
  for (const auto& item : Items_)
    if (item->LocaleID() == localeId) return item->GetCollationTable();
  // Reached for an ID that is not in the list, and for every ID while nothing is loaded.
  return CollationTableOf(TCollationKind::Bytes);
}

void GetLocaleFormatSettings(uint32_t localeId, TLocaleFormatSettings& settings) {
  // Clears whatever the caller's record held, so that no field of an earlier locale survives in a
  // branch that does not set it.
  settings = TLocaleFormatSettings{};
  FillNames(TNames::English, settings);
  // ANSI Standard has no catalogue entry. Its time formats are given whole, so it returns before
  // the hour and suffix are put together below.
  if (localeId == 0) {
    settings.CurrencyString = "";
    settings.CurrencyFormat = 0;
    settings.NegCurrFormat = 0;
    settings.ThousandSeparator = ',';
    settings.DecimalSeparator = '.';
    settings.CurrencyDecimals = 2;
    settings.DateSeparator = '-';
    settings.ShortDateFormat = "yyyy-mm-dd";
    settings.LongDateFormat = "dddd, mmmm dd, yyyy";
    settings.TimeSeparator = ':';
    settings.TimeAMString = "AM";
    settings.TimePMString = "PM";
    settings.ShortTimeFormat = "hh:mm";
    settings.LongTimeFormat = "hh:mm:ss";
    return;
  }
  const TCatalogueEntry* entry =
      FindCatalogueEntry(localeId == kGermanPhoneBookLocaleID ? 0x0407 : localeId);
  bool leadingZero = false;
  bool clock24 = false;
  // Fields that the unknown branch leaves out, such as the separators, keep the defaults of
  // TLocaleFormatSettings, and the names stay English.
  if (entry == nullptr) {
    // What a system answers for a locale it does not know.
    settings.CurrencyString = "$";
    settings.ShortDateFormat = "M/d/yyyy";
    settings.LongDateFormat = "dddd, MMMM dd, yyyy";
    settings.TimeAMString = "AM";
    settings.TimePMString = "PM";
  } else {
    settings.CurrencyString = entry->CurrencyString;
    settings.CurrencyFormat = entry->CurrencyFormat;
    settings.NegCurrFormat = entry->NegCurrFormat;
    settings.ThousandSeparator = entry->ThousandSeparator;
    settings.DecimalSeparator = entry->DecimalSeparator;
    settings.CurrencyDecimals = entry->CurrencyDecimals;
    settings.DateSeparator = entry->DateSeparator;
    settings.ShortDateFormat = entry->ShortDateFormat;
    settings.LongDateFormat = entry->LongDateFormat;
    settings.TimeSeparator = entry->TimeSeparator;
    settings.TimeAMString = entry->AM;
    settings.TimePMString = entry->PM;
    leadingZero = entry->LeadingZeroHour;
    clock24 = entry->Clock24;
    FillNames(entry->Names, settings);
  }
  // With a leading zero and a 24-hour clock, 2057 gets "hh:mm"; 1033 has neither and gets "h:mm
  // AMPM"; 1086 has only the 24-hour clock and gets "h:mm". An unknown locale comes out like 1033.
  std::string hour = leadingZero ? "hh" : "h";
  std::string suffix = clock24 ? "" : " AMPM";
  settings.ShortTimeFormat = hour + ":mm" + suffix;
  settings.LongTimeFormat = hour + ":mm:ss" + suffix;
}

// Writes only the two separators and the short date format; the other fields keep what the record
// held.
void SaveFormatSettings(TLocaleFormatSettings& settings) {
  const TLocalDateFormat date = LocalDateFormat();
  settings.DecimalSeparator = RegionalDecimalSeparator();
  settings.DateSeparator = date.Separator;
  // The pattern records just the order of the parts. Its slashes are fixed, and the separator in
  // use travels in DateSeparator.
  switch (date.Order) {
    case TDateOrder::DMY: settings.ShortDateFormat = "dd/mm/yyyy"; break;
    case TDateOrder::MDY: settings.ShortDateFormat = "mm/dd/yyyy"; break;
    case TDateOrder::YMD: settings.ShortDateFormat = "yyyy/mm/dd"; break;
  }
}

void RestoreFormatSettings(const TLocaleFormatSettings& settings) {
  TLocalDateFormat date;
  date.Separator = settings.DateSeparator;
  // Lower-cased because the catalogue writes months as "M": in "M/d/yyyy" the first of d, m and y
  // is then the "m" at 0, which gives MDY.
  const std::string format = AnsiLowerCase(settings.ShortDateFormat);
  const size_t first = format.find_first_of("dmy");
  // A format that begins with the day, or has none of the three letters, keeps the order a new
  // TLocalDateFormat starts with.
  if (first != std::string::npos && format[first] == 'm') date.Order = TDateOrder::MDY;
  if (first != std::string::npos && format[first] == 'y') date.Order = TDateOrder::YMD;
  SetLocalDateFormat(date);
  SetRegionalDecimalSeparator(settings.DecimalSeparator);
}

}  // namespace tolvan
