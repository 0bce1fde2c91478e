// A second workstation for the payroll run tests: it runs one payroll run
// on a company folder through the program's modules and stops at one of
// its progress steps until told to go on (or is killed there), or holds the
// run lock until it quits or is killed. Commands on stdin, one line each:
//
//   hold <folder>                     "held" or "busy"; kept until quit
//   <run> <folder> <stop at> [<from> <to>]
//                                     run: create (the month <from>),
//                                     process, monthend, unarchive (the
//                                     latest archived month) or clear
//                                     (<from> to <to>, everything ticked);
//                                     "stopped" at progress step <stop at>
//                                     (0: never), then after any line the
//                                     result: "<steps> <message>"
//   quit
//
// The calculation of process sets every row's bonus to 100 and its
// commission to 50.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/environment.h"
#include "core/globals.h"
#include "engine/base/currency.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "payroll/payrollrun.h"
#include "payroll/runlock.h"

namespace {

using namespace lumen;

// Counts the run's progress steps and stops at one of them.
class TStoppingProgress : public TRunProgress {
 public:
  explicit TStoppingProgress(int32_t stopAt) : StopAt_(stopAt) {}
  void Status(const std::string&) override { Step(); }
  void Position(int32_t, int32_t) override { Step(); }
  int32_t Steps = 0;

 private:
  void Step() {
    if (++Steps != StopAt_) return;
    std::cout << "stopped" << std::endl;
    std::string go;
    std::getline(std::cin, go);
  }
  int32_t StopAt_;
};

TDateTime MonthStart(int32_t yearMonth) { return EncodeDate(yearMonth / 100, yearMonth % 100, 1); }

std::string RunOnce(const std::string& run, int32_t stopAt, int32_t from, int32_t to) {
  TStoppingProgress progress(stopAt);
  TPayrollRun payroll(&progress);
  TRunResult result;
  if (run == "create") {
    Globals().gPayrollDate = LastDayOfMonth(MonthStart(from));
    result = payroll.Create({from, MonthStart(from), LastDayOfMonth(MonthStart(from))});
  } else if (run == "process") {
    const auto bonus = [](tolvan::TTOLVANDatabase&, const TPayTables&, TDateTime, TDateTime) {
      return [](const TProcessMonth&, const TPayTables& tables) {
        tables.payin.FieldByName("bonus")->SetAsCurrency(tolvan::Currency::Parse("100"));
        tables.payin.FieldByName("comm")->SetAsCurrency(tolvan::Currency::Parse("50"));
      };
    };
    result = payroll.Process(MonthStart(from), LastDayOfMonth(MonthStart(from)), bonus, false);
  } else if (run == "monthend") {
    result = payroll.MonthEnd();
  } else if (run == "unarchive") {
    result = payroll.Unarchive(payroll.CheckUnarchive().monthyear);
  } else if (run == "clear") {
    result = payroll.Clear({from, to});
  } else {
    return "err unknown run " + run;
  }
  return std::to_string(progress.Steps) + " " + result.message;
}

}  // namespace

int main() {
  InitializeGlobals(MakeSystemEnvironment());
  std::unique_ptr<TdtaTemp> temp;
  std::unique_ptr<TdtaMod> mod;
  std::unique_ptr<TdtaQry> qry;
  std::unique_ptr<TPayrollRunLock> lock;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, folder;
    int32_t stopAt = 0, from = 0, to = 0;
    in >> command >> folder >> stopAt >> from >> to;
    if (command == "quit") break;
    std::string reply;
    try {
      if (!temp) {
        Globals().gDataFolder = Globals().gDataFolderVar = folder;
        temp = std::make_unique<TdtaTemp>(folder);
        mod = std::make_unique<TdtaMod>();
        qry = std::make_unique<TdtaQry>();
      }
      if (command == "hold") {
        if (!mod->tblPayin.Active()) mod->tblPayin.Open();
        lock = std::make_unique<TPayrollRunLock>(mod->tblPayin);
        reply = lock->Held() ? "held" : "busy";
      } else {
        reply = RunOnce(command, stopAt, from, to);
      }
    } catch (const std::exception& error) {
      reply = std::string("err ") + error.what();
    }
    std::cout << reply << std::endl;
  }
  lock.reset();
  qry.reset();
  mod.reset();
  temp.reset();
  tolvan::DefaultSession().Close();
  FinalizeGlobals();
  return 0;
}
