#include "admin/rowsave.h"

#include <utility>

#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvantable.h"

namespace lumen {

namespace {

// The values of the data fields of the current row, the key excepted.
std::vector<std::pair<std::string, tolvan::TVariant>> Snapshot(tolvan::TTOLVANTable& table) {
  std::vector<std::pair<std::string, tolvan::TVariant>> values;
  for (tolvan::TField* field : table.Fields()) {
    if (field->FieldKind() != tolvan::fkData || field->DataType() == tolvan::ftAutoInc) continue;
    values.emplace_back(field->FieldName(), field->Value());
  }
  return values;
}

}  // namespace

void PostInTransaction(tolvan::TTOLVANTable& table, const std::vector<std::string>& tables,
                       const std::function<void()>& afterPost) {
  const bool inserting = table.State() == tolvan::dsInsert;
  const tolvan::TVariant key =
      inserting ? tolvan::TVariant() : table.FieldByName("record")->Value();
  const auto values = Snapshot(table);
  table.CheckActive();
  tolvan::TTOLVANDatabase& database = *table.Database();
  database.StartTransaction(&tables);
  try {
    table.Post();
    if (afterPost) afterPost();
    database.Commit(true);
  } catch (...) {
    database.Rollback();
    // The row as it was before Save: the posted change is gone with the
    // rollback, the typed values come back into a new edit.
    if (table.State() == tolvan::dsBrowse) {
      if (inserting) {
        table.Append();
      } else {
        table.Refresh();
        table.Locate("record", key, {});
        table.Edit();
      }
    }
    for (const auto& [name, value] : values) table.FieldByName(name)->SetValue(value);
    throw;
  }
}

}  // namespace lumen
