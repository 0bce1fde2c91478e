// The fixture of the report tests: a company folder with every table and
// the data modules (core/coredata_fixture.h), statements and single values
// on "MyData", and the GUI application the report engine measures text
// with. Included by tests only.
#pragma once

#include <string>

#include "core/coredata_fixture.h"
#include "engine/sql/tolvanquery.h"
#include "reportengine/report_fixture.h"

namespace lumen {

class ReportsDataTest : public CoreDataTest {
 protected:
  void SetUp() override {
    CoreDataTest::SetUp();
    report::testing::EnsureGuiApplication();
  }
};

}  // namespace lumen
