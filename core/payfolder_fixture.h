// The fixture of the pay record, integrity and leave tests: fixed globals
// and clock, recorded feedback, and the databases "MyData" and "MyControl"
// on a scratch data folder that is the current folder, holding the tables a
// test asks for (empty, or with their seed rows). Included by tests only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "core/datafolder_fixture.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/workqueries.h"
#include "engine/base/os.h"
#include "engine/base/testsupport.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "schema/createtables.h"
#include "schema/referencerows.h"
#include "schema/tabledefs.h"

namespace lumen {

class TPayTestEnvironment : public IEnvironment {
 public:
  TDateTime Now() const override { return Today; }
  int32_t Random(int32_t range) override { return static_cast<int32_t>(Next++ % range); }
  std::string WorkstationAddress() const override { return "10.0.0.9"; }
  std::string ComputerName() const override { return "PAYPC"; }
  TDateTime Today = tolvan::EncodedDate(2024, 3, 5);
  uint32_t Next = 3;
};

class PayFolderTest : public TDataFolderTest<TPayTestEnvironment> {
 protected:
  PayFolderTest() : TDataFolderTest("payfolder") {}

  void SetUp() override {
    TDataFolderTest::SetUp();
    if (HasFatalFailure()) return;
    tolvan::TTOLVANSession& session = tolvan::DefaultSession();
    session.Open();
    session.AddPassword(std::string(kTablePassword));
    for (tolvan::TTOLVANDatabase* database : {&Data, &Control}) {
      database->SetSessionName("Default");
      database->SetKeepTablesOpen(false);
      database->SetDirectory(Folder);
    }
    Data.SetDatabaseName("MyData");
    Control.SetDatabaseName("MyControl");
  }
  void TearDown() override {
    FreeWorkQueries();
    Data.Close();
    Control.Close();
    TDataFolderTest::TearDown();
  }

  // Creates the tables, with their seed rows when they are reference tables.
  void MakeTables(std::initializer_list<const char*> names) {
    tolvan::TTOLVANTable table;
    table.SetSessionName("Default");
    for (const char* name : names) {
      const TableDef* def = FindTableDef(name);
      ASSERT_NE(def, nullptr) << name;
      const ReferenceRows rows = ReferenceSeedRows(def->name);
      const SeedRows view = rows.View();
      CreateTableIfMissing(table, "MyData", *def, view.columns == 0 ? nullptr : &view);
    }
  }

  tolvan::TTOLVANDatabase Data;
  tolvan::TTOLVANDatabase Control;
};

}  // namespace lumen
