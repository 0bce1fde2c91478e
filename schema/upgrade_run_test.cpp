// The structure statements run on a folder of old tables: tables holding a
// row and only the columns the statements redefine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/datasets/tablecomponent_fixture.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/tolvanquery.h"
#include "schema/upgrade.h"

namespace lumen {
namespace {

using tolvan::DefaultSession;
using tolvan::TTOLVANSession;

// One column a statement adds, as parsed from its text.
struct AddedColumn {
  // The name is copied, because the parsed statement it comes with is gone after each pass of
  // CreateOldTables.
  std::string table;
  std::string name;
  // An engine field type code, which the first test uses to choose how the value is read back.
  uint8_t dataType = 0;
  uint16_t size = 0;
  // False means that the old row must hold null in this column.
  bool defaultGiven = false;
  std::string defaultValue;  // as written, a text in quotes
};

// Turns 'MONTHLY' in quotes into MONTHLY and returns 0.00 unchanged. The length check keeps a lone
// quote character from counting as both the opening and the closing one.
std::string Unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
    return text.substr(1, text.size() - 2);
  return text;
}

// Prepares old tables from the statements themselves, so a column added to the upgrade is covered
// without a change here. CreateOldTables fills `Added` while it parses, and the first test then
// checks those entries against the upgraded tables.
class StructureRun : public tolvan::TableComponentTest {
 protected:
  void SetUp() override {
    TableComponentTest::SetUp();
    // Some statements encrypt their table, and opening it later needs the password. The handler
    // supplies it when the session asks.
    DefaultSession().OnPassword = [](TTOLVANSession& sender, bool& continueAsking) {
      sender.AddPassword("plumwinter7");
      continueAsking = true;
    };
    Query.SetDatabaseName("PayData");
  }
  void TearDown() override {
    // The session is shared by the tests, so its handler and passwords are cleared here and do not
    // carry over into the next one.
    Query.Close();
    DefaultSession().OnPassword = nullptr;
    if (DefaultSession().Active()) DefaultSession().RemoveAllPasswords();
    TableComponentTest::TearDown();
  }

  // Engine errors are passed on to the caller; the test on missing tables depends on catching
  // them.
  void Run(const std::string& sql) {
    Query.SetSQLText(sql);
    Query.ExecSQL();
  }

  // Per table, the old table: `record` and each redefined column with its
  // new type but without default, holding one row.
  void CreateOldTables() {
    std::map<std::string, std::vector<std::string>> columns;
    // The map sorts by name, so this list keeps the order in which tables first appear.
    std::vector<std::string> order;
    for (const StructureStatement& s : StructureStatements()) {
      // Must come before the next line, whose operator[] creates the entry and would make the
      // table look known already.
      if (!columns.contains(std::string(s.table))) order.push_back(std::string(s.table));
      auto& list = columns[std::string(s.table)];
      tolvan::TQueryStatement parsed("PayData");
      parsed.Prepare(std::string(s.sql));
      for (const auto& field : parsed.Query->CreateFields) {
        // `lastbackupdate` of prefer is both added and redefined. It therefore exists in the old
        // table and is also listed here, and its old value of null is what the first test expects.
        if (field->IsAdd) Added.push_back(Describe(s.table, *field));
        // The column as written, its type without the default.
        if (field->IsRedefine) list.push_back(field->DefinitionText);
      }
    }
    for (const std::string& table : order) {
      // The key column is called `oldkey` so that `record`, which the upgrade adds to pcbtbl, is
      // still missing. For leaveadv the text becomes "CREATE TABLE leaveadv (oldkey INTEGER,
      // daystaken DECIMAL(12,2), amount DECIMAL(12,2))".
      std::string sql = "CREATE TABLE " + table + " (oldkey INTEGER";
      for (const std::string& column : columns[table]) sql += ", " + column;
      Run(sql + ")");
      Run("INSERT INTO " + table + " (oldkey) VALUES (1)");
    }
  }

  static AddedColumn Describe(std::string_view table, const tolvan::TCreateField& field) {
    return {std::string(table), field.ColumnName,   field.DataType,
            field.Size,         field.DefaultGiven, field.DefaultValue};
  }

  void RunAll() {
    for (const StructureStatement& s : StructureStatements()) {
      SCOPED_TRACE(s.sql);
      Run(std::string(s.sql));
    }
  }

