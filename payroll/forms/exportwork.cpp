/*
 * Turns the form's tag into a mode, gathers what the form displays and produces the statutory
 * files, all without touching a widget. A creation opens payin, takes the run lock through it,
 * checks the processing mark, builds a plan from the pay rows and then commits it, so no file is
 * committed before its plan is complete. Keeping the folder is a separate call left to the caller.
 */
#include "payroll/forms/exportwork.h"

#include "core/statements.h"
#include "core/texthelpers.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/forms/formstatements.h"
#include "payroll/runlock.h"
#include "payroll/statfields.h"

namespace lumen {

TExportMode ExportModeOf(int32_t tag) {
  switch (static_cast<TStatExport>(tag)) {
    case TStatExport::SocsoEis:
      return {TStatExport::SocsoEis, "Create Socso Export File", "Extracting...", true};
    case TStatExport::Pcb:
      return {TStatExport::Pcb, "Create PCB Export File", "Extracting data...", false};
    case TStatExport::Epf: break;
  }
  // The EPF case and any unlisted tag both arrive here, so the form's initial ExportModeOf(0) is
  // already a complete EPF mode.
  return {TStatExport::Epf, "Create EPF Export File", "Extracting data...", false};
}

TExportSettings ReadExportSettings(TStatExport kind) {
  TExportSettings settings;
  {
    auto prefer = OpenDataQuery(kSqlExportSettings);
    if (!prefer->Eof()) settings.Folder = FieldText(*prefer, "expfiledir");
    auto months = OpenDataQuery(kSqlOpenPayrollMonths);
    if (!months->Eof()) settings.MonthYear = FieldText(*months, "monthyear");
    // An absent prefer row and an empty field both take the fallback. It reads through prefer, so
    // it has to stay inside this block.
    const auto stored = [&](const char* field, const char* fallback) {
      const std::string name = prefer->Eof() ? std::string() : FieldText(*prefer, field);
      return name.empty() ? std::string(fallback) : name;
    };
    switch (kind) {
      case TStatExport::SocsoEis:
        settings.FileName = stored("expsocfile", "BRG8A.TXT");
        settings.FileName2 = stored("expeisfile", "BRG8ASIP.TXT");
        break;
      case TStatExport::Epf: settings.FileName = stored("expepffile", "EPFFORMA"); break;
      case TStatExport::Pcb: {
        const std::string& m = settings.MonthYear;
        // Turns the month round: "202409" gives "09_2024". With no open month the name ends in
        // "_.txt".
        settings.FileName = FormatTaxNumber("itaxno", stored("coitaxno", "")) +
                            (m.size() == 6 ? m.substr(4, 2) + "_" + m.substr(0, 4) : "_") + ".txt";
        break;
      }
    }
  }
  return settings;
}

namespace {

// Whether the open payroll is marked as needing processing.
bool NeedsProcessing() {
  auto prefer = OpenDataQuery(kSqlProcessingState);
  const tolvan::TField* flag = prefer->Eof() ? nullptr : prefer->FieldByName("needtoproc");
  // A missing row or a null flag counts as not marked, and a mark without an open month is
  // ignored.
  const bool marked = flag != nullptr && !flag->IsNull() && flag->AsBoolean();
  return marked && !OpenDataQuery(kSqlOpenPayrollMonths)->Eof();
}

}  // namespace

TExportOutcome WriteExportFiles(TStatExport kind, const std::string& folder,
                                const std::function<void(int32_t)>& progress) {
  TExportOutcome outcome;
  tolvan::TTOLVANTable payin;
  payin.SetSessionName("Default");
  payin.SetDatabaseName("MyData");
  payin.SetTableName("payin");
  payin.Open();
  {
    // The lock is taken through payin, so this block ends, and releases it, before payin.Close().
    TPayrollRunLock lock(payin);
    if (!lock.Held()) {
      outcome.Busy = true;
    } else if (NeedsProcessing()) {
      // A change saved since the form opened: the rows hold figures of
      // before it, and no run can change them while the lock is held.
      outcome.Result.Warning = kExportNeedsProcessingText;
    } else {
      TStatFilePlan plan = kind == TStatExport::SocsoEis ? PlanSocsoEisFiles(folder)
                           : kind == TStatExport::Pcb    ? PlanPcbFile(folder)
                                                         : PlanEpfFile(folder);
      if (progress) progress(50);
      // A plan without paths has nothing to commit, yet 100 is still reported and its result,
      // warning included, is passed on.
      if (!plan.Result.Paths.empty()) plan.Files.Commit();
      if (progress) progress(100);
      outcome.Result = std::move(plan.Result);
    }
  }
  payin.Close();
  return outcome;
}

bool StoreExportFolder(const std::string& folder) {
  // Counts bytes, one per character in Windows-1252: 50 are stored, 51 are refused.
  if (folder.size() > kExportFolderWidth) return false;
  auto update = std::make_unique<tolvan::TTOLVANQuery>();
  update->SetSessionName("Default");
  update->SetDatabaseName("MyData");
  update->SetSQLText(kSqlStoreExportFolder);
  update->ParamByName("cDir")->SetAsString(folder);
  update->ExecSQL();
  return true;
}

}  // namespace lumen
