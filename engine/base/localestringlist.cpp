/*
 * Keeps text and number entries in the order of the locale's case-blind comparison, so that
 * lookups can use binary search. Search gives both the hit and the insertion point, and Add
 * inserts at that point, so the order holds without sorting again. A change of locale sorts the
 * entries anew. Texts cannot be changed in place, since an entry out of order would mislead later
 * searches.
 */
#include "engine/base/localestringlist.h"

#include <algorithm>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"

namespace tolvan {

int TLocaleStringList::Compare(std::string_view a, std::string_view b, size_t count) const {
  return LocaleCompareStr(LocaleID_, a, b, true, count);
}

void TLocaleStringList::CheckIndex(size_t index) const {
  if (index >= Entries_.size()) {
    // No engine code names a caller's slip; the internal-limit code carries
    // it, with the details in the message context.
    TErrorContext context;
    context.Message = "string list index " + std::to_string(index) + " out of bounds";
    RaiseError(TOLVAN_INTERNALLIMIT, context);
  }
}

// Entries that become equal under the new locale are all kept, whatever the duplicates mode, and
// indexes taken before the call may now point to other entries.
void TLocaleStringList::SetLocaleID(uint32_t localeId) {
  if (localeId == LocaleID_) return;
  LocaleID_ = localeId;
  Sort();
}

const std::string& TLocaleStringList::Strings(size_t index) const {
  CheckIndex(index);
  return Entries_[index].Text;
}

uint32_t TLocaleStringList::Data(size_t index) const {
  CheckIndex(index);
  return Entries_[index].Data;
}

void TLocaleStringList::SetData(size_t index, uint32_t data) {
  CheckIndex(index);
  Entries_[index].Data = data;
}

size_t TLocaleStringList::Add(std::string_view text, uint32_t data) {
  size_t index = 0;
  if (Find(text, index)) {
    // The entry already there keeps its own number; `data` is dropped.
    if (Duplicates_ == TDuplicates::dupIgnore) return index;
    if (Duplicates_ == TDuplicates::dupError) {
      TErrorContext context;
      context.Message = "duplicate string '" + std::string(text) + "' in a sorted list";
      RaiseError(TOLVAN_INTERNALLIMIT, context);
    }
  }
  // Under dupAccept a new equal entry goes in front of the older ones, because Find gives the
  // first of them: "a" then "A" ends as "A", "a".
  Entries_.insert(Entries_.begin() + static_cast<ptrdiff_t>(index),
                  TEntry{std::string(text), data});
  return index;
}

void TLocaleStringList::Delete(size_t index) {
  CheckIndex(index);
  Entries_.erase(Entries_.begin() + static_cast<ptrdiff_t>(index));
}

void TLocaleStringList::Sort() {
  std::stable_sort(Entries_.begin(), Entries_.end(), [this](const TEntry& a, const TEntry& b) {
    return Compare(a.Text, b.Text) < 0;
  });
}

bool TLocaleStringList::Search(std::string_view text, size_t low, size_t prefixLength,
                               size_t& index) const {
  // Half-open search for the first entry not below `text`.
  size_t high = Entries_.size();
  if (low > high) low = high;
  bool found = false;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    int cmp = Compare(Entries_[middle].Text, text, prefixLength);
    if (cmp < 0) {
      low = middle + 1;
    } else {
      // An equal entry does not end the search: closing `high` on it makes `low` stop at the first
      // of several equals.
      if (cmp == 0) found = true;
      high = middle;
    }
  }
  index = low;
  return found;
}

bool TLocaleStringList::Find(std::string_view text, size_t& index) const {
  return Search(text, 0, 0, index);
}

bool TLocaleStringList::FindWildcard(std::string_view text, size_t& index) const {
  if (Find(text, index)) return true;
  // A wildcard entry equals every text that begins with its letters. Looking
  // each possible stem up directly finds it even when plain entries sort
  // between the stem and the text, where one binary search would pass it by.
  for (size_t length = text.size() + 1; length-- > 0;) {
    // Stems run from the whole text down to nothing, so the longest wildcard entry wins:
    // "Database" tries "Database*" first, reaches "Dat*" later and ends with "*" alone.
    std::string stem(text.substr(0, length));
    stem += '*';
    // A separate index, so that a miss leaves `index` at the insertion point of the text itself.
    size_t at = 0;
    if (Find(stem, at)) {
      index = at;
      return true;
    }
  }
  return false;
}

bool TLocaleStringList::FindPrefix(std::string_view text, size_t& index, size_t length) const {
  // Search takes a length of 0 as whole entries, so the empty prefix is handled here.
  if (length == 0) {
    // Every entry begins with nothing.
    index = std::min(index, Entries_.size());
    return index < Entries_.size();
  }
  return Search(text, index, length, index);
}

long TLocaleStringList::IndexOf(std::string_view text) const {
  size_t index = 0;
  return Find(text, index) ? static_cast<long>(index) : -1;
}

int LocaleStringListCompare(const TLocaleStringList& list, size_t index1, size_t index2) {
  return LocaleCompareStr(list.GetLocaleID(), list.Strings(index1), list.Strings(index2), true);
}

bool SameLocaleStringLists(uint32_t localeId, const TLocaleStringList* a,
                           const TLocaleStringList* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->Count() != b->Count()) return false;
  for (size_t i = 0; i < a->Count(); ++i)
    if (LocaleCompareStr(localeId, a->Strings(i), b->Strings(i), true) != 0) return false;
  return true;
}

}  // namespace tolvan
