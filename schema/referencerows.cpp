/*
 * Turns the seed rows of a named table into one flat run of text cells, row after row, with a
 * column count that tells where each row ends. ReferenceSeedRows picks the source: for a generated
 * table a helper formats the records and Owned keeps the texts, and for other names the fixed list
 * is searched. Cells carry no column names, so the order of values in a helper and the count
 * passed to Owned have to agree.
 */
#include "schema/referencerows.h"

#include "engine/base/locales.h"
#include "statutory/schedules/epfschedule.h"
#include "statutory/schedules/socsoschedule.h"

namespace lumen {
namespace {

using tolvan::Currency;

std::string Money(Currency value) { return value.ToFixed(2); }
std::string Int(int32_t value) { return std::to_string(value); }

std::vector<std::string> EpfctrlTexts() {
  std::vector<std::string> texts;
  for (const EpfctrlRow& r : GenerateEpfctrl()) {
    // Seven cells a record, matching the 7 passed to Owned. The rates and the cut-off go in as
    // they stand, without formatting.
    texts.insert(texts.end(), {Int(r.record), r.epfpart, Money(r.maxamt), r.eerate4max,
                               r.errate4max, r.wagecutoff, r.errate4bonuswage});
  }
  return texts;
}

std::vector<std::string> EpfschTexts(const std::vector<EpfschRow>& rows) {
  std::vector<std::string> texts;
  for (const EpfschRow& r : rows) {
    // Twenty cells a record, shared by epfsch, epfsch19 and epfsch21; a value added here changes
    // the column count of all three calls.
    texts.insert(texts.end(),
                 {Int(r.record), Money(r.fromamt), Money(r.toamt), Int(r.ee),   Int(r.er),
                  Int(r.ee7),    Int(r.ee9),       Int(r.ee11),    Int(r.er13), Int(r.ee8),
                  Int(r.eepa),   Int(r.erpa),      Int(r.eepb),    Int(r.erpb), Int(r.eepc),
                  Int(r.erpc),   Int(r.eepd),      Int(r.erpd),    Int(r.eepe), Int(r.erpe)});
  }
  return texts;
}

std::vector<std::string> Epfsch20Texts() {
  std::vector<std::string> texts;
  for (const Epfsch20Row& r : GenerateEpfSch20()) {
    // Eighteen cells a record: the layout of EpfschTexts without ee7 and ee11, which is why this
    // table has its own helper and count.
    texts.insert(texts.end(),
                 {Int(r.record), Money(r.fromamt), Money(r.toamt), Int(r.ee), Int(r.er), Int(r.ee9),
                  Int(r.er13), Int(r.ee8), Int(r.eepa), Int(r.erpa), Int(r.eepb), Int(r.erpb),
                  Int(r.eepc), Int(r.erpc), Int(r.eepd), Int(r.erpd), Int(r.eepe), Int(r.erpe)});
  }
  return texts;
}

std::vector<std::string> SocschTexts(const std::vector<SocschRow>& rows) {
  std::vector<std::string> texts;
  for (const SocschRow& r : rows) {
    texts.insert(texts.end(), {Int(r.record), Money(r.fromamt), Money(r.toamt), Money(r.ee),
                               Money(r.er), Int(r.socsorate), Money(r.eisee), Money(r.eiser)});
  }
  return texts;
}

bool Is(std::string_view table, std::string_view name) { return tolvan::AnsiSameText(table, name); }

}  // namespace

ReferenceRows ReferenceRows::Owned(std::string_view table, size_t columns,
                                   std::vector<std::string> texts) {
  ReferenceRows rows;
  rows.texts_ = std::move(texts);
  rows.cells_.reserve(rows.texts_.size());
  // The pointers are taken only once the texts are in their final vector. Changing or adding to
  // texts_ afterwards would leave them dangling, and short strings keep their characters inside
  // the string object itself.
  for (const std::string& text : rows.texts_) rows.cells_.push_back(text.c_str());
  // The column count is taken on trust: 14 texts with 7 columns make two rows, and a wrong count
  // would shift every value after the first row.
  rows.view_ = SeedRows{table, columns, rows.cells_};
  return rows;
}

ReferenceRows ReferenceRows::Fixed(const SeedRows& fixed) {
  ReferenceRows rows;
  rows.view_ = fixed;
  return rows;
}

ReferenceRows ReferenceSeedRows(std::string_view table) {
  if (Is(table, "epfctrl")) return ReferenceRows::Owned("epfctrl", 7, EpfctrlTexts());
  if (Is(table, "epfsch")) return ReferenceRows::Owned("epfsch", 20, EpfschTexts(GenerateEpfSch()));
  if (Is(table, "epfsch19"))
    return ReferenceRows::Owned("epfsch19", 20, EpfschTexts(GenerateEpfSch19()));
  if (Is(table, "epfsch20")) return ReferenceRows::Owned("epfsch20", 18, Epfsch20Texts());
  if (Is(table, "epfsch21"))
    return ReferenceRows::Owned("epfsch21", 20, EpfschTexts(GenerateEpfSch21()));
  if (Is(table, "socsch")) return ReferenceRows::Owned("socsch", 8, SocschTexts(GenerateSocSch()));
  if (Is(table, "socsch22"))
    return ReferenceRows::Owned("socsch22", 8, SocschTexts(GenerateSocSch22()));
  if (Is(table, "socsch24"))
    return ReferenceRows::Owned("socsch24", 8, SocschTexts(GenerateSocSch24()));
  // Reached only by names not matched above, so a fixed entry under a generated table's name would
  // never be used.
  for (const SeedRows& fixed : FixedSeedRows())
    if (Is(fixed.table, table)) return ReferenceRows::Fixed(fixed);
  // An unknown table gets no cells and a column count of 0, so a caller must not divide by the
  // count unchecked.
  return ReferenceRows::Fixed(SeedRows{table, 0, {}});
}

}  // namespace lumen
