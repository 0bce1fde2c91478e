// The employee browser over 10,000 employees on a company folder,
// offscreen: opening the list, moving to its last row, reading the list
// again and standing on a saved employee after a row form closed, and
// building the paged list's work table.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/scratchfolder.h"
#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "core/openlists.h"
#include "core/workqueries.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "hr/forms/empbrow.h"
#include "hr/masterlist.h"
#include "schema/createtables.h"
#include "ui/forms.h"

namespace {

using namespace lumen;

// Builds one company folder of 10,000 employees on first use and lets the benchmarks share it, so
// the cost of filling it stays outside their timed loops. Some benchmarks drive the real browser
// form with clicks and key events and check in qryEmpdata that it reached the expected row; others
// time the queries, table openings and page building on their own. The form reaches its data
// through the global dtaQry, so the folder has to exist before a browser is opened.
constexpr int kEmployees = 10000;

QApplication& App() {
  static int argc = 1;
  static char name[] = "empbrow_bench";
  static char* argv[] = {name, nullptr};
  // The platform variable must be set before the QApplication is constructed, because Qt picks its
  // platform plugin there. Qt also keeps referring to argc and argv, which is why they are static.
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Answers yes for every module number and shows no module form, so access checks cannot stop the
// browser while it is measured.
class TGrantAll : public IModuleAccess {
 public:
  bool CheckModuleAccess(int32_t) override { return true; }
  void ShowModuleForm(int32_t) override {}
};

// The row form "saves" the employee in the middle of the list and closes.
class TSavingRunner : public ui::IFormRunner {
 public:
  // The dialog is never shown. The result comes from the global key alone: E05000 is set as the
  // row to locate, and Accepted reports a completed save.
  int Run(QDialog&) override {
    Globals().gLocateKey = "E05000";
    return QDialog::Accepted;
  }
};

// A company folder with every table and kEmployees employees.
class TCompanyFolder {
 public:
  TCompanyFolder() {
    Globals().gDataFolder = Globals().gDataFolderVar = Folder_;
    Globals().gTempTables[0] = "nc1f.dat";
    if (::chdir(Folder_.c_str()) != 0) throw std::runtime_error("chdir");
    Temp_ = std::make_unique<TdtaTemp>(Folder_);
    CreateDataTables("MyData");
    CreateReferenceTables("MyData");
    Mod_ = std::make_unique<TdtaMod>();
    Qry_ = std::make_unique<TdtaQry>();
    tolvan::TTOLVANTable& employees = Mod_->tblEmpdata;
    employees.Open();
    Temp_->dbaData.Open();
    Temp_->dbaData.StartTransaction();
    for (int i = 1; i <= kEmployees; ++i) {
      char eno[8], name[24];
      std::snprintf(eno, sizeof eno, "E%05d", i);
      // 7919 shares no factor with 10,000, so the remainders are a permutation of 0 to 9999: every
      // name is unique and name order differs from entry order. Employee 1 becomes EMPLOYEE 07919,
      // employee 2 EMPLOYEE 05838, and employee 5000 EMPLOYEE 05000, which is also the middle by
      // name.
      std::snprintf(name, sizeof name, "EMPLOYEE %05d", (i * 7919) % kEmployees);
      employees.Append();
      employees.FieldByName("eno")->SetAsString(eno);
      employees.FieldByName("ename")->SetAsString(name);
      employees.FieldByName("ebasic")->SetAsFloat(2000);
      employees.FieldByName("monthlyrate")->SetAsFloat(2000);
      employees.Post();
    }
    Temp_->dbaData.Commit(true);
    employees.Close();
    SetModuleAccess(std::make_unique<TGrantAll>());
    // An empty form is registered under the row form's class name, so no real employee form is
    // needed when the browser asks for one.
    ui::RegisterFormClass("TfrmEmpdet", [] { return std::make_unique<ui::TForm>(); });
  }
  // Undoes the set-up in reverse: the registrations first, then the work queries, the query and
  // table modules and the database module, with the session closed last.
  ~TCompanyFolder() {
    ui::RegisterFormClass("TfrmEmpdet", {});
    SetModuleAccess(nullptr);
    FreeWorkQueries();
    Qry_.reset();
    Mod_.reset();
    Temp_.reset();
    tolvan::DefaultSession().Close();
  }
  tolvan::TTOLVANDatabase& Data() { return Temp_->dbaData; }

 private:
  // Must stay declared before Folder_, whose initializer takes its name from it.
  lumenbench::TScratchFolder Scratch_{"empbrow_bench"};
  std::string Folder_ = Scratch_.Name();
  std::unique_ptr<TdtaTemp> Temp_;
  std::unique_ptr<TdtaMod> Mod_;
  std::unique_ptr<TdtaQry> Qry_;
};

TCompanyFolder& Folder() {
  App();
  static TCompanyFolder* folder = new TCompanyFolder;
  return *folder;
}

// Paged mode is turned off before the form is shown, so the whole list is opened. Pending events
// are processed here so that the work they cause counts as part of opening.
std::unique_ptr<TfrmEmpbrow> OpenBrowser() {
  auto form = std::make_unique<TfrmEmpbrow>();
  form->SetTag(100000);
  form->SetPagedMode(false);
  form->show();
  QApplication::processEvents();
  return form;
}

void BM_OpenEmployeeList(benchmark::State& state) {
  Folder();
  for (auto _ : state) {
    auto form = OpenBrowser();
    benchmark::DoNotOptimize(form->grdGrid->model()->rowCount());
    // Closing and destroying the form fall inside the timed loop too, so the figure covers the
    // form's whole life.
    form->close();
  }
}
BENCHMARK(BM_OpenEmployeeList)->Unit(benchmark::kMillisecond);

void BM_ScrollToTheEnd(benchmark::State& state) {
  Folder();
  auto form = OpenBrowser();
  for (auto _ : state) {
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(form->grdGrid, &end);
    QApplication::processEvents();
    // 9999 is the largest remainder the names are made from, so this name is last in name order.
    if (dtaQry->qryEmpdata.FieldByName("ename")->AsString() != "EMPLOYEE 09999") {
      state.SkipWithError("not on the last row");
    }
    // The way back to the first row is not timed, yet it must happen, or the next Ctrl+End would
    // start where it should arrive.
    state.PauseTiming();
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
    QApplication::sendEvent(form->grdGrid, &home);
    QApplication::processEvents();
    state.ResumeTiming();
  }
  form->close();
}
BENCHMARK(BM_ScrollToTheEnd)->Unit(benchmark::kMillisecond);

void BM_RereadAndLocateAfterASave(benchmark::State& state) {
  Folder();
  auto form = OpenBrowser();
  TSavingRunner runner;
  // The runner lives on this function's stack, so the previous one is put back before returning;
  // otherwise a dangling pointer would stay installed.
  ui::IFormRunner* previous = ui::SetFormRunner(&runner);
  for (auto _ : state) {
    // The click leads to TSavingRunner::Run, which sets the key; the browser must then stand on
    // E05000.
    form->cmdAdd->click();
    if (dtaQry->qryEmpdata.FieldByName("eno")->AsString() != "E05000") {
      state.SkipWithError("not on the saved row");
    }
  }
  ui::SetFormRunner(previous);
  form->close();
}
BENCHMARK(BM_RereadAndLocateAfterASave)->Unit(benchmark::kMillisecond);

// The list's statement alone, for comparison: opening the browser runs it
// twice (the list and the grid's second dataset).
void BM_ListStatement(benchmark::State& state) {
  Folder();
  tolvan::TTOLVANQuery& list = dtaQry->qryEmpdata;
  for (auto _ : state) {
    // Closing first makes each Open run the statement again.
    list.Close();
    list.Open();
    benchmark::DoNotOptimize(list.RecordCount());
  }
  list.Close();
}
BENCHMARK(BM_ListStatement)->Unit(benchmark::kMillisecond);

// Standing the open list on one employee by number, for comparison.
void BM_LocateInTheList(benchmark::State& state) {
  Folder();
  tolvan::TTOLVANQuery& list = dtaQry->qryEmpdata;
  list.Open();
  for (auto _ : state) {
    // Going back to the first row gives every Locate the same starting point.
    list.First();
    if (!list.Locate("eno", tolvan::TVariant(std::string("E05000")), 0)) {
      state.SkipWithError("not found");
    }
  }
  list.Close();
}
BENCHMARK(BM_LocateInTheList)->Unit(benchmark::kMillisecond);

void BM_MonthlyRateCheck(benchmark::State& state) {
  tolvan::TTOLVANDatabase& data = Folder().Data();
  for (auto _ : state) benchmark::DoNotOptimize(MonthlyRatesNeedRepair(data));
}
BENCHMARK(BM_MonthlyRateCheck)->Unit(benchmark::kMillisecond);

void BM_OpenTheListsTables(benchmark::State& state) {
  Folder();
  for (auto _ : state) {
    OpenTables("prefer, empdata", true, false);
    OpenQueries("branch, race, religion, country", true);
    // Closing everything again lets the next pass time a full opening.
    OpenTables("prefer, empdata", false, false);
    OpenQueries("branch, race, religion, country", false);
  }
}
BENCHMARK(BM_OpenTheListsTables)->Unit(benchmark::kMillisecond);

void BM_PagedBuild(benchmark::State& state) {
  TEmployeePages pages(Folder().Data(), "nc1f.dat");
  for (auto _ : state) {
    benchmark::DoNotOptimize(pages.Build(false, "ALL"));
  }
  // Read after the loop, so it gives the page count of the last Build.
  state.counters["pages"] = pages.Pages();
}
BENCHMARK(BM_PagedBuild)->Unit(benchmark::kMillisecond);

}  // namespace