  // Every file of the folder with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in),
                                                 std::istreambuf_iterator<char>()};
    }
    return files;
  }

  // Per table its fields with type, size and default, its indexes and its
  // rows, as text.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> tables;
    for (const StructureStatement& s : StructureStatements()) {
      std::string& text = tables[std::string(s.table)];
      // A table with several statements is described once, at the first of them.
      if (!text.empty()) continue;
      tolvan::TTOLVANTable& table = Table(std::string(s.table));
      table.Open();
      for (int i = 0; i < table.FieldDefs().Count(); ++i) {
        const auto* def = table.FieldDefs().Items(i);
        text += def->Name() + " " + std::to_string(def->DataType()) + " " +
                std::to_string(def->Size()) + " " + def->DefaultValue() + "\n";
      }
      for (int i = 0; i < table.IndexDefs().Count(); ++i)
        text += "index " + table.IndexDefs().Items(i)->Name() + " " +
                table.IndexDefs().Items(i)->Fields() + "\n";
      // Values are joined with "|" and a row ends in a line break, so a changed, added or lost row
      // changes the text.
      for (table.First(); !table.Eof(); table.Next())
        for (int i = 0; i < table.Fields().Count(); ++i)
          text +=
              table.Fields().Fields(i)->AsString() + (i + 1 < table.Fields().Count() ? "|" : "\n");
      table.Close();
    }
    return tables;
  }

  tolvan::TTOLVANQuery Query;
  std::vector<AddedColumn> Added;
};

TEST_F(StructureRun, OldTablesGetEveryColumnAndTheirRowsTheDefaults) {
  CreateOldTables();
  RunAll();
  std::map<std::string, tolvan::TTOLVANTable*> opened;
  for (const AddedColumn& column : Added) {
    SCOPED_TRACE(column.table + "." + column.name);
    // A reference to the map entry, null on first use, so each table is opened once and the
    // pointer is kept for its other columns.
    tolvan::TTOLVANTable*& table = opened[column.table];
    if (table == nullptr) {
      table = &Table(column.table);
      table->Open();
      // The one old row must have survived the ALTER statements.
      ASSERT_EQ(table->RecordCount(), 1);
    }
    tolvan::TField* field = table->FindField(column.name);
    ASSERT_NE(field, nullptr);
    if (!column.defaultGiven) {
      EXPECT_TRUE(field->IsNull());
      continue;
    }
    ASSERT_FALSE(field->IsNull());
    const std::string value = Unquoted(column.defaultValue);
    switch (column.dataType) {
      case tolvan::fldSTRING: EXPECT_EQ(field->AsString(), value); break;
      // Compares with upper-case TRUE, the way the upgrade writes its flags.
      case tolvan::fldBOOLEAN: EXPECT_EQ(field->AsBoolean(), value == "TRUE"); break;
      case tolvan::fldINTEGER: EXPECT_EQ(field->AsInteger(), std::stoi(value)); break;
      case tolvan::fldBCD: EXPECT_EQ(field->AsFloat(), std::stod(value)); break;
      default: ADD_FAILURE() << "default of an unexpected type";
    }
  }
  for (auto& [name, table] : opened) table->Close();
}

// The second run rewrites no table: the file set, the definitions and the
// rows stay as the first run left them.
TEST_F(StructureRun, ASecondRunChangesNothing) {
  CreateOldTables();
  RunAll();
  const auto names = [](const std::map<std::string, std::string>& files) {
    std::set<std::string> set;
    for (const auto& entry : files) set.insert(entry.first);
    return set;
  };
  // Only file names are compared, not bytes, since a second run may write the same column
  // descriptors again.
  const auto filesBefore = names(Files());
  const auto before = Snapshot();
  RunAll();
  EXPECT_EQ(names(Files()), filesBefore);
  EXPECT_EQ(Snapshot(), before);
}

// No old tables are created here, so the ALTER statements must pass quietly and the index
// statements must fail.
TEST_F(StructureRun, AltersPassOverMissingTablesAndIndexesNeedTheirs) {
  for (const StructureStatement& s : StructureStatements()) {
    SCOPED_TRACE(s.sql);
    if (s.sql.starts_with("CREATE INDEX")) {
      // Starts at 0 for each statement, so an index statement that succeeds by mistake fails the
      // comparison below.
      uint16_t code = 0;
      try {
        Run(std::string(s.sql));
      } catch (const tolvan::ETOLVANEngineError& error) {
        code = error.ErrorCode();
      }
      EXPECT_EQ(code, 11010);
    } else {
      EXPECT_NO_THROW(Run(std::string(s.sql)));
    }
  }
  // An ALTER on a missing table must not have created its data file.
  for (const auto& [name, bytes] : Files()) EXPECT_FALSE(name.ends_with(".dat")) << name;
}

}  // namespace
}  // namespace lumen
