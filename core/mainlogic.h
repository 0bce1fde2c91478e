// What the main window shows and checks, without the window: its menu and
// button table, the caption and the status text, the backup age, the
// dashboard tiles, the to-do row styles, and the checks that run before
// some functions open (exports, Form E, clearing the payroll).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/datehelpers.h"

namespace lumen {

struct TGlobals;

// What runs around opening an item's form.
enum class TMenuRule {
  None,
  Employees,         // after: the dashboard when gRefreshEmployeePanel
  Branches,          // after: as Employees, the branch selection and the caption
  Payroll,           // before: gRefreshPayrollPanel := True; after: dashboard, status bar
  ArchivedPayroll,   // after: as Payroll
  Dashboard,         // after: the dashboard
  Backup,            // after: the status bar when gStatusBarStale
  Reset,             // after: closes the program when gRecordSaved, else the backup tile
  Exit,              // closes the main window
  PayrollProcessed,  // before: the open payroll must be processed
  ExportCheck,       // before: the export's test, then payroll processed
  FormE,             // before: the Form E checks
  Prefer,            // before: gRecordSaved := False; after: the settings refresh
  ClearPayroll,      // before: payroll rows must exist
  PayrollDate,       // the payroll date dialog, no access check
  Login,             // the login; after: branch selection and caption
  Help,              // the help file's topics
  PcbCalculator,     // the tax authority's calculator page
  About,             // the about box with Tag 1
  SelectBranch,      // before: branch support must be on; after: as Branches
};

// Which global an item's visibility follows (Always: visible).
enum class TMenuVisibility { Always, BranchSupport, Hrdf, ShowReset };

struct TMenuItemDef {
  const char* name;  // "mnuEmp"; "" for a bar button alone
  const char* menu;  // "File", "Reports/Leave Reports"; "" for none
  const char* caption;
  const char* button;  // its bar button ("spdEmp") or ""
  const char* bar;     // "Manage" or "Miscellaneous" when it has a button
  const char* buttonCaption;
  int32_t code;           // module code; 0: no access check
  const char* className;  // the form it opens, "" for none
  int32_t tag;            // the form's Tag; 0: none given
  TMenuRule rule;
  TMenuVisibility visibility;
};

// Every item of the menus and the two button bars, in menu order.
std::span<const TMenuItemDef> MainMenuItems();
// The item of that menu or button name, or null.
const TMenuItemDef* FindMenuItem(const std::string& name);
// The class of the form a module code opens, for core routines that show a
// module's form by its code (the re-processing, 200033): a menu item's
// class, else the month-end form for its own modes; "" when none.
std::string ModuleFormClass(int32_t code);
bool MenuItemVisible(const TMenuItemDef& item, const TGlobals& g);

// Access keys. `WithAccessKey` marks with "&" the first letter of `caption`
// that is not yet in `taken` (lower case) and adds it there. When every
// letter is taken, a menu item's first letter is marked again (the menu
// moves between the items sharing it); a window's button is left without
// one (`shareWhenFull` false), since two buttons sharing a key are never
// pressed by it, and each bar button has its menu item.
std::string WithAccessKey(const std::string& caption, std::string& taken,
                          bool shareWhenFull = true);
// The captions as the window shows them, each with its access key: the
// menu titles, the to-do page's buttons (&Add, &Change, De&lete, &Display)
// and the bar buttons share the window's Alt keys (in that order), the items and sub-menus of one menu share that menu's letters,
// in table order. `menu` is a menu path ("Reports/Leave Reports").
std::string MenuTitleCaption(const std::string& menu);
std::string MenuItemCaption(const TMenuItemDef& item);
std::string ButtonCaption(const TMenuItemDef& item);

// "LUMEN Payroll+ 2024.2.05 - SAMPLE COMPANY" and, with branches,
// " (<branch>)" ("All Branches" when none).
std::string MainCaption(const TGlobals& g);
// Panel 0: "Directory: <folder>, User: <ID> (Payroll Date: dd/mm/yyyy)";
// over a database server "Client/Server" (a server on the 192.168 network)
// or "Cloud" in place of the folder, which then holds no data in use.
std::string MainStatusText(const TGlobals& g);
// Panel 4: "dd/mm/yyyy hh:nn:ss".
std::string StatusDateTimeText(TDateTime now);

struct TBackupAge {
  std::string text;    // "TODAY AT 2:05PM", "3 DAYS AGO AT ...", "UNKNOWN"
  std::string colour;  // "#00FF00", "#FDD604", "#FF0000"
};
// Calendar days from the backup to today: 0 (or a later date) "TODAY"
// green, 1 "YESTERDAY" and 2 to 6 "d DAYS AGO" yellow, 7 on red; no
// backup "UNKNOWN" red. The time follows " AT " as a 12-hour time.
TBackupAge BackupAge(std::optional<TDateTime> lastBackup, TDateTime now);
// Reads prefer.lastbackupdate (work query) into gBackupText/gBackupColour.
void UpdateBackupAge(TGlobals& g, TDateTime now);
std::string BackupTileHtml(const TGlobals& g);

// The dashboard tiles, each recounted when its flag is set (then cleared);
// the HTML of each tile as last counted.
struct TDashboard {
  std::string employees, payroll, todo, leave;
};
void RefreshDashboard(TGlobals& g, TDashboard& tiles, TDateTime today, bool todoVisible);

// The to-do grid's row style by days due and grace.
const char* TodoRowStyle(int32_t daysDue, int32_t grace);
// Deletes one to-do item inside a transaction of the data database; false
// (rolled back) on an error.
bool DeleteTodoItem(int32_t record);

// A day of the planner's month view that a planner item covers: the day,
// the start day of the item that marks it (a double click on the day opens
// the planner on that day) and the item's colour (a blue-green-red number;
// 0 for none).
struct TPlannerDay {
  TDateTime day;
  TDateTime itemDay;
  int32_t colour;
};
// The days of the month of `inMonth` (a day of the month) that planner items
// cover, in day order. An item covers whole days, from its start's day to
// its end's (an end that is blank or before the start: the start's day
// only), also when it starts in an earlier month. A day covered by several
// items takes the one starting last, so a day with an item of its own opens
// on itself. An error of the statement or the table reaches the caller.
std::vector<TPlannerDay> PlannerMonth(TDateTime inMonth);

// The message of an export's test ("" when the open payroll allows it);
// `item` is mnuExpsoc, mnuExpepf or mnuExppcb.
std::string ExportCheckMessage(const std::string& item);
// "" when payroll rows exist, else the Clear Payroll message.
std::string ClearPayrollMessage();

// The Form E year: the latest payroll month's year when its month is past
// June, else the year before; without payroll the payroll date's year.
int32_t FormEYear(TDateTime payrollDate);
int32_t FormEMissingIdentityCount(int32_t year);
int32_t FormENotSingleWithoutChildrenCount(int32_t year);
std::string FormEMissingIdentityMessage(int32_t count);
std::string FormENotSingleQuestion(int32_t count);

// Finds the branch being managed: the user's first branch, or MAIN (and
// MAIN becomes the user's list when it is empty). Does nothing without
// branch support. Answers whether the Branch button shows.
bool RefreshBranchSelection(TGlobals& g);

// After a restore replaced the data folder, nothing read from the old data
// stays in use: the user logged in is let go (the restored users may give
// that record to another user, or to none), the company's settings (name,
// branch support, the reset button, the claim period, HRDF and EPF
// schedule) and the backup age are read from the restored data, every
// dashboard tile is to be counted again, and gDataRestored asks the main
// window for a login.
void AfterDataRestored(TGlobals& g, TDateTime now);

}  // namespace lumen
