// The fixture of the data access tests: fixed globals, the database module
// on a scratch data folder holding every table of a company database (data
// and reference tables with their seed rows) and a small pcbtbl, and the
// table and query modules on it. The folder is built once per test program
// and copied after that. Included by tests only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/datafolder_fixture.h"
#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/feedback.h"
#include "core/foldertemplate_fixture.h"
#include "core/globals.h"
#include "core/workqueries.h"
#include "engine/base/os.h"
#include "engine/base/testsupport.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvansession.h"
#include "schema/createtables.h"
#include "schema/tabledefs.h"

namespace lumen {

class TFixedEnvironment : public IEnvironment {
 public:
  TDateTime Now() const override { return 45356.6042; }  // 05/03/2024 14:30
  int32_t Random(int32_t range) override { return static_cast<int32_t>(Next++ % range); }
  std::string WorkstationAddress() const override { return Address; }
  std::string ComputerName() const override { return "TESTPC"; }
  std::string Address = "10.0.0.7";
  uint32_t Next = 7;
};

class CoreDataTest : public TDataFolderTest<TFixedEnvironment> {
 protected:
  CoreDataTest() : TDataFolderTest("coredata") {}

  void SetUp() override {
    TDataFolderTest::SetUp();
    if (HasFatalFailure()) return;
    Temp = std::make_unique<TdtaTemp>(Folder);
    if (CopyFolderTemplate("company", Folder)) {
      // Connected as building the tables leaves them (the passwords
      // registered on the way).
      Temp->dbaData.Open();
      Temp->dbaControl.Open();
    } else {
      CreateDataTables("MyData");
      CreateReferenceTables("MyData");
      MakePcbTable();
      KeepFolderTemplate("company", Folder);
    }
    Mod = std::make_unique<TdtaMod>();
    Qry = std::make_unique<TdtaQry>();
  }
  void TearDown() override {
    FreeWorkQueries();
    Qry.reset();
    Mod.reset();
    Temp.reset();
    TDataFolderTest::TearDown();
  }

  // pcbtbl with three bands: 1-1000 nothing, 1001-2000 and 2001-2050.
  void MakePcbTable() {
    tolvan::TTOLVANTable pcb;
    pcb.SetSessionName("Default");
    CreateTableIfMissing(pcb, "MyControl", *FindTableDef("pcbtbl"), nullptr);
    pcb.Open();
    const int bands[][3] = {{1, 1000, 0}, {1001, 2000, 1500}, {2001, 2050, 2575}};
    for (const auto& band : bands) {
      pcb.Append();
      pcb.FieldByName("salfrom")->SetAsInteger(band[0]);
      pcb.FieldByName("salto")->SetAsInteger(band[1]);
      pcb.FieldByName("cat1")->SetAsFloat(band[2] / 100.0);
      pcb.FieldByName("cat2k")->SetAsFloat(band[2] / 200.0);
      pcb.Post();
    }
    pcb.Close();
  }

  std::unique_ptr<TdtaTemp> Temp;
  std::unique_ptr<TdtaMod> Mod;
  std::unique_ptr<TdtaQry> Qry;
};

}  // namespace lumen
