// The program-wide settings and the values that forms pass to each other,
// gathered in one object, TGlobals, with the program's one instance.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/datehelpers.h"
#include "core/environment.h"
#include "engine/base/currency.h"

namespace lumen {

// The five maxima of a claim type for an employee (per claim, day, week,
// month, year) and what was already claimed in the day, week, month, year.
struct TClaimLimits {
  std::array<int32_t, 5> maxima{};
  std::array<tolvan::Currency, 4> claimed{};
};

// Every field starts at the value the constructor gives; start-up, the
// login, the main window and the preference loader fill in the rest. Nothing
// here is stored. The two shared work queries belong to the data modules, which create them
// on first use.
struct TGlobals {
  explicit TGlobals(TDateTime today);

  // Program and folders.
  std::string gProgramVersion;  // 21 characters, shown trimmed
  std::string gProgramFolder;   // no trailing "/"
  std::string gDataFolder;      // the current folder at start
  std::string gDataFolderVar;
  std::string gPrivateFolder;

  // Installation, session and fixed secrets.
  bool gRemoteSession = false;
  bool gIsBranchOffice = false;
  bool gPasswordsRegistered = false;
  std::string gTablePassword = "plumwinter7";
  std::string gPassPhrase = "quilty";
  std::string gMarkerPassPhrase = "lumen-marker-k";  // deciphers the main-office marker
  std::string gMarkerText = "LUMEN-MAINOFFC";        // what its first line must read

  // User, access and exit.
  std::string gUserName;
  int32_t gUserRecord = 0;  // 0: nobody logged in
  int32_t gUserAccess = 9;
  bool gAccessGranted = false;
  bool gLoginSetsUser = false;
  bool gReportFormatAccess = false;
  bool gExitWithoutConfirm = false;

  // Branches.
  bool gBranchSupport = false;
  std::string gBranchCode;
  std::string gBranchName;
  int32_t gBranchRecord = 1;

  // Payroll settings and calculation state.
  TDateTime gPayrollDate;
  bool gHrdfEnabled = false;
  bool gHrdfInEmployerTotal = true;
  bool gEpfSchedule21 = false;  // EPF schedule epfsch21 instead of epfsch19
  // SOCSO/EIS table choice of the open payroll month, for the forms that show
  // it; the calculators decide from the pay record's own month.
  bool gUseSocsch22 = false;
  bool gReprocessMode = false;
  std::string gProrateBasicText;
  std::string gProrateAllowText;
  bool gOtRateByFactor = false;
  bool gShowReset = false;
  TDateTime gClaimPeriodFrom;
  TDateTime gClaimPeriodTo;
  TClaimLimits gClaimLimits;

  // Main window and dashboard.
  std::string gCompanyName = "SAMPLE COMPANY";
  bool gExtendedBorders = true;
  bool gSkinSnow = false;
  bool gSkinWlm = false;
  int32_t gMainHeight = 0;  // 0: not given
  int32_t gMainWidth = 0;
  bool gRefreshEmployeePanel = true;
  bool gRefreshPayrollPanel = true;
  bool gRefreshTodoPanel = true;
  bool gRefreshLeavePanel = true;  // also set by a change of leave or advances
  bool gStatusBarStale = false;
  std::string gBackupColour;
  std::string gBackupText;
  TDateTime gPlannerDate;
  bool gMessageDone = false;

  // Values passed between forms.
  std::array<std::string, 10> gTempTables;  // gTempTable1 .. gTempTable10
  std::string gHelpFormResult;
  // The claim type (record number, name) whose employees the pick list of
  // Tag 1125 shows: the claim entry sets this one pair before opening it.
  int32_t gHelpClaimType = 0;
  std::string gHelpClaimTypeName;
  int32_t gSavedRecordNo = 0;
  std::string gLocateKey;
  int32_t gSessionRecordKey = 0;
  bool gRecordSaved = false;
  bool gFieldsChanged = false;
  // The changed-fields flag of an editor opened while another edit form,
  // with its own gFieldsChanged, is still open.
  bool gFieldsChanged2 = false;
  // Set by a settings form that stored its row: the opener reads the
  // settings again.
  bool gDataSaved = false;
  // Set when a restore replaced the data folder: the main window asks for a
  // login before anything else is used.
  bool gDataRestored = false;
  // Set by a tax record form (TP1, TP3, PCB 2, relief codes) that saved its
  // record, with the record's key; for the tax record forms still to come.
  bool gTaxRecordSaved = false;
  int32_t gTaxRecordKey = 0;
  // Set while the TP1 form shows the claims an employee made with earlier
  // employers (opened from the TP3 form).
  bool gPrevEmployerClaims = false;
  bool gBackupDone = false;
  std::string gExportArchiveName;
  std::string gModuleDescription;
  bool gStartupFixesDone = false;

  // For the forms and reports still to come: the date range of the report
  // being made, the year of the Form EA being printed, the year the
  // benefits-in-kind forms show, and the key text the TP3 form takes from
  // the payroll run and browser.
  TDateTime gReportDateFrom;
  TDateTime gReportDateTo;
  int32_t gEaYear = 2020;
  int32_t gEabenYear = 2020;
  std::string gPayrollFormText;
  // "AV" while the leave and advance list shows advances, "AN" while it
  // shows leave, empty otherwise: the entry form it opens follows it.
  std::string gLeaveTranType;
};

// Sets up the program's globals from their initial values, with "today"
// taken from `environment`, which the program keeps for its clock, random
// numbers and workstation identity. Calling it again starts afresh. A null
// environment raises std::invalid_argument and changes nothing.
void InitializeGlobals(std::unique_ptr<IEnvironment> environment);
// Drops the globals and the environment.
void FinalizeGlobals();

// The program's globals and environment; the first use without
// InitializeGlobals sets them up with the system environment.
TGlobals& Globals();
IEnvironment& Environment();

// Draws gSessionRecordKey: minus a random integer 0..999998.
void DrawSessionRecordKey(TGlobals& globals, IEnvironment& environment);

}  // namespace lumen
