/*
 * Supplies what the main window shows and decides, as plain values, text and HTML without touching
 * a control. One constant table drives the menus and button bars: lookups, visibility and
 * access-key captions are all worked out from its rows and their order. The dashboard, backup age,
 * export checks and restore steps read the database through one shared work query, so each result
 * is copied out before that query is closed or opened again. State passes through TGlobals, whose
 * refresh flags tell which tiles to recount and whose stale and restored flags signal the window.
 * Branch selection uses the second work query, and the planner a query of its own.
 */
#include "core/mainlogic.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/amountwords.h"
#include "core/datatemp.h"
#include "core/globals.h"
#include "core/payrecord.h"
#include "core/startup.h"
#include "core/statements.h"
#include "core/texthelpers.h"
#include "core/workqueries.h"
#include "engine/base/dateutils.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

namespace {

using R = TMenuRule;
using V = TMenuVisibility;

// These strings are menu paths as well as titles. A slash puts a submenu under its parent, and
// AccessKeyCaptions splits at the last slash to find both, so a title must not contain a slash
// itself.
constexpr const char* kFile = "File";
constexpr const char* kReports = "Reports";
constexpr const char* kLeaveReports = "Reports/Leave Reports";
constexpr const char* kLoanReports = "Reports/Loan Reports";
constexpr const char* kClaimReports = "Reports/Claim Reports";
constexpr const char* kSalaryReports = "Reports/Salary Reports";
constexpr const char* kHousekeeping = "Housekeeping";
constexpr const char* kSecurity = "Security";
constexpr const char* kHelp = "Help";
// This and the next constant name button bars, not menus. They fill the table's bar column and are
// never split as a path.
constexpr const char* kManage = "Manage";
constexpr const char* kMisc = "Miscellaneous";
// The letters of the main window's to-do page buttons: &Add, &Change,
// De&lete, &Display.
constexpr const char* kTodoPageKeys = "acld";

// clang-format off
constexpr TMenuItemDef kItems[] = {
  {"mnuEmp", kFile, "Manage Employees", "spdEmp", kManage, "Employees", 100000, "TfrmEmpbrow", 100000, R::Employees, V::Always},
  {"mnuRace", kFile, "Manage Races", "", "", "", 100100, "TfrmEmpbrow", 100100, R::Employees, V::Always},
  {"mnuReligion", kFile, "Manage Religions", "", "", "", 100200, "TfrmEmpbrow", 100200, R::Employees, V::Always},
  {"mnuClmtype", kFile, "Manage Claim Types", "", "", "", 600100, "TfrmClmtype", 0, R::None, V::Always},
  {"mnuBranch", kFile, "Manage Branches", "", "", "", 100300, "TfrmEmpbrow", 100300, R::Branches, V::BranchSupport},
  {"mnuInctype", kFile, "Manage Income Types", "", "", "", 100400, "TfrmEmpbrow", 100400, R::Employees, V::Always},
  {"mnuPay", kFile, "Manage Payroll", "spdPay", kManage, "Payroll", 200000, "TfrmPaybrow", 200000, R::Payroll, V::Always},
  {"mnuAdv", kFile, "Manage Advances", "spdAdv", kManage, "Advances", 500000, "TfrmLeaveadv", 500000, R::Dashboard, V::Always},
  {"mnuLeave", kFile, "Manage Leave", "spdLeave", kManage, "Leave", 600000, "TfrmLeaveadv", 600000, R::Dashboard, V::Always},
  {"mnuClm", kFile, "Manage Claims", "spdClm", kManage, "Claims", 600200, "TfrmClaim", 0, R::None, V::Always},
  {"mnuBackup", kFile, "Backup Data Files", "spdBackup", kMisc, "Backup", 700000, "TfrmBackup", 700000, R::Backup, V::Always},
  {"mnuRestore", kFile, "Restore Data Files", "", "", "", 700005, "TfrmBackup", 700005, R::Backup, V::Always},
  {"mnuReset", kFile, "Reset Data Files", "", "", "", 999990, "TfrmReset", 0, R::Reset, V::ShowReset},
  {"mnuExit", kFile, "Exit Program", "spdExit", kMisc, "Exit", 0, "", 0, R::Exit, V::Always},
  {"mnuEmplist", kReports, "Print Employee List", "", "", "", 800000, "TfrmReports", 800000, R::None, V::Always},
  {"mnuLeavebal", kLeaveReports, "Print Leave Balance Report", "", "", "", 800005, "TfrmReports", 800005, R::None, V::Always},
  {"mnuIndlve", kLeaveReports, "Print Individual Leave Report", "", "", "", 800015, "TfrmReports", 800015, R::None, V::Always},
  {"mnuLoanapp", kLoanReports, "Print Loan Application", "", "", "", 800010, "TfrmReports", 800010, R::None, V::Always},
  {"mnuLoandet", kLoanReports, "Print Loan Details Report", "", "", "", 800020, "TfrmReports", 800020, R::None, V::Always},
  {"mnuClmanlybydate", kClaimReports, "Print Claims Analysis Report By Dates", "", "", "", 800050, "TfrmReports", 800050, R::None, V::Always},
  {"mnuClmanlybyemp", kClaimReports, "Print Claims Analysis Report By Employees", "", "", "", 800055, "TfrmReports", 800055, R::None, V::Always},
  {"mnuClmanlybytype", kClaimReports, "Print Claims Analysis Report By Claim Types", "", "", "", 800060, "TfrmReports", 800060, R::None, V::Always},
  {"mnuSallist", kSalaryReports, "Print Monthly Salaries List", "", "", "", 800025, "TfrmReports", 800025, R::PayrollProcessed, V::Always},
  {"mnuOtrep", kSalaryReports, "Print OT/Allowance Report", "", "", "", 800030, "TfrmReports", 800030, R::PayrollProcessed, V::Always},
  {"mnuEpfrep", kSalaryReports, "Print EPF/Socso/EIS/PCB Report", "", "", "", 800035, "TfrmReports", 800035, R::PayrollProcessed, V::Always},
  {"mnuHrdf", kSalaryReports, "Print HRDF Report", "", "", "", 800105, "TfrmReports", 800105, R::PayrollProcessed, V::Hrdf},
  {"mnuDenom", kSalaryReports, "Print Denominations List", "", "", "", 800070, "TfrmReports", 800070, R::PayrollProcessed, V::Always},
  {"mnuBankpay", kSalaryReports, "Print Bank Payments List", "", "", "", 800075, "TfrmReports", 800075, R::PayrollProcessed, V::Always},
  {"mnuWorking", kSalaryReports, "Print Salary Calculations Report", "", "", "", 800125, "TfrmReports", 800125, R::PayrollProcessed, V::Always},
  {"mnuYTD", kSalaryReports, "Print YTD Salaries List", "", "", "", 800080, "TfrmReports", 800080, R::PayrollProcessed, V::Always},
  {"mnuExpsoc", kSalaryReports, "Create Socso Export File", "", "", "", 800085, "TfrmExport", 800085, R::ExportCheck, V::Always},
  {"mnuExpepf", kSalaryReports, "Create EPF Export File", "", "", "", 800090, "TfrmExport", 800090, R::ExportCheck, V::Always},
  {"mnuExppcb", kSalaryReports, "Create PCB Export File", "", "", "", 800095, "TfrmExport", 800095, R::ExportCheck, V::Always},
  {"mnuFormea", kReports, "Print Form EA (CP8A)", "", "", "", 800040, "TfrmReports", 800040, R::None, V::Always},
  {"mnuEcp8d", kReports, "Print Form E (CP8D)", "", "", "", 800110, "TfrmReports", 800110, R::FormE, V::Always},
  {"mnuFormpcb2", kReports, "Print Form PCB 2", "", "", "", 800120, "TfrmReports", 800120, R::None, V::Always},
  {"mnuEmpanly", kReports, "Print Employee Analysis Report", "", "", "", 800065, "TfrmReports", 800065, R::None, V::Always},
  {"mnuEmpmove", kReports, "Print Employee Movement Report", "", "", "", 800115, "TfrmReports", 800115, R::None, V::Always},
  {"mnuPrefer", kHousekeeping, "Change Preferences", "spdPrefer", kMisc, "Prefer", 800700, "TfrmPrefer", 0, R::Prefer, V::Always},
  {"mnuArcpay", kHousekeeping, "Manage Archived Payroll", "", "", "", 300000, "TfrmPaybrow", 300000, R::ArchivedPayroll, V::Always},
  {"mnuEpfsch", kHousekeeping, "Display EPF Schedule", "", "", "", 800725, "TfrmEpfsch", 0, R::None, V::Always},
  {"mnuSocsch", kHousekeeping, "Display Socso/EIS Schedule", "", "", "", 800730, "TfrmSocsch", 0, R::None, V::Always},
  {"mnuPcbtbl", kHousekeeping, "Display PCB Table", "", "", "", 800735, "TfrmPcbtbl", 0, R::None, V::Always},
  {"mnuTaxtbl", kHousekeeping, "Display Tax Table For (Non-)Resident Employees", "", "", "", 800740, "TfrmTaxtbl", 800740, R::None, V::Always},
  {"mnuTaxtbl2", kHousekeeping, "Display Tax Table For REP, IME And C-Suite Employees", "", "", "", 800745, "TfrmTaxtbl", 800745, R::None, V::Always},
  {"mnuTaxdedn", kHousekeeping, "Display Relief And Claim Codes", "", "", "", 800745, "TfrmTaxdedn", 0, R::None, V::Always},
  {"mnuTp3", kHousekeeping, "Manage Previous Employer Details (TP3)", "", "", "", 800770, "TfrmTp3b", 800770, R::None, V::Always},
  {"mnuTp1", kHousekeeping, "Manage Deduction Claims (TP1)", "", "", "", 801000, "TfrmTp3b", 801000, R::None, V::Always},
  {"mnuTaxex", kHousekeeping, "Manage Tax Exempt Amounts", "", "", "", 802000, "TfrmTp3b", 802000, R::None, V::Always},
  {"mnuEaben", kHousekeeping, "Manage BIK/VOLA", "", "", "", 800820, "TfrmEaben", 0, R::None, V::Always},
  {"mnuPcb2", kHousekeeping, "Manage PCB 2 Data", "", "", "", 803000, "TfrmTp3b", 803000, R::None, V::Always},
  {"mnuClearpay", kHousekeeping, "Clear Payroll", "", "", "", 800705, "TfrmMonend", 800705, R::ClearPayroll, V::Always},
  {"mnuPaydate", kHousekeeping, "Change Payroll Date", "spdDate", kMisc, "Date", 0, "TfrmPaydate", 800715, R::PayrollDate, V::Always},
  {"mnuUser", kSecurity, "Manage Users And Module Access", "", "", "", 800900, "TfrmUsers", 0, R::None, V::Always},
  {"mnuLogin", kSecurity, "Login New User", "", "", "", 999999, "", 0, R::Login, V::Always},
  {"mnuHelp", kHelp, "Display Help Topics", "", "", "", 0, "", 0, R::Help, V::Always},
  {"mnuPcbcalc", kHelp, "Display PCB Calculator And Download TP1/TP3 Forms", "", "", "", 0, "", 0, R::PcbCalculator, V::Always},
  {"mnuDispprg", kHelp, "Display Program Information", "", "", "", 0, "TfrmAbout", 1, R::About, V::Always},
  {"", "", "", "spdSelebranch", kMisc, "Branch", 100320, "TfrmEmpbrow", 100320, R::SelectBranch, V::BranchSupport},
};
// clang-format on

std::string Html(const std::string& text) {
  // Builds the result in one pass over the input, so the ampersand of an entity just added is not
  // escaped a second time. Text already escaped must not be passed in again: "&lt;" would come out
  // as "&amp;lt;".
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Pads to at least two digits for clock parts: 5 gives "05" and 14 stays "14". The buffer holds
// seven characters and the terminator, and snprintf cuts anything longer.
std::string Two(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// A tile: an empty centred paragraph, the title in bold maroon, then the
// lines, each a bold label and its value.
std::string Tile(const std::string& title,
                 const std::vector<std::pair<std::string, std::string>>& lines,
                 const std::string& lastLineColour = "") {
  // The title, labels and values are escaped here, so callers pass plain text. The colour goes
  // into the tag as it stands and must already be a valid HTML colour.
  std::string html =
      "<p align=\"center\"></p><p align=\"center\"><b><font color=\"#800000\" "
      "size=\"20\">" +
      Html(title) + "</font></b><br><font size=\"12\">";
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = "<b>" + Html(lines[i].first) + ":</b> " + Html(lines[i].second);
    // Only the final line is coloured, and only when a colour is given. The employees tile uses
    // this to set its Total apart from the counts above it.
    if (i + 1 == lines.size() && !lastLineColour.empty()) {
      line = "<font color=\"" + lastLineColour + "\">" + line + "</font>";
    }
    html += (i ? "<br>" : "") + line;
  }
  return html + "</font></p>";
}

// The first row's field of the work query as text, "0" for NULL.
std::string Count(const char* field) {
  // Reads whatever the shared work query holds at that moment, so the matching statement must be
  // open and the call must come before Close. NULL becomes "0" because a tile should show a number
  // even where the statement yields no value.
  const auto* f = gWorkQuery().FieldByName(field);
  return f->IsNull() ? "0" : std::to_string(f->AsInteger());
}

std::string Plural(int32_t count) { return count == 1 ? "" : "s"; }

}  // namespace

// The span refers to the constant table itself, which lives as long as the program. Callers may
// keep it, or pointers to its rows, without owning or freeing anything.
std::span<const TMenuItemDef> MainMenuItems() { return kItems; }

// Menu names and button names share one lookup: "mnuEmp" and "spdEmp" both give the Employees row.
// The name must not be empty, because rows without a button hold "" in that column.
const TMenuItemDef* FindMenuItem(const std::string& name) {
  for (const TMenuItemDef& item : kItems) {
    if (name == item.name || name == item.button) return &item;
  }
  return nullptr;
}

std::string ModuleFormClass(int32_t code) {
  for (const TMenuItemDef& item : kItems) {
    if (item.tag == code && *item.className != '\0') return item.className;
  }
  // Creation, processing, re-processing and month-end open from the payroll
  // browser and from the checks before an export or report.
  for (int32_t monend : {200025, 200030, 200033, 200050}) {
    if (code == monend) return "TfrmMonend";
  }
  return "";
}

// Callers pass the same `taken` string for all captions that share a set of keys, so the order of
// calls decides who gets which letter. With "fr" taken, "Help" gives "&Help" and leaves "frh"; a
// later "Housekeeping" would then have to move on to its "o".
std::string WithAccessKey(const std::string& caption, std::string& taken, bool shareWhenFull) {
  size_t first = std::string::npos;
  for (size_t i = 0; i < caption.size(); ++i) {
    // The character functions need a value in the range of unsigned char. A plain char may be
    // negative for bytes above 127, which would be undefined behaviour.
    const auto c = static_cast<unsigned char>(caption[i]);
    if (!std::isalpha(c)) continue;
    // Remembered even when the letter turns out to be taken, since the fallback below marks this
    // one.
    if (first == std::string::npos) first = i;
    const char lower = static_cast<char>(std::tolower(c));
    if (taken.find(lower) != std::string::npos) continue;
    taken += lower;
    return caption.substr(0, i) + "&" + caption.substr(i);
  }
  // Reached when no free letter was found. A caption without any letter has nothing to mark and
  // comes back unchanged; sharing leaves `taken` as it is, because the letter is already in it.
  if (first == std::string::npos || !shareWhenFull) return caption;
  return caption.substr(0, first) + "&" + caption.substr(first);
}

namespace {

// Every caption of the menus and bars with its access key, by menu path
// ("menu:Reports"), item name or button name.
const std::map<std::string, std::string>& AccessKeyCaptions() {
  // Worked out once, on the first call, and then kept for the life of the program. Rows hidden by
  // the current settings take letters too, so an access key does not move when branch support or
  // HRDF is switched on or off.
  static const std::map<std::string, std::string> captions = [] {
    std::map<std::string, std::string> out;
    std::map<std::string, std::string> taken;  // letters by menu path; "" the window
    auto addMenu = [&](const std::string& path, auto& self) -> void {
      // Many rows name the same menu, but its title may claim a letter only once. Without this
      // test the second File row would find "f" taken and turn "&File" into "F&ile".
      if (out.count("menu:" + path)) return;
      const size_t slash = path.rfind('/');
      const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
      // The parent is given its key first, so that a path such as "Reports/Leave Reports" works
      // even if no row has named "Reports" yet. The lambda receives itself as a parameter because
      // it cannot name itself while it is being defined.
      if (!parent.empty()) self(parent, self);
      const std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
      // A submenu's title draws on its parent's letters, alongside the parent's own items, while a
      // top-level title draws on the window's letters under "".
      out["menu:" + path] = WithAccessKey(title, taken[parent]);
    };
    for (const TMenuItemDef& item : kItems) {
      if (!*item.name) continue;
      addMenu(item.menu, addMenu);
      // In the File menu "Manage Employees" takes "m", "Manage Races" takes "a", and "Manage
      // Income Types" gets as far as its "I", because m, a, n, g and e have gone to the rows
      // before it. Moving a row therefore changes the keys of the rows after it.
      out[item.name] = WithAccessKey(item.caption, taken[item.menu]);
    }
    // Must stand between the two loops. The menu titles have chosen by now, and the bar buttons
    // have yet to, so the buttons avoid the to-do page's fixed letters as well as the titles'
    // letters.
    taken[""] += kTodoPageKeys;
    for (const TMenuItemDef& item : kItems) {
      // The titles hold f, r, h, s and e, and the to-do page a, c, l and d. "Employees" therefore
      // becomes "E&mployees" and "Advances" becomes "Ad&vances", after which "Leave" has no free
      // letter and stays unmarked.
      if (*item.button) out[item.button] = WithAccessKey(item.buttonCaption, taken[""], false);
    }
    return out;
  }();
  return captions;
}

// Falls back to the plain caption for a key that is not in the map, so a row built outside the
// table still shows its text, only without an access key.
std::string CaptionOf(const std::string& key, const char* plain) {
  const auto found = AccessKeyCaptions().find(key);
  return found == AccessKeyCaptions().end() ? plain : found->second;
}

}  // namespace

// The "menu:" prefix keeps menu paths apart from item and button names, which share the same map.
// An unknown path gives an empty title.
std::string MenuTitleCaption(const std::string& menu) { return CaptionOf("menu:" + menu, ""); }
std::string MenuItemCaption(const TMenuItemDef& item) { return CaptionOf(item.name, item.caption); }
std::string ButtonCaption(const TMenuItemDef& item) {
  return CaptionOf(item.button, item.buttonCaption);
}

// Decided afresh from the globals on each call, so the caller must ask again after a change of
// settings or a restore. There is no default case; a new visibility value without a case of its
// own would count as visible.
bool MenuItemVisible(const TMenuItemDef& item, const TGlobals& g) {
  switch (item.visibility) {
    case V::BranchSupport: return g.gBranchSupport;
    case V::Hrdf: return g.gHrdfEnabled;
    case V::ShowReset: return g.gShowReset;
    case V::Always: break;
  }
  return true;
}

std::string MainCaption(const TGlobals& g) {
  std::string caption = "LUMEN Payroll+ " + TrimmedVersion() + " - " + g.gCompanyName;
  if (g.gBranchSupport) {
    caption += " (" + (g.gBranchName.empty() ? std::string("All Branches") : g.gBranchName) + ")";
  }
  return caption;
}

std::string MainStatusText(const TGlobals& g) {
  std::string location = "Directory: " + g.gDataFolderVar;
  if (g.gRemoteSession) {
    const std::string& server = tolvan::DefaultSession().RemoteAddress();
    // Only the first seven characters are compared. A shorter or empty address simply fails to
    // match, without an error, and a host name counts as "Cloud" even when the server is on the
    // local network.
    location = server.compare(0, 7, "192.168") == 0 ? "Client/Server" : "Cloud";
  }
  return location + ", User: " + g.gUserName + " (Payroll Date: " + ShortDateText(g.gPayrollDate) +
         ")";
}

std::string StatusDateTimeText(TDateTime now) {
  const tolvan::TTimeParts t = tolvan::DecodeTime(now);
  return ShortDateText(now) + " " + Two(t.Hour) + ":" + Two(t.Minute) + ":" + Two(t.Second);
}

TBackupAge BackupAge(std::optional<TDateTime> lastBackup, TDateTime now) {
  // Day numbers below 1 are treated like a missing date, so a zero date stored in place of NULL
  // reads as "UNKNOWN" and not as a backup many thousands of days old.
  if (!lastBackup || *lastBackup < 1.0) return {"UNKNOWN", "#FF0000"};
  // The whole part of a TDateTime is the day and the fraction the time. Dropping the fractions
  // first counts calendar days: a backup at 23:50 seen at 00:10 is one day old, though only twenty
  // minutes have passed.
  const int64_t days =
      static_cast<int64_t>(std::floor(now)) - static_cast<int64_t>(std::floor(*lastBackup));
  TBackupAge age;
  if (days <= 0) {
    age = {"TODAY", "#00FF00"};
  } else if (days == 1) {
    age = {"YESTERDAY", "#FDD604"};
  } else {
    age = {std::to_string(days) + " DAYS AGO", days < 7 ? "#FDD604" : "#FF0000"};
  }
  const tolvan::TTimeParts t = tolvan::DecodeTime(*lastBackup);
  // The hour goes in without padding and the minutes with it, as in "14:05". The result is then
  // put in capitals to match the rest of the tile's text.
  std::string time = FormatTime12h(std::to_string(t.Hour) + ":" + Two(t.Minute));
  for (char& c : time) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  age.text += " AT " + time;
  return age;
}

// `last` stays empty both when there is no row and when the field is NULL, and BackupAge turns
// either case into "UNKNOWN".
void UpdateBackupAge(TGlobals& g, TDateTime now) {
  std::optional<TDateTime> last;
  OpenWorkQuery(kSqlLastBackupDate, "MyData");
  if (gWorkQuery().RecordCount() > 0) {
    const auto* field = gWorkQuery().FieldByName("lastbackupdate");
    if (!field->IsNull()) last = field->AsDateTime();
  }
  gWorkQuery().Close();
  const TBackupAge age = BackupAge(last, now);
  g.gBackupText = age.text;
  g.gBackupColour = age.colour;
  // Clears the flag as a side effect, so a caller that wants the status bar redrawn must set it
  // after this call.
  g.gStatusBarStale = false;
}

std::string BackupTileHtml(const TGlobals& g) {
  return "<p align=\"center\"><b><font color=\"#FFFFFF\" size=\"20\">LAST BACKUP</font></b><br>"
         "<font face=\"Arial\" color=\"" +
         g.gBackupColour + "\" size=\"20\">" + Html(g.gBackupText) + "</font></p>";
}

void RefreshDashboard(TGlobals& g, TDashboard& tiles, TDateTime today, bool todoVisible) {
  // One date literal serves both the to-do and the leave statements, so the two tiles count for
  // the same day.
  const std::string day = SqlQuoted(DateToSqlDate(today));
  // Each panel follows the same order: open, build the tile, close, then clear the flag. If a
  // statement throws, the flag is still set, the old tile stays, and the next refresh tries again.
  if (g.gRefreshEmployeePanel) {
    OpenWorkQuery(kSqlEmployeeCounts, "MyData");
    tiles.employees = Tile("Employees",
                           {{"Active", Count("nActive")},
                            {"Omitted", Count("nOmit")},
                            {"Left", Count("nLeft")},
                            {"Total", Count("nTotal")}},
                           "#0000A0");
    gWorkQuery().Close();
    g.gRefreshEmployeePanel = false;
  }
  if (g.gRefreshPayrollPanel) {
    OpenWorkQuery(kSqlOpenPayrollRows, "MyData");
    // The row count and the month must be taken now, because the processing-state statement below
    // reuses the same work query and replaces these rows.
    const int32_t rows = gWorkQuery().RecordCount();
    std::string month = "N/A";
    if (rows > 0) month = YearMonthName(gWorkQuery().FieldByName("monthyear")->AsString());
    OpenWorkQuery(kSqlProcessingState, "MyData");
    // Stands when there is no state row, or when nothing needs processing and no date is recorded.
    // A set needtoproc wins over a recorded date, so earlier processing does not hide that it must
    // be run again.
    std::string processing = "Completed";
    if (gWorkQuery().RecordCount() > 0) {
      const auto* done = gWorkQuery().FieldByName("procdonedate");
      if (gWorkQuery().FieldByName("needtoproc")->AsBoolean()) {
        processing = "Not Done";
      } else if (!done->IsNull()) {
        processing = "Last Done On " + ShortDateText(done->AsDateTime());
      }
    }
    gWorkQuery().Close();
    tiles.payroll = Tile("Open Payroll", {{"Month/Year", month},
                                          {"Employee Count", std::to_string(rows)},
                                          {"Processing", processing}});
    g.gRefreshPayrollPanel = false;
  }
  // While the to-do page is hidden the flag is left set, so the count is put off and not lost; the
  // first refresh with the page visible carries it out.
  if (g.gRefreshTodoPanel && todoVisible) {
    OpenWorkQuery(TodoCountsSql(day), "MyData");
    tiles.todo = Tile("To-Do List", {{"Past Due", Count("nPastdue")},
                                     {"Due Today", Count("nDuetoday")},
                                     {"Upcoming", Count("nUpcoming")}});
    gWorkQuery().Close();
    g.gRefreshTodoPanel = false;
  }
  if (g.gRefreshLeavePanel) {
    OpenWorkQuery(TodaysLeaveSql(day), "MyData");
    tiles.leave =
        Tile("Today's Leave",
             {{"Medical", Count("nMc")}, {"Annual", Count("nAn")}, {"Unpaid", Count("nUp")}});
    gWorkQuery().Close();
    g.gRefreshLeavePanel = false;
  }
}

// The order of the tests matters. With a grace of 3, 0 days due gives lime, 2 gives yellow and 5
// gives aqua; -1, a past date, fails the first two tests and ends as red because 3 is not below
// -1.
const char* TodoRowStyle(int32_t daysDue, int32_t grace) {
  if (daysDue == 0) return "LimeOnBlack";
  if (daysDue > 0 && grace >= daysDue) return "YellowOnBlack";
  return grace < daysDue ? "AquaOnBlack" : "RedOnBlack";
}

bool DeleteTodoItem(int32_t record) {
  tolvan::TTOLVANDatabase& data = dtaTemp->dbaData;
  try {
    data.StartTransaction();
    OpenWorkQuery(DeleteTodoSql(record), "MyData");
    data.Commit();
    return true;
  } catch (const std::exception&) {
    // If StartTransaction itself failed there may be nothing to roll back, hence the test. The
    // error's details are dropped, and the caller learns only that the deletion failed.
    if (data.GetInTransaction()) data.Rollback();
    return false;
  }
}

std::vector<TPlannerDay> PlannerMonth(TDateTime inMonth) {
  int32_t year = 0, month = 0, day = 0;
  DecodeDate(inMonth, year, month, day);
  const TDateTime first = EncodeDate(year, month, 1);
  // The first day of the following month is the exclusive end. December needs its own case because
  // month 13 does not exist.
  const TDateTime next = month == 12 ? EncodeDate(year + 1, 1, 1) : EncodeDate(year, month + 1, 1);
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(kSqlPlannerMonth);
  query.ParamByName("dStart")->SetAsDateTime(first);
  query.ParamByName("dEnd")->SetAsDateTime(next);
  query.Open();
  // One slot per day of the month; items in start order, so a later start
  // takes the days it shares with an earlier item.
  std::vector<std::optional<TPlannerDay>> days(static_cast<size_t>(next - first));
  for (query.First(); !query.Eof(); query.Next()) {
    // Times are cut off so that items cover whole days. The start is not limited to this month
    // here, because itemDay must keep the item's real start day.
    const TDateTime start = std::floor(query.FieldByName("starttime")->AsDateTime());
    const tolvan::TField* endField = query.FieldByName("endtime");
    // An end before the start is raised to the start, so the item still marks one day. An end at
    // 00:00 on the 3rd has the 3rd as its day and covers it.
    const TDateTime end =
        endField->IsNull() ? start : std::max(start, std::floor(endField->AsDateTime()));
    const int32_t colour = query.FieldByName("colour")->AsInteger();
    // Only the part of the item inside the month is marked, which keeps the index within the
    // vector. In July, an item from 28 June to 2 July fills slots 0 and 1, both with 28 June as
    // itemDay.
    for (TDateTime d = std::max(start, first); d <= end && d < next; d += 1)
      days[static_cast<size_t>(d - first)] = TPlannerDay{d, start, colour};
  }
  // Days without an item are left out, so a position in the result is not a day number; callers
  // must read the `day` field.
  std::vector<TPlannerDay> covered;
  for (const auto& d : days)
    if (d) covered.push_back(*d);
  return covered;
}

std::string ExportCheckMessage(const std::string& item) {
  struct TTest {
    const char* item;
    const char* sql;
    const char* message;
  };
  static constexpr TTest kTests[] = {
      {"mnuExpepf", kSqlOpenPayrollWithEpf,
       "There is no open payroll with EPF contributions available"},
      {"mnuExppcb", kSqlOpenPayrollWithPcb,
       "There is no open payroll with PCB and/or CP38 contributions available"},
      {"mnuExpsoc", kSqlOpenPayrollWithSocso,
       "There is no open payroll with Socso contributions available"},
  };
  // An item that is not in the table falls through the loop and gives "", the same answer as a
  // passed test. The names must therefore match those in the menu table exactly.
  for (const TTest& test : kTests) {
    if (item != test.item) continue;
    OpenWorkQuery(test.sql, "MyData");
    const bool none = gWorkQuery().RecordCount() == 0;
    gWorkQuery().Close();
    if (none) return test.message;
    // The PCB export has a second condition, tested only once open payroll with such contributions
    // is known to exist. The first query is already closed, as the same work query runs this one
    // too.
    if (item == "mnuExppcb") {
      OpenWorkQuery(kSqlMissingTaxNumbers, "MyData");
      const bool missing = gWorkQuery().RecordCount() > 0;
      gWorkQuery().Close();
      if (missing) {
        return "The company income tax number and income tax branch fields in Preferences must "
               "be filled";
      }
    }
  }
  return "";
}

std::string ClearPayrollMessage() {
  OpenWorkQuery(kSqlPayrollMonths, "MyData");
  const bool none = gWorkQuery().RecordCount() == 0;
  gWorkQuery().Close();
  return none ? "There are no payroll records available to clear" : "";
}

int32_t FormEYear(TDateTime payrollDate) {
  const std::string month = QueryString(kSqlLatestPayrollMonth, "monthyear", "Default", "MyData");
  // A payroll month is text with the year first, such as "202407". Anything shorter, including
  // empty text, cannot be split into year and month, so the payroll date decides.
  if (month.size() < 6) return YearOfDate(payrollDate);
  const int32_t year = std::stoi(month.substr(0, 4));
  // Comparing as text is enough because the month has two digits. "202407" gives 2024, while
  // "202406" gives 2023.
  return month.substr(4, 2) > "06" ? year : year - 1;
}

int32_t FormEMissingIdentityCount(int32_t year) {
  return QueryInt(FormEMissingIdentitySql(year), "nCount", "Default", "MyData");
}

int32_t FormENotSingleWithoutChildrenCount(int32_t year) {
  return QueryInt(FormENotSingleSql(year), "nCount", "Default", "MyData");
}

std::string FormEMissingIdentityMessage(int32_t count) {
  return "There are " + std::to_string(count) + " employee" + Plural(count) +
         " with payroll but no identity card or passport number details.\nPlease fill in the "
         "missing data in the Manage Employees module.";
}

std::string FormENotSingleQuestion(int32_t count) {
  return "There are " + std::to_string(count) + " employee" + Plural(count) +
         " who are not single and have no eligible children entitled to tax claims. Is this "
         "correct?";
}

bool RefreshBranchSelection(TGlobals& g) {
  if (!g.gBranchSupport) return false;
  const std::string user = std::to_string(g.gUserRecord);
  OpenWorkQuery2(UserBranchListSql(user), "MyData");
  std::string brlist;
  if (gWorkQuery2().RecordCount() > 0) brlist = gWorkQuery2().FieldByName("brlist")->AsString();
  gWorkQuery2().Close();
  // The list is consulted only while no branch is chosen; a code already in use is kept, even if
  // the list does not name it.
  if (!brlist.empty() && g.gBranchCode.empty()) {
    g.gBranchCode = QueryString(FirstListedBranchSql(brlist), "code", "Default", "MyData");
  } else if (brlist.empty() && g.gUserRecord > 0) {
    // Runs only for a logged-in user whose list is empty, and stores the main branch's record as
    // that list. With a user record of 0 nothing is written, and without a main branch the list
    // stays empty.
    const int32_t main = QueryInt(kSqlMainBranch, "record", "Default", "MyData");
    if (main > 0) {
      ExecSqlOnce(SetUserBranchListSql(main, user), "Default", "MyData");
    }
  }
  if (g.gBranchCode.empty()) g.gBranchCode = "MAIN";
  // The first pass tries the chosen code. If no branch has it, the code becomes MAIN and the
  // second pass looks that up. The limit of two ends the loop even when MAIN is not found.
  for (int attempt = 0; attempt < 2; ++attempt) {
    OpenWorkQuery2(BranchByCodeSql(g.gBranchCode), "MyData");
    if (gWorkQuery2().RecordCount() > 0) {
      g.gBranchRecord = gWorkQuery2().FieldByName("record")->AsInteger();
      // The code is read back from the row, so the globals hold it as it is stored along with the
      // record and name.
      g.gBranchCode = gWorkQuery2().FieldByName("code")->AsString();
      g.gBranchName = gWorkQuery2().FieldByName("name")->AsString();
      gWorkQuery2().Close();
      break;
    }
    gWorkQuery2().Close();
    g.gBranchCode = "MAIN";
  }
  return true;
}

void AfterDataRestored(TGlobals& g, TDateTime now) {
  // The login is dropped before anything is read from the restored data, so an error in one of the
  // statements below leaves no user logged in.
  g.gUserRecord = 0;
  g.gUserName.clear();
  // A fresh TGlobals supplies the starting values for access rights and company name, so they are
  // not repeated here.
  const TGlobals initial(now);
  g.gUserAccess = initial.gUserAccess;
  g.gAccessGranted = false;
  g.gCompanyName = initial.gCompanyName;
  // Set to false first because the restored data may have no settings row, and the old company's
  // settings must not survive in that case.
  g.gBranchSupport = false;
  g.gShowReset = false;
  OpenWorkQuery(kSqlCompanySettings, "MyData");
  if (gWorkQuery().RecordCount() > 0) {
    const std::string name = gWorkQuery().FieldByName("coname")->AsString();
    // A blank name in the settings keeps the starting name, so the window caption is not left
    // without one.
    if (!name.empty()) g.gCompanyName = name;
    g.gBranchSupport = gWorkQuery().FieldByName("branchyes")->AsBoolean();
    g.gShowReset = gWorkQuery().FieldByName("showreset")->AsBoolean();
  }
  gWorkQuery().Close();
  LoadPreferSettings(false);
  UpdateBackupAge(g, now);
  g.gRefreshEmployeePanel = g.gRefreshPayrollPanel = true;
  g.gRefreshTodoPanel = g.gRefreshLeavePanel = true;
  // Must come after UpdateBackupAge, which clears this flag; set any earlier, the request to
  // redraw the status bar would be lost.
  g.gStatusBarStale = true;
  g.gDataRestored = true;
}

}  // namespace lumen
