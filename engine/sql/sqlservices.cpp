// The evaluator services of a statement: source tables' cursors for the
// full-text functions and LASTAUTOINC, with the word rules of the table.
#include "engine/sql/sqlservices.h"

#include <string>

#include "engine/base/localestringlist.h"
#include "engine/base/textwords.h"
#include "engine/sql/sqlitems.h"
#include "engine/tables/cursor.h"

namespace tolvan {

namespace {

// Text also carries a number with each word, read back through Data(), which TextOccurs adds up.
struct TWords {
  TLocaleStringList Search;
  TLocaleStringList Text;
  TLocaleStringList Stop;
};

// The search words (wildcards allowed) and the value's words, cut by the
// table's word rules, and its stop words.
void CutWords(TDataCursor& cursor, std::string_view columnName, std::string_view value,
              std::string_view searchText, TTextIndexWordMode mode, TWords& words) {
  const std::string table = cursor.GetTableName();
  const std::string field(columnName);
  const TCharSet& space = cursor.GetTextIndexSpaceChars();
  const TCharSet& include = cursor.GetTextIndexIncludeChars();
  // The search text is cut in Position mode even when the value is cut in Count mode, because only
  // the value's numbers are ever read.
  ExtractTextIndexWords(table, field, searchText, words.Search, space, include,
                        TTextIndexWordMode::Position, true);
  ExtractTextIndexWords(table, field, value, words.Text, space, include, mode, false);
  // Stop words that differ only in case become equal once uppercased; the duplicates are then
  // dropped.
  words.Stop.SetDuplicates(TDuplicates::dupIgnore);
  for (const std::string& stop : cursor.GetTextIndexStopWords()) {
    std::string upper = stop;
    // The cast to unsigned char matters: toupper is undefined for a negative char, which a byte
    // above 127 can be.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    words.Stop.Add(upper);
  }
}

bool IsPrefixWord(const std::string& word) { return !word.empty() && word.back() == '*'; }

}  // namespace

// All search words must be found, in any order, so the first miss ends the search with false. A
// search text that yields no words returns true.
bool TSqlCursorAccess::TextSearch(uint16_t fieldNo, std::string_view columnName,
                                  int32_t columnLength, std::string_view columnValue,
                                  std::string_view searchText) {
  (void)fieldNo;
  (void)columnLength;
  TWords words;
  CutWords(Cursor_, columnName, columnValue, searchText, TTextIndexWordMode::Position, words);
  for (size_t i = 0; i < words.Search.Count(); ++i) {
    const std::string& word = words.Search.Strings(i);
    size_t at = 0;
    if (IsPrefixWord(word)) {
      // The length leaves out the asterisk. Prefix words are not checked against the stop list.
      if (!words.Text.FindPrefix(word, at, word.size() - 1)) return false;
    } else if (!words.Stop.Find(word, at) && !words.Text.Find(word, at)) {
      return false;
    }
  }
  return true;
}

int32_t TSqlCursorAccess::TextOccurs(uint16_t fieldNo, std::string_view columnName,
                                     std::string_view columnValue, std::string_view searchText) {
  (void)fieldNo;
  TWords words;
  CutWords(Cursor_, columnName, columnValue, searchText, TTextIndexWordMode::Count, words);
  int32_t count = 0;
  for (size_t i = 0; i < words.Search.Count(); ++i) {
    const std::string& word = words.Search.Strings(i);
    size_t at = 0;
    if (IsPrefixWord(word)) {
      const size_t length = word.size() - 1;
      // FindPrefix moves `at` to the match, and the increment steps past it; without that the same
      // word would be found forever. With "cat" at 2 and "car" at 1, the search word CA* adds 3.
      while (words.Text.FindPrefix(word, at, length)) {
        count += static_cast<int32_t>(words.Text.Data(at));
        ++at;
      }
    } else if (!words.Stop.Find(word, at) && words.Text.Find(word, at)) {
      count += static_cast<int32_t>(words.Text.Data(at));
    }
  }
  return count;
}

int32_t TSqlCursorAccess::GetLastAutoIncValue() {
  return static_cast<int32_t>(Cursor_.GetLastAutoIncValue());
}

// The wrapper is made on the first request for a table and reused afterwards. The map owns it, so
// callers must not free the pointer. A null link or a table without an open cursor gives null.
TExpCursorAccess* TSqlEvalServices::CursorOf(void* sourceLink) {
  auto* table = static_cast<TSourceTable*>(sourceLink);
  if (!table || !table->Cursor) return nullptr;
  auto& access = Access_[table];
  if (!access) access = std::make_unique<TSqlCursorAccess>(*table->Cursor);
  return access.get();
}

}  // namespace tolvan
