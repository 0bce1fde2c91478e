// The fixture of the admin tests: a new company folder with every table
// (core/coredata_fixture.h), statements and single values on "MyData", rows
// added through a table, and another workstation that holds a row.
// Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/coredata_fixture.h"
#include "engine/base/helperprocess.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

class AdminTest : public CoreDataTest {
 protected:
  // Appends a row to a table of `database`; its record number.
  int32_t AddRow(const std::string& table,
                 const std::vector<std::pair<std::string, std::string>>& values,
                 const std::string& database = "MyData") {
    tolvan::TTOLVANTable t;
    t.SetSessionName("Default");
    t.SetDatabaseName(database);
    t.SetTableName(table);
    t.Open();
    t.Append();
    for (const auto& [field, value] : values) t.FieldByName(field)->SetAsString(value);
    t.Post();
    const int32_t record = t.FieldByName("record")->AsInteger();
    t.Close();
    return record;
  }
  int32_t AddUser(const std::string& name, const std::string& modules = "_999999_",
                  bool superuser = false) {
    return AddRow("mnpsmain", {{"name", name},
                               {"password", "pw"},
                               {"realname", name + " Real"},
                               {"modules", modules},
                               {"superuser", superuser ? "True" : "False"}});
  }

  // Another workstation editing row `record` of `table` until it quits.
  struct THolder {
    tolvan::THelper Process{LUMEN_HELPER_ROWHOLD_HELPER};
    ~THolder() { Process.Ask("quit"); }
  };
  void Hold(THolder& holder, const std::string& table, int32_t record) {
    ASSERT_TRUE(holder.Process.Started());
    ASSERT_EQ(holder.Process.Ask("hold " + Folder + " " + table + " " + std::to_string(record)),
              "ok");
  }
};

}  // namespace lumen
