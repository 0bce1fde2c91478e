/*
 * Supplies the default stop words and character sets and cuts text into indexed words. Extraction
 * walks the text once, collecting include characters until a space character or the end of the
 * text closes the word, which then passes the token filter and goes into the list. The text filter
 * is not run during extraction; a caller applies FilterTextIndexText to the text first. A filter
 * that throws counts as absent.
 */
#include "engine/base/textwords.h"

namespace tolvan {
namespace {

constexpr const char* kDefaultStopWords[] = {
    "A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
    "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

constexpr uint32_t kMaxWordCount = 65535;

// Every character 1..255 for which `member` holds.
template <typename Pred>
void FillCharSet(TCharSet& set, Pred member) {
  set.fill(0u);
  // The loop starts at 1, so the zero byte is in neither set and is dropped from a text without
  // ending a word.
  for (int c = 1; c < 256; ++c)
    if (member(static_cast<char>(c))) IncludeChar(set, static_cast<char>(c));
}

}  // namespace

// The control characters and blank, and the expression language's separators.
void GetDefaultSpaceChars(TCharSet& set) {
  // Without the cast, codes from 128 up would be negative where char is signed and would count as
  // control characters.
  FillCharSet(set, [](char c) { return static_cast<uint8_t>(c) <= ' ' || IsDefaultSpaceChar(c); });
}

// The characters of identifiers: letters, digits, underscore, codes 128..254.
void GetDefaultIncludeChars(TCharSet& set) { FillCharSet(set, IsIdentChar); }

void GetDefaultTextIndexParams(TLocaleStringList& stopWords, TCharSet& spaceChars,
                               TCharSet& includeChars) {
  // The stop words join whatever the list already holds, while both sets are filled afresh.
  for (const char* word : kDefaultStopWords) stopWords.Add(word);
  GetDefaultSpaceChars(spaceChars);
  GetDefaultIncludeChars(includeChars);
}

std::string FilterTextIndexText(const TTextIndexTextFilter& filter, const std::string& tableName,
                                const std::string& fieldName, std::string_view text) {
  if (!filter) return std::string(text);
  // The filter works on a copy, so `text` is still intact if it throws halfway through a change.
  std::string copy(text);
  try {
    filter(tableName, fieldName, copy);
  } catch (...) {
    // An application hook must not stop indexing: the text goes in unfiltered.
    return std::string(text);
  }
  return copy;
}

bool FilterTextIndexToken(const TTextIndexTokenFilter& filter, const std::string& tableName,
                          const std::string& fieldName, const std::string& word) {
  if (!filter) return true;
  try {
    return filter(tableName, fieldName, word);
  } catch (...) {
    return true;  // as without a hook
  }
}

void ExtractTextIndexWords(const std::string& tableName, const std::string& fieldName,
                           std::string_view text, TLocaleStringList& words,
                           const TCharSet& spaceChars, const TCharSet& includeChars,
                           TTextIndexWordMode mode, bool allowWildcards,
                           const TTextIndexTokenFilter& tokenFilter) {
  words.Clear();
  // This must come before the first Add: finish relies on a repeated word giving the index of its
  // existing entry.
  words.SetDuplicates(TDuplicates::dupIgnore);
  std::string word;
  uint32_t start = 0;
  bool started = false;

  // Closes the current word. The word and its start are reset even when the filter refuses it, or
  // the next word would be joined to it.
  auto finish = [&]() {
    if (FilterTextIndexToken(tokenFilter, tableName, fieldName, word)) {
      // A word already listed is answered by Add; its first position stays.
      size_t index = words.Add(word, mode == TTextIndexWordMode::Position ? start : 0);
      // A new word enters with 0 and each occurrence, the first included, adds one, so three
      // occurrences give 3. At 65535 the number stays put.
      if (mode == TTextIndexWordMode::Count) {
        uint32_t number = words.Data(index);
        if (number < kMaxWordCount) words.SetData(index, number + 1);
      }
    }
    word.clear();
    started = false;
  };

  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool wildcard = allowWildcards && c == '*';
    // The wildcard is tested first because "*" is also a default space character and would
    // otherwise end the word.
    if (!wildcard && CharInSet(spaceChars, c)) {
      if (!word.empty()) finish();
    } else if (wildcard || CharInSet(includeChars, c)) {
      if (!started) {
        // The start is the first character kept, not the first one seen: in "'tis" the quote is
        // dropped and the start is 1.
        start = static_cast<uint32_t>(i);
        started = true;
      }
      // Characters past the limit are dropped but the word stays open, so the tail of a long word
      // does not become a second word.
      if (word.size() < kMaxTextIndexWordLength) word += c;
    }
  }
  // A word that reaches the end of the text has no space character to close it.
  if (!word.empty()) finish();
}

}  // namespace tolvan
