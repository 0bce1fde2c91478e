// The stored queries and the structure statements against the table
// definitions: independent transcriptions checked one against the other.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/datasets/tablecomponent_fixture.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/tolvanquery.h"
#include "schema/createtables.h"
#include "schema/queries.h"
#include "schema/tabledefs.h"
#include "schema/upgrade.h"

namespace lumen {
namespace {

using tolvan::DefaultSession;
using tolvan::TTOLVANSession;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string Unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
    return std::string(text.substr(1, text.size() - 2));
  return std::string(text);
}

// The dataset type and size of a column of a statement, as a definition
// writes them.
std::pair<tolvan::TFieldType, int> DefinitionType(const tolvan::TCreateField& field) {
  switch (field.DataType) {
    case tolvan::fldSTRING: return {tolvan::ftString, field.Size};
    case tolvan::fldINTEGER:
      return {field.SubType == tolvan::fldstAUTOINC ? tolvan::ftAutoInc : tolvan::ftInteger, 0};
    case tolvan::fldBCD: return {tolvan::ftBCD, field.Scale};
    case tolvan::fldBOOLEAN: return {tolvan::ftBoolean, 0};
    case tolvan::fldDATE: return {tolvan::ftDate, 0};
    case tolvan::fldTIMESTAMP: return {tolvan::ftDateTime, 0};
    case tolvan::fldBLOB:
      return {field.SubType == tolvan::fldstMEMO ? tolvan::ftMemo : tolvan::ftBlob, 0};
    default: return {tolvan::ftUnknown, 0};
  }
}

// Two defaults of one type are the same value: numbers by value, logicals
// in any case, texts letter for letter.
bool SameDefault(tolvan::TFieldType type, const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  switch (type) {
    case tolvan::ftInteger:
    case tolvan::ftBCD: return std::stod(a) == std::stod(b);
    case tolvan::ftBoolean: return Lower(a) == Lower(b);
    default: return a == b;
  }
}

// The columns whose upgrade default differs from a new table's on purpose:
// an upgrade switches neither on for a company that had them off.
bool UpgradeDefaultDiffers(std::string_view table, std::string_view column) {
  return (table == "empdata" && column == "hrdfyes") || (table == "prefer" && column == "compeis");
}

// The part columns an upgrade adds to an EPF schedule fill the old bands
// with 0; a new schedule has no default, its seed rows give every value.
bool ZeroForOldBands(std::string_view table, const tolvan::TCreateField& field) {
  return table.starts_with("epfsch") && field.IsAdd && field.DataType == tolvan::fldINTEGER;
}

TEST(StructureAgainstDefinitions, EveryColumnHasItsDefinitionsTypeSizeAndDefault) {
  for (const StructureStatement& s : StructureStatements()) {
    const TableDef* def = FindTableDef(s.table);
    ASSERT_NE(def, nullptr) << s.table;
    tolvan::TQueryStatement parsed("MyData");
    parsed.Prepare(std::string(s.sql));
    for (const auto& field : parsed.Query->CreateFields) {
      SCOPED_TRACE(std::string(s.table) + "." + field->ColumnName);
      const FieldDef* column = def->FindField(field->ColumnName);
      ASSERT_NE(column, nullptr);
      const auto [type, size] = DefinitionType(*field);
      EXPECT_EQ(type, column->type);
      EXPECT_EQ(size, column->size);
      const std::string written = field->DefaultGiven ? Unquoted(field->DefaultValue) : "";
      if (UpgradeDefaultDiffers(s.table, field->ColumnName)) {
        EXPECT_EQ(Lower(written), "false");
        EXPECT_EQ(Lower(column->defaultValue), "true");
      } else if (ZeroForOldBands(s.table, *field)) {
        EXPECT_EQ(written, "0");
        EXPECT_EQ(column->defaultValue, "");
      } else if (field->IsAdd || field->DefaultGiven) {
        EXPECT_TRUE(SameDefault(type, written, std::string(column->defaultValue)))
            << "'" << written << "' against '" << column->defaultValue << "'";
      }
    }
  }
}

class SchemaDatabase : public tolvan::TableComponentTest {
 protected:
  void SetUp() override {
    TableComponentTest::SetUp();
    DefaultSession().OnPassword = [](TTOLVANSession& sender, bool& continueAsking) {
      sender.AddPassword(std::string(kTablePassword));
      continueAsking = true;
    };
    // In the local mode the control database is the data folder.
    for (const char* name : {"MyData", "MyControl"}) {
      Databases.push_back(std::make_unique<tolvan::TTOLVANDatabase>());
      Databases.back()->SetDatabaseName(name);
      Databases.back()->SetDirectory(Dir.Path().string());
    }
  }
  void TearDown() override {
    Databases.clear();
    DefaultSession().OnPassword = nullptr;
    if (DefaultSession().Active()) DefaultSession().RemoveAllPasswords();
    TableComponentTest::TearDown();
  }

