// The fixture of the engine dataset tests over real tables: a small table
// dataset whose cursor opens a table of a database component, a data link
// that records what it hears, and tables made in a scratch folder. Included
// by tests only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/arraydataset_fixture.h"
#include "engine/datasets/components_fixture.h"
#include "engine/datasets/datasource.h"
#include "engine/datasets/tolvandataset.h"
#include "engine/sessions/datadirectory.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/tablecreate.h"

namespace tolvan {

// A table dataset in its simplest form: its cursor opens the named table of
// the database component.
class TPayTable : public TTOLVANDataSet {
 public:
  TPayTable(TTOLVANDatabase& database, std::string table)
      : Database_(database), Table_(std::move(table)) {}
  ~TPayTable() override {
    Destroying();
    Close();
  }
  bool MakeNoCursor = false;
  bool PhysicalOrder = false;
  bool Exclusive = false;

 protected:
  std::unique_ptr<TDataCursor> CreateCursor() override {
    if (MakeNoCursor) return nullptr;
    auto cursor = std::make_unique<TDataCursor>(*Database_.DataDirectory());
    cursor->SetTableName(Table_);
    cursor->PhysicalOrder = PhysicalOrder;
    cursor->Exclusive = Exclusive;
    cursor->Open();
    return cursor;
  }

 private:
  TTOLVANDatabase& Database_;
  std::string Table_;
};

class TolvanTableTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    Session = std::make_unique<TTOLVANSession>();
    Session->SetSessionName("Nav");
    Session->SetPrivateDir(Dir.Path().string());
    Database = std::make_unique<TTOLVANDatabase>(Session.get());
    Database->SetDatabaseName("PayData");
    Database->SetDirectory(Dir.Path().string());
    UseServerWhenRemote(*Session, *Database);
    Database->Open();
  }
  void TearDown() override {
    Tables.clear();
    Database.reset();
    Session.reset();
    ComponentsTest::TearDown();
  }
  // `keyField` above 0: the primary index is over that field.
  TPayTable& MakeTable(const std::string& name, std::vector<TFieldDescriptor> fields,
                       uint16_t keyField = 0) {
    TTableDefinition definition;
    definition.Fields = std::move(fields);
    if (keyField > 0) definition.Indexes[0].FieldNumbers[0] = keyField;
    return MakeTable(name, std::move(definition));
  }
  TPayTable& MakeTable(const std::string& name, TTableDefinition definition) {
    if (Database->DataDirectory()->IsRemote()) {
      // A remote database makes its tables through a cursor's request.
      TDataCursor cursor(*Database->DataDirectory());
      cursor.SetTableName(name);
      cursor.Exclusive = true;
      cursor.CreateTable(std::move(definition), {}, false);
    } else {
      CreateTableIn(*Database->DataDirectory(), name, {}, definition, false);
    }
    return Table(name);
  }
  TPayTable& Table(const std::string& name) {
    Tables.push_back(std::make_unique<TPayTable>(*Database, name));
    return *Tables.back();
  }
  // A table "staff" of names and numbers 1..count, appended in order.
  TPayTable& Staff(int count) {
    TPayTable& staff = MakeTable("staff", {MakeField(1, "name", fldSTRING, fldstVARCHAR, 20),
                                           MakeField(2, "num", fldINTEGER)});
    staff.Open();
    for (int i = 1; i <= count; ++i) {
      staff.Append();
      staff.FieldByName("name")->SetAsString("staff " + std::to_string(i));
      staff.FieldByName("num")->SetAsInteger(i);
      staff.Post();
    }
    return staff;
  }
  static std::vector<int> Nums(TDataSet& data, bool forward) {
    std::vector<int> seen;
    if (forward) {
      for (data.First(); !data.Eof(); data.Next())
        seen.push_back(data.FieldByName("num")->AsInteger());
    } else {
      for (data.Last(); !data.Bof(); data.Prior())
        seen.push_back(data.FieldByName("num")->AsInteger());
    }
    return seen;
  }

  std::unique_ptr<TTOLVANSession> Session;
  std::unique_ptr<TTOLVANDatabase> Database;
  std::vector<std::unique_ptr<TPayTable>> Tables;
};

inline TFieldDescriptor Decimal(uint16_t number, const std::string& name, uint16_t size,
                                uint8_t decimals) {
  TFieldDescriptor field = MakeField(number, name, fldBCD, fldstNONE, size);
  field.Decimals = decimals;
  return field;
}

// The engine code of the ETOLVANEngineError `action` raises; 0 when none.
inline uint16_t EngineCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETOLVANEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

}  // namespace tolvan
