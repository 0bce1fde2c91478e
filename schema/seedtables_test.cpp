// The reference tables as a new company folder holds them: every fixed seed
// row stored as written, and the counters set for the rows added later.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/dateutils.h"
#include "engine/datasets/components_fixture.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "schema/createtables.h"
#include "schema/seedrows.h"
#include "schema/tabledefs.h"

namespace lumen {
namespace {

using tolvan::TField;
using tolvan::TTOLVANTable;

class SeededFolder : public tolvan::ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    Folder = Dir.Path().string();
    CreateReferenceTables(Folder);
    tolvan::DefaultSession().AddPassword(std::string(kTablePassword));
  }
  void TearDown() override {
    tolvan::DefaultSession().RemovePassword(std::string(kTablePassword));
    ComponentsTest::TearDown();
  }

  std::unique_ptr<TTOLVANTable> Open(std::string_view name) {
    auto table = std::make_unique<TTOLVANTable>();
    table->SetDatabaseName(Folder);
    table->SetTableName(std::string(name));
    table->Open();
    return table;
  }

  std::string Folder;
};

// A stored value in the cell form of the seed rows; nullptr for no value.
// A text left empty is stored as no value, so "" reads back as nullptr.
std::optional<std::string> StoredCell(const TField& field, const FieldDef& def) {
  if (field.IsNull()) return std::nullopt;
  switch (def.type) {
    case tolvan::ftAutoInc:
    case tolvan::ftInteger: return std::to_string(field.AsInteger());
    case tolvan::ftBCD: return field.AsCurrency().ToFixed(2);
    case tolvan::ftBoolean: return field.AsBoolean() ? "T" : "F";
    case tolvan::ftDate: {
      tolvan::TDateParts date = tolvan::DecodeDate(field.AsDateTime());
      char text[16];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
      return text;
    }
    default: return field.AsString();
  }
}

std::optional<std::string> SeedCell(const char* cell) {
  if (cell == nullptr || *cell == '\0') return std::nullopt;
  return cell;
}

TEST_F(SeededFolder, HoldsEveryFixedSeedRowAsWritten) {
  for (const SeedRows& rows : FixedSeedRows()) {
    SCOPED_TRACE(std::string(rows.table));
    const TableDef* def = FindTableDef(rows.table);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(rows.columns, def->fields.size());
    auto table = Open(rows.table);
    ASSERT_EQ(static_cast<std::size_t>(table->RecordCount()), rows.RowCount());
    // Records rise in insert order, so either key order is the seed order.
    std::size_t row = 0;
    for (table->First(); !table->Eof() && row < rows.RowCount(); table->Next(), ++row) {
      for (std::size_t column = 0; column < rows.columns; ++column) {
        const FieldDef& field = def->fields[column];
        EXPECT_EQ(StoredCell(*table->FieldByName(field.name), field),
                  SeedCell(rows.cells[row * rows.columns + column]))
            << "row " << row << " " << field.name;
      }
    }
  }
}

// The next record added without a `record` of its own gets the number after
// the counter each table was created with.
TEST_F(SeededFolder, NextRecordFollowsTheCounter) {
  struct Next {
    std::string_view table;
    int32_t record;
  };
  for (Next next :
       {Next{"country", 342}, Next{"race", 12}, Next{"religion", 14}, Next{"mdaccess", 258},
        Next{"ifprefer", 5}, Next{"iftblist", 1127}, Next{"statrule", 20}, Next{"taxallow", 87},
        Next{"taxtbl", 12}, Next{"taxtbl2", 12}}) {
    SCOPED_TRACE(std::string(next.table));
    auto table = Open(next.table);
    table->Append();
    table->Post();
    EXPECT_EQ(table->FieldByName("record")->AsInteger(), next.record);
  }
}

}  // namespace
}  // namespace lumen
