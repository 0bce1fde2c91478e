// The full-text index of a table as the rest of the engine uses it: the
// upkeep that record writes call, the whole-index build and check of index
// builds and repair, and the cursor access of TEXTSEARCH and TEXTOCCURS in
// expressions. The key operations themselves are the cursor's (fulltext.cpp,
// fulltextsearch.cpp).
//
// Text key (index slot 31, 68 bytes; one per distinct indexed word of each
// indexed field of each record, linked to the record's physical number):
//
// | Offset | Width | Content                                                |
// |--------|-------|--------------------------------------------------------|
// | 0      | 1     | 1                                                      |
// | 1      | 2     | the field's number, big-endian                         |
// | 3      | 61    | the word upper-cased under the table locale, at most   |
// |        |       | 60 characters, zero-padded                             |
// | 64     | 4     | the record's RecordID, integer key form                |
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/expressions/expevaluator.h"
#include "engine/tables/keycounts.h"
#include "engine/tables/textindexupkeep.h"

namespace tolvan {

class TDataCursor;

// Byte positions of a text key.
constexpr size_t TextKeyFieldStart = 1;
constexpr size_t TextKeyWordStart = 3;
constexpr size_t TextKeyWordWidth = 61;
constexpr size_t TextKeyRecordIDStart = 64;

// The text key of `word` (upper-cased here; cut to the longest word kept) in
// field `fieldNo` of the record with `recordID`, into 68 bytes at `key`.
void MakeTextKey(uint32_t localeId, uint16_t fieldNo, std::string_view word, uint32_t recordID,
                 uint8_t* key);

// The tree of the full-text index of the cursor's table, apart from the
// cursor's active index.
struct TTextIndexTree {
  explicit TTextIndexTree(TDataCursor& cursor);
  TKeyLayout Layout;
  TBTree Tree;
};

// A text search of one field as the full-text index answers it: a record
// matches when it has a key in every range (one per search word that is not
// a stop word; a word ending in "*" is a prefix). No range: every record.
// A prefix that a stop word begins with gets no range and makes the answer
// in-`Exact`: a record may match it through a stop word, which has no key,
// so the records of the ranges are only the candidates to test one by one.
struct TTextSearchRanges {
  using TKey = std::array<uint8_t, MaxKeyBufferSize>;
  std::vector<std::pair<TKey, TKey>> Ranges;
  bool Exact = true;
};
TTextSearchRanges TextSearchKeyRanges(TDataCursor& cursor, const TKeyLayout& layout,
                                      uint16_t fieldNo, const std::string& fieldName,
                                      std::string_view search);

// The upkeep every cursor uses; it keeps no state of its own.
class TFullTextUpkeep final : public ITextIndexUpkeep {
 public:
  bool AddRecord(TDataCursor& cursor, uint32_t record, std::span<const uint8_t> data) override;
  bool UpdateRecord(TDataCursor& cursor, uint32_t record, std::span<const uint8_t> oldData,
                    std::span<const uint8_t> newData) override;
  bool RemoveRecord(TDataCursor& cursor, uint32_t record, std::span<const uint8_t> data) override;
  std::vector<TTextKeyChange> TakeChanges(TDataCursor& cursor) override;
};
ITextIndexUpkeep& FullTextUpkeep();

// Fills the empty full-text index from every live record (index builds and
// repair). The caller holds the table's write lock and flushes afterwards.
void BuildTextIndex(TDataCursor& cursor);
// The physical number of the first live record whose keys are not all in
// the full-text index; 0 when every record's keys are there.
uint32_t CheckTextIndex(TDataCursor& cursor);

// The cursor as the expression evaluator asks for it: TEXTSEARCH and
// TEXTOCCURS on its records, LASTAUTOINC. A node's source link names the
// cursor; a link naming anything else gives no cursor.
class TCursorEvalServices final : public TExpEvalServices, public TExpCursorAccess {
 public:
  explicit TCursorEvalServices(TDataCursor& cursor) : Cursor_(cursor) {}
  TExpCursorAccess* CursorOf(void* sourceLink) override;
  bool TextSearch(uint16_t fieldNo, std::string_view columnName, int32_t columnLength,
                  std::string_view columnValue, std::string_view searchText) override;
  int32_t TextOccurs(uint16_t fieldNo, std::string_view columnName, std::string_view columnValue,
                     std::string_view searchText) override;
  int32_t GetLastAutoIncValue() override;

 private:
  TDataCursor& Cursor_;
};

}  // namespace tolvan
