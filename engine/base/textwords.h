// Words of full-text indexes: the default word parameters (stop words, space
// and include characters), the text and word filters, and word extraction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/base/charset.h"
#include "engine/base/localestringlist.h"

namespace tolvan {

// The longest word kept, the same when indexing and when looking words up: the
// word bytes of a text key hold it with its terminating zero.
constexpr size_t kMaxTextIndexWordLength = 60;

// Application hooks. The text filter may rewrite a field's text before it is
// cut into words; the token filter answers whether a word is indexed.
using TTextIndexTextFilter = std::function<void(const std::string& tableName,
                                                const std::string& fieldName, std::string& text)>;
using TTextIndexTokenFilter = std::function<bool(
    const std::string& tableName, const std::string& fieldName, const std::string& word)>;

// Adds the 22 default stop words to the list and fills both sets.
void GetDefaultTextIndexParams(TLocaleStringList& stopWords, TCharSet& spaceChars,
                               TCharSet& includeChars);
void GetDefaultSpaceChars(TCharSet& set);
void GetDefaultIncludeChars(TCharSet& set);

// The text after the text filter; the input itself without a filter or when
// the filter throws.
std::string FilterTextIndexText(const TTextIndexTextFilter& filter, const std::string& tableName,
                                const std::string& fieldName, std::string_view text);
// True without a filter or when the filter throws.
bool FilterTextIndexToken(const TTextIndexTokenFilter& filter, const std::string& tableName,
                          const std::string& fieldName, const std::string& word);

// What the number attached to each word holds.
enum class TTextIndexWordMode {
  Count,     // occurrences, at most 65535
  Position,  // 0-based position of the word's first character, first occurrence
};

// Clears `words`, sets it to ignore duplicates (a repeated word is found again,
// not added) and fills it with the words of `text`. A space character ends a
// word; an include character belongs to it; any other character is dropped
// without ending the word. With wildcards allowed, "*" belongs to words.
void ExtractTextIndexWords(const std::string& tableName, const std::string& fieldName,
                           std::string_view text, TLocaleStringList& words,
                           const TCharSet& spaceChars, const TCharSet& includeChars,
                           TTextIndexWordMode mode, bool allowWildcards,
                           const TTextIndexTokenFilter& tokenFilter = {});

}  // namespace tolvan
