// A sorted string list that orders and searches its entries under a locale,
// ignoring case: stop-word lists and word lists of full-text indexes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// Entries stay sorted by LocaleCompareStr under the list's locale, case
// ignored; each entry carries a 32-bit number (a count or a position). Not
// locked: a list belongs to one cursor or engine object.
class TLocaleStringList {
 public:
  struct TEntry {
    std::string Text;
    uint32_t Data = 0;
  };

  explicit TLocaleStringList(uint32_t localeId = 0) : LocaleID_(localeId) {}

  uint32_t GetLocaleID() const { return LocaleID_; }
  // Re-sorts the entries under the new locale.
  void SetLocaleID(uint32_t localeId);
  TDuplicates Duplicates() const { return Duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { Duplicates_ = duplicates; }

  size_t Count() const { return Entries_.size(); }
  // Index checked: out of range raises an engine error.
  const std::string& Strings(size_t index) const;
  uint32_t Data(size_t index) const;
  void SetData(size_t index, uint32_t data);

  // Inserts in order; an equal entry already there is answered instead under
  // dupIgnore and refused with an engine error under dupError.
  size_t Add(std::string_view text, uint32_t data = 0);
  void Delete(size_t index);
  void Clear() { Entries_.clear(); }
  void Sort();

  // Binary search; answers found, `index` is the first equal entry or the
  // insertion point.
  bool Find(std::string_view text, size_t& index) const;
  // Like Find, but an entry ending in "*" also matches every text that begins
  // with the characters before the asterisk.
  bool FindWildcard(std::string_view text, size_t& index) const;
  // The first entry at or after `index` whose first `length` characters equal
  // those of `text`; `index` becomes it, or the insertion point.
  bool FindPrefix(std::string_view text, size_t& index, size_t length) const;
  // -1 when absent.
  long IndexOf(std::string_view text) const;

 private:
  int Compare(std::string_view a, std::string_view b, size_t count = 0) const;
  // Binary search from `low`; `prefixLength` 0 compares whole entries.
  bool Search(std::string_view text, size_t low, size_t prefixLength, size_t& index) const;
  void CheckIndex(size_t index) const;

  std::vector<TEntry> Entries_;
  uint32_t LocaleID_;
  TDuplicates Duplicates_ = TDuplicates::dupIgnore;
};

// The sort order of two entries under the list's locale, case ignored.
int LocaleStringListCompare(const TLocaleStringList& list, size_t index1, size_t index2);

// True when both lists are missing, or both hold the same number of entries
// and the entries at each index are equal under the locale, case ignored.
bool SameLocaleStringLists(uint32_t localeId, const TLocaleStringList* a,
                           const TLocaleStringList* b);

}  // namespace tolvan
