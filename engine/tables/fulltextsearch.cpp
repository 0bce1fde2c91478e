// Words and searches of the full-text index: cutting texts under the table's
// word parameters, TEXTSEARCH and TEXTOCCURS on one value, the key ranges
// and the estimate of a text search in the index, and the cursor access the
// evaluator uses.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "engine/base/textwords.h"
#include "engine/storage/dataengine.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/fulltext.h"
#include "engine/tables/fulltextwords.h"
#include "engine/tables/keycounts.h"

namespace tolvan {

// ---- Word rules -------------------------------------------------------------------

TTextWordRules::TTextWordRules(TDataCursor& cursor)
    : Engine_(cursor.GetSession().Engine),
      TableName_(cursor.GetTableName()),
      LocaleID_(cursor.GetLocaleID()),
      StopWords_(LocaleID_) {
  // The list is created with the table's locale, so lookups of stop words compare by the same
  // rules as the word lists ExtractWords fills.
  for (const std::string& word : cursor.GetTextIndexStopWords()) StopWords_.Add(word);
}

bool TTextWordRules::IsStopWord(std::string_view word) const {
  size_t at = 0;
  return StopWords_.Find(word, at);
}

// True when some stop word begins with `prefix`, as THE does for "th". TextSearchKeyRanges needs
// this, because stop words have no keys.
bool TTextWordRules::IsStopWordPrefix(std::string_view prefix) const {
  size_t at = 0;
  return StopWords_.FindPrefix(prefix, at, prefix.size());
}

// Runs the engine's text hook. The searches apply it to the column value only, never to the search
// text.
std::string TTextWordRules::FilterText(const std::string& fieldName, std::string_view text) const {
  return Engine_.FilterTextIndexText(TableName_, fieldName, text);
}

namespace {

bool IsPrefixWord(const std::string& word) { return !word.empty() && word.back() == '*'; }

// Expects a word that passed IsPrefixWord. The view points into `word` and must not outlive it.
std::string_view PrefixOf(const std::string& word) {
  return std::string_view(word).substr(0, word.size() - 1);
}

}  // namespace

// ---- Cursor ---------------------------------------------------------------------

void TDataCursor::ExtractWords(const std::string& fieldName, std::string_view text, bool wildcards,
                               bool count, TLocaleStringList& words) {
  // Must come first: the space and include characters passed below are read from TextParams_.
  LoadTextIndexParams();
  words.Clear();
  // Set before any word is added, so the list compares words under the table's locale from the
  // start.
  words.SetLocaleID(LocaleID_);
  // No stop words are handed over, so the callers deal with them. In Count mode the data of each
  // word is its number of occurrences, which TextOccurs adds up.
  GetSession().Engine.ExtractTextIndexWords(
      TableName_, fieldName, text, words, TextParams_.SpaceChars, TextParams_.IncludeChars,
      count ? TTextIndexWordMode::Count : TTextIndexWordMode::Position, wildcards);
}

// Every search word must be found in the value, so "cat bird" fails on "cat dog". A search left
// with no words, or with stop words only, is true for any value.
bool TDataCursor::TextSearch(uint16_t fieldNo, const std::string& fieldName, std::string_view text,
                             std::string_view search) {
  (void)fieldNo;
  const TTextWordRules rules(*this);
  TLocaleStringList sought, words;
  ExtractWords(fieldName, search, true, false, sought);
  ExtractWords(fieldName, rules.FilterText(fieldName, text), false, false, words);
  for (size_t i = 0; i < sought.Count(); ++i) {
    const std::string& word = sought.Strings(i);
    size_t at = 0;
    if (IsPrefixWord(word)) {
      const std::string_view prefix = PrefixOf(word);
      // Prefixes are not checked against the stop words: "th*" is found in a text through THE.
      // This is the case the key ranges can't answer exactly.
      if (!words.FindPrefix(prefix, at, prefix.size())) return false;
    } else if (!rules.IsStopWord(word) && !words.Find(word, at)) {
      return false;
    }
  }
  return true;
}

// Adds up the occurrences of all search words. Unlike in TextSearch, a missing word just adds
// nothing: "cat bird" on "cat dog" gives 1.
int32_t TDataCursor::TextOccurs(uint16_t fieldNo, const std::string& fieldName,
                                std::string_view text, std::string_view search) {
  (void)fieldNo;
  const TTextWordRules rules(*this);
  TLocaleStringList sought, words;
  ExtractWords(fieldName, search, true, false, sought);
  ExtractWords(fieldName, rules.FilterText(fieldName, text), false, true, words);
  uint64_t total = 0;
  for (size_t i = 0; i < sought.Count(); ++i) {
    const std::string& word = sought.Strings(i);
    size_t at = 0;
    if (IsPrefixWord(word)) {
      const std::string_view prefix = PrefixOf(word);
      // `at` is both the start of the search and the hit, so the increment moves on to the next
      // match. For "ca*" on "cat and cap", CAP and CAT add 1 each.
      for (; words.FindPrefix(prefix, at, prefix.size()); ++at) total += words.Data(at);
    } else if (!rules.IsStopWord(word) && words.Find(word, at)) {
      total += words.Data(at);
    }
  }
  // The sum is kept in 64 bits and capped at 2147483647, so it can't turn negative.
  return static_cast<int32_t>(std::min<uint64_t>(total, std::numeric_limits<int32_t>::max()));
}

namespace {

TDataTable& OpenTableOf(TDataCursor& cursor) {
  // A cursor without an open table ends here with an engine error instead of a null dereference.
  if (!cursor.Table()) cursor.Raise(TOLVAN_INDEXCORRUPT);
  return *cursor.Table();
}

}  // namespace

// Layout is declared before Tree and so is built first; Tree is constructed with it, and swapping
// the two members would hand it an unbuilt layout.
TTextIndexTree::TTextIndexTree(TDataCursor& cursor)
    : Layout(OpenTableOf(cursor).IndexFile()->GetIndexDescriptor(TextIndexSlot), TextIndexSlot,
             cursor.Table()->DataFile().Fields(), cursor.GetLocaleID()),
      Tree(*cursor.Table()->IndexFile(), TextIndexSlot, Layout, cursor.Table(), &cursor) {}

TTextSearchRanges TextSearchKeyRanges(TDataCursor& cursor, const TKeyLayout& layout,
                                      uint16_t fieldNo, const std::string& fieldName,
                                      std::string_view search) {
  const TTextWordRules rules(cursor);
  TLocaleStringList sought;
  cursor.ExtractWords(fieldName, search, true, false, sought);
  TTextSearchRanges result;
  for (size_t i = 0; i < sought.Count(); ++i) {
    const std::string& word = sought.Strings(i);
    const bool prefix = IsPrefixWord(word);
    // A stop word is found in every text; a record search skips it.
    if (!prefix && rules.IsStopWord(word)) continue;
    const std::string_view stem = prefix ? PrefixOf(word) : std::string_view(word);
    // For "th* cat" the stop word THE begins with "th", so only CAT gets a range and Exact turns
    // false.
    if (prefix && rules.IsStopWordPrefix(stem)) {
      // A record may match through a stop word alone, which has no key: the
      // word narrows nothing, and the records of the other words are tested.
      result.Exact = false;
      continue;
    }
    auto& [low, high] = result.Ranges.emplace_back();
    // The RecordID 0 is a placeholder; the fills below replace it with the two ends of the range.
    MakeTextKey(rules.LocaleID(), fieldNo, stem, 0, low.data());
    // A whole word keeps all of its word bytes (the terminator included); a
    // prefix only its characters, the rest of the word ranging freely.
    const size_t fillFrom =
        prefix ? std::min(stem.size(), kMaxTextIndexWordLength) + 1 : TextKeyWordWidth + 1;
    // Both ends share the bytes before the fill. For "gre*" fillFrom is 3 + 1 = 4, leaving the
    // rest of the word open; for a whole word it is 61 + 1 = 62, leaving only the RecordID open.
    high = low;
    layout.FillKeyLowFrom(low.data(), fillFrom);
    layout.FillKeyHighFrom(high.data(), fillFrom);
  }
  return result;
}

// An estimate from above: a matching record has a key in every range, so it can't be outnumbered
// by the smallest one. Ranges of 40 and 7 keys give 7. A prefix range may count one record several
// times, once for each word it covers.
uint64_t TDataCursor::CountTextIndexMatches(uint16_t fieldNo, const std::string& fieldName,
                                            std::string_view search) {
  TTextIndexTree text(*this);
  const TTextSearchRanges words =
      TextSearchKeyRanges(*this, text.Layout, fieldNo, fieldName, search);
  // Lives to the end of the method, so all ranges and the record count are read within one read
  // operation.
  TReadOperation read(*this);
  std::optional<uint64_t> smallest;
  for (const auto& [low, high] : words.Ranges) {
    const uint64_t count = CountTreeKeys(text.Tree, low.data(), high.data());
    // The first range is compared with itself, as there is no smaller count yet.
    smallest = std::min(smallest.value_or(count), count);
  }
  // Every search word a stop word: every live record matches, as the search
  // of one record answers.
  return smallest.value_or(Table_->DataFile().GetRecordCount());
}

// ---- Evaluator access ---------------------------------------------------------------

TExpCursorAccess* TCursorEvalServices::CursorOf(void* sourceLink) {
  // The link is only compared, never dereferenced, so it may point to anything.
  return sourceLink == static_cast<void*>(&Cursor_) ? this : nullptr;
}

bool TCursorEvalServices::TextSearch(uint16_t fieldNo, std::string_view columnName,
                                     int32_t columnLength, std::string_view columnValue,
                                     std::string_view searchText) {
  // A negative length becomes 0; cast directly, it would turn into a huge size and let the whole
  // value through. A length beyond the value is harmless, as substr stops at its end.
  const size_t length = static_cast<size_t>(std::max(columnLength, 0));
  return Cursor_.TextSearch(fieldNo, std::string(columnName), columnValue.substr(0, length),
                            searchText);
}

int32_t TCursorEvalServices::TextOccurs(uint16_t fieldNo, std::string_view columnName,
                                        std::string_view columnValue, std::string_view searchText) {
  // No column length comes with this call, so the value is searched whole.
  return Cursor_.TextOccurs(fieldNo, std::string(columnName), columnValue, searchText);
}

int32_t TCursorEvalServices::GetLastAutoIncValue() {
  return static_cast<int32_t>(Cursor_.GetLastAutoIncValue());
}

}  // namespace tolvan
