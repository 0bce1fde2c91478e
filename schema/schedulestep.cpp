/*
 * Upgrades an existing database in two parts: the cut-off edit, which opens and closes its own
 * table component, and the creation of the new table from generated rows. The existence checks
 * come before both, so a database that fails them is left untouched.
 */
#include "schema/schedulestep.h"

#include "engine/base/textutils.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "schema/createtables.h"
#include "schema/referencerows.h"
#include "statutory/schedules/epfschedule.h"

namespace lumen {
namespace {

void LowerFormerWageCutoff(const std::string& database) {
  tolvan::TTOLVANTable table;
  table.SetDatabaseName(database);
  table.SetTableName("epfctrl");
  if (!table.Exists()) return;
  table.Open();
  tolvan::TField* cutoff = table.FindField("wagecutoff");
  if (cutoff != nullptr) {
    for (table.First(); !table.Eof(); table.Next()) {
      // Compared as text, not by value: "20000" is replaced, but "20000.00" counts as a different
      // setting and stays.
      if (tolvan::TrimBlanksView(cutoff->AsString()) != kFormerSeededWageCutoff) continue;
      table.Edit();
      cutoff->SetAsString(kSeededWageCutoff);
      table.Post();
    }
  }
  table.Close();
}

}  // namespace

bool ApplySchedule2024Step(const std::string& database) {
  const TableDef* def = FindTableDef("socsch24");
  tolvan::TTOLVANTable table;
  table.SetDatabaseName(database);
  table.SetTableName("socsch22");
  if (!table.Exists()) return false;
  table.SetTableName("socsch24");
  if (table.Exists()) return false;
  // Must come before the creation: once socsch24 exists, the check above returns early and the
  // cut-off would never be lowered.
  LowerFormerWageCutoff(database);
  const ReferenceRows rows = ReferenceSeedRows("socsch24");
  // The view points into rows, which therefore has to live until the table is filled.
  const SeedRows view = rows.View();
  CreateTableIfMissing(table, database, *def, &view);
  return true;
}

}  // namespace lumen
