// The fixture of the claim tests: a company folder (core's data fixture)
// whose locks held elsewhere are given up on quickly, and a
// second session of this process standing for another workstation that
// holds a row in edit. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/coredata_fixture.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/datasets/variant.h"

namespace lumen {

// Another workstation with the folder open, holding one row in edit (its
// record lock) until Release.
class TOtherWorkstation {
 public:
  explicit TOtherWorkstation(const std::string& folder) {
    Session_.SetSessionName("Other");
    Session_.Open();
    Session_.AddPassword(std::string(kTablePassword));
    Database_.SetSessionName("Other");
    Database_.SetDatabaseName("MyData");
    Database_.SetDirectory(folder);
    Database_.Open();
  }
  void Hold(const std::string& table, int32_t record) {
    Table_.SetSessionName("Other");
    Table_.SetDatabaseName("MyData");
    Table_.SetTableName(table);
    Table_.Open();
    ASSERT_TRUE(Table_.Locate("record", tolvan::TVariant(record), 0));
    Table_.Edit();
  }
  void Release() { Table_.Cancel(); }

 private:
  tolvan::TTOLVANSession Session_;
  tolvan::TTOLVANDatabase Database_;
  tolvan::TTOLVANTable Table_;
};

class ClaimFolderTest : public CoreDataTest {
 protected:
  void SetUp() override {
    CoreDataTest::SetUp();
    if (HasFatalFailure()) return;
    tolvan::DefaultSession().SetLockRetryCount(3);
    tolvan::DefaultSession().SetLockWaitTime(20);
    Temp->dbaData.Open();
  }
  int32_t Record(const std::string& select) { return std::stoi(Value(select)); }
};

}  // namespace lumen