  std::vector<std::unique_ptr<tolvan::TTOLVANDatabase>> Databases;
};

// A value of the parameter's type that the texts can compare with.
void SetSample(tolvan::TTOLVANParam& param, tolvan::TFieldType type) {
  switch (type) {
    case tolvan::ftString: param.SetAsString("2024"); break;
    case tolvan::ftInteger: param.SetAsInteger(2024); break;
    case tolvan::ftBoolean: param.SetAsBoolean(false); break;
    case tolvan::ftDate: param.SetAsDate(45292); break;  // 01/01/2024
    case tolvan::ftDateTime: param.SetAsDateTime(45292.5); break;
    case tolvan::ftBCD: param.SetAsBCD(tolvan::Currency(100)); break;
    default: FAIL() << "no sample of type " << static_cast<int>(type);
  }
}

TEST_F(SchemaDatabase, EveryStoredQueryRunsOnAFreshDatabase) {
  CreateDataTables(Dir.Path().string());
  CreateReferenceTables(Dir.Path().string());
  tolvan::TTOLVANTable pcbtbl;
  pcbtbl.SetDatabaseName("MyControl");
  CreateTableIfMissing(pcbtbl, "MyControl", *FindTableDef("pcbtbl"), nullptr);
  for (const StoredQuery& stored : StoredQueries()) {
    if (stored.sql.empty()) continue;
    SCOPED_TRACE(stored.name);
    tolvan::TTOLVANQuery query;
    query.SetDatabaseName(std::string(stored.database));
    query.SetRequestLive(stored.live);
    std::string sql(stored.sql);
    // The report catalogue names the work table of qryEa.
    if (const size_t at = sql.find("gemt2"); at != std::string::npos) sql.replace(at, 5, "eawork");
    query.SetSQLText(sql);
    for (const QueryParamDef& param : stored.params) {
      tolvan::TTOLVANParam* item = query.ParamByName(param.name);
      item->SetDataType(param.type);
      SetSample(*item, param.type);
    }
    try {
      query.Prepare();
      query.Open();
      query.Close();
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
}

// The tables as an older version left them: each definition without the
// columns the statements add (and the indexes on those), not encrypted,
// holding one empty row. The statements bring each to its definition.
TEST_F(SchemaDatabase, OldTablesBecomeTheirDefinitions) {
  std::map<std::string, std::set<std::string>> added;
  for (const StructureStatement& s : StructureStatements()) {
    tolvan::TQueryStatement parsed("MyData");
    parsed.Prepare(std::string(s.sql));
    for (const auto& field : parsed.Query->CreateFields)
      if (field->IsAdd) added[std::string(s.table)].insert(Lower(field->ColumnName));
  }
  for (const auto& [name, columns] : added) {
    const TableDef& def = *FindTableDef(name);
    std::vector<FieldDef> fields;
    for (const FieldDef& field : def.fields)
      if (!columns.contains(Lower(field.name))) fields.push_back(field);
    std::vector<IndexDef> indexes;
    for (const IndexDef& index : def.indexes)
      if (!columns.contains(Lower(index.fields))) indexes.push_back(index);
    TableDef old = def;
    old.fields = fields;
    old.indexes = indexes;
    old.encrypted = false;
    tolvan::TTOLVANTable table;
    ASSERT_TRUE(CreateTableIfMissing(table, "MyData", old, nullptr)) << name;
    table.SetTableName(name);
    table.Open();
    table.Append();
    table.Post();
    table.Close();
  }
  tolvan::TTOLVANQuery query;
  query.SetDatabaseName("MyData");
  for (const StructureStatement& s : StructureStatements()) {
    query.SetSQLText(s.sql);
    ASSERT_NO_THROW(query.ExecSQL()) << s.sql;
  }
  for (const auto& [name, columns] : added) {
    SCOPED_TRACE(name);
    const TableDef& def = *FindTableDef(name);
    tolvan::TTOLVANTable table;
    table.SetDatabaseName("MyData");
    table.SetTableName(name);
    table.Open();
    ASSERT_EQ(table.FieldDefs().Count(), static_cast<int>(def.fields.size()));
    for (const FieldDef& field : def.fields) {
      SCOPED_TRACE(field.name);
      const tolvan::TTOLVANFieldDef* got = nullptr;
      for (int i = 0; i < table.FieldDefs().Count(); ++i)
        if (Lower(table.FieldDefs().Items(i)->Name()) == Lower(field.name))
          got = table.FieldDefs().Items(i);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->DataType(), field.type);
      EXPECT_EQ(got->Size(), field.size);
      if (UpgradeDefaultDiffers(name, field.name) ||
          (name.starts_with("epfsch") && columns.contains(Lower(field.name))))
        continue;
      EXPECT_TRUE(
          SameDefault(field.type, Unquoted(got->DefaultValue()), std::string(field.defaultValue)))
          << got->DefaultValue() << " against " << field.defaultValue;
    }
    std::set<std::string> indexNames, defNames;
    for (int i = 0; i < table.IndexDefs().Count(); ++i)
      indexNames.insert(Lower(table.IndexDefs().Items(i)->Name()));
    for (const IndexDef& index : def.indexes) defNames.insert(Lower(index.name));
    // No statement indexes the added taxallow.grp and tp1.prevemp, which no
    // operation reads by index.
    if (name == "taxallow") defNames.erase("grp");
    if (name == "tp1") defNames.erase("prevemp");
    EXPECT_EQ(indexNames, defNames);
    EXPECT_EQ(table.RecordCount(), 1);
    table.Close();
  }
}

// The employee browser's list: every employee once, by name, numbered, with
// the status letter: L left, O omitted, A active.
TEST_F(SchemaDatabase, EmployeeListNumbersByNameWithTheStatusLetter) {
  CreateDataTables(Dir.Path().string());
  tolvan::TTOLVANTable emp;
  emp.SetDatabaseName("MyData");
  emp.SetTableName("empdata");
  emp.Open();
  struct Employee {
    const char* eno;
    const char* name;
    bool left;
    int omitted;  // -1 null
  };
  for (const Employee& e :
       {Employee{"E1", "Zainal", true, 0}, Employee{"E2", "Aminah", false, 1},
        Employee{"E3", "Mei Ling", false, 0}, Employee{"E4", "Chong", false, -1}}) {
    emp.Append();
    emp.FieldByName("eno")->SetAsString(e.eno);
    emp.FieldByName("ename")->SetAsString(e.name);
    if (e.left) emp.FieldByName("eleft")->SetAsString("31/01/2024");
    if (e.omitted >= 0) emp.FieldByName("eomit")->SetAsBoolean(e.omitted == 1);
    emp.Post();
  }
  emp.Close();
  tolvan::TTOLVANQuery query;
  query.SetDatabaseName("MyData");
  query.SetSQLText(FindStoredQuery("qryEmpdata")->sql);
  query.Open();
  std::vector<std::string> rows;
  for (query.First(); !query.Eof(); query.Next())
    rows.push_back(query.FieldByName("nCount")->AsString() + " " +
                   query.FieldByName("ename")->AsString() + " " +
                   query.FieldByName("status")->AsString());
  EXPECT_EQ(rows,
            (std::vector<std::string>{"1 Aminah O", "2 Chong A", "3 Mei Ling A", "4 Zainal L"}));
}

}  // namespace
}  // namespace lumen
