// The fixture of the browser tests: a company folder with the data and
// query modules, the scripted driver, a module access seam that grants (or
// refuses) and records each code asked, and small stand-in row forms
// registered under the row forms' class names. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/coredata_fixture.h"
#include "core/moduleaccess.h"
#include "core/workqueries.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "hr/forms/empbrow.h"
#include "ui/forms.h"
#include "ui/testing/driver.h"

namespace lumen {

class TRecordingAccess : public IModuleAccess {
 public:
  bool CheckModuleAccess(int32_t moduleCode) override {
    Codes.push_back(moduleCode);
    return Grant;
  }
  void ShowModuleForm(int32_t) override {}
  std::vector<int32_t> Codes;
  bool Grant = true;
};

inline constexpr const char* kRowForms[] = {"TfrmEmpdet", "TfrmRacedet", "TfrmInctyped",
                                            "TfrmTodod"};

class EmpbrowTest : public CoreDataTest {
 protected:
  void SetUp() override {
    CoreDataTest::SetUp();
    if (HasFatalFailure()) return;
    auto access = std::make_unique<TRecordingAccess>();
    Access = access.get();
    SetModuleAccess(std::move(access));
    Globals().gTempTables[0] = "nc1f.dat";
    Globals().gUserRecord = 1;
    // The row forms stand in as plain forms; their scripts (queued for
    // "TForm") read the Tag and act as the real form would.
    for (const char* name : kRowForms) {
      ui::RegisterFormClass(name, [] { return std::make_unique<ui::TForm>(); });
    }
    Driver = std::make_unique<ui::testing::TDriver>();
  }
  void TearDown() override {
    Driver.reset();
    for (const char* name : kRowForms) ui::RegisterFormClass(name, {});
    SetModuleAccess(nullptr);
    CoreDataTest::TearDown();
  }

  void Sql(const std::string& text) { OpenWorkQuery(text, "MyData"); }
  std::string Value(const std::string& select) {
    tolvan::TTOLVANQuery query;
    query.SetSessionName("Default");
    query.SetDatabaseName("MyData");
    query.SetSQLText(select);
    query.Open();
    return query.Eof() ? std::string("<none>") : query.Fields()[0]->AsString();
  }
  int32_t Record(const std::string& table, const std::string& where) {
    return std::stoi(Value("select record from " + table + " where " + where));
  }
  void AddEmployee(const std::string& eno, const std::string& name, int32_t brrecno = 0,
                   const std::string& eleft = "") {
    Sql("insert into empdata (eno, ename, brrecno, ebasic, monthlyrate" +
        std::string(eleft.empty() ? "" : ", eleft") + ") values ('" + eno + "', '" + name + "', " +
        std::to_string(brrecno) + ", 1000, 1000" + (eleft.empty() ? "" : ", '" + eleft + "'") +
        ")");
  }

  // The browser with `tag`, shown.
  std::unique_ptr<TfrmEmpbrow> Open(int32_t tag, bool paged = false) {
    auto form = std::make_unique<TfrmEmpbrow>();
    form->SetTag(tag);
    form->SetPagedMode(paged);
    Driver->Show(*form);
    return form;
  }
  // The text of a column of the list's current row.
  std::string Current(const char* field) {
    return dtaQry->FindQuery(ListQuery)->FieldByName(field)->AsString();
  }
  // Stands the list on the row whose `field` is `value` through the grid.
  void PickRow(TfrmEmpbrow& form, const std::string& field, const std::string& value) {
    tolvan::TTOLVANQuery& list = *dtaQry->FindQuery(ListQuery);
    ASSERT_TRUE(list.Locate(field, tolvan::TVariant(value), 0)) << value;
    Driver->ClickRow(form.grdGrid, form.grdGrid->currentIndex().row());
  }
  std::vector<std::string> Column(TfrmEmpbrow& form, int column) {
    std::vector<std::string> texts;
    auto* model = form.grdGrid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      texts.push_back(model->index(row, column).data().toString().toStdString());
    }
    return texts;
  }

  std::unique_ptr<ui::testing::TDriver> Driver;
  TRecordingAccess* Access = nullptr;
  const char* ListQuery = "qryEmpdata";
};

}  // namespace lumen
