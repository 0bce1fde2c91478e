// The main window: menus and two button bars from the menu table, the
// Dashboard, To-Do List and Planner pages, the status bar. Each function
// opens through the module access check by its form's class name; a class
// no library registered leaves its item disabled with a tooltip.
#pragma once

#include <QCalendarWidget>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <map>
#include <string>

#include "core/mainlogic.h"
#include "ui/dbgrid.h"
#include "ui/htmllabel.h"
#include "ui/statuspanels.h"

class QAction;

namespace lumen {

inline constexpr const char* kNotAvailable = "This function is not available yet.";

// The planner's month view: the month's days, each day a planner item
// covers marked in the item's colour; a double click on a day, or on a day
// an item covers (which stands for the item's start day).
class TPlannerMonthView : public QCalendarWidget {
  Q_OBJECT

 public:
  explicit TPlannerMonthView(QWidget* parent = nullptr);
  // Reads the planner items of the month shown from the table planner.
  void Reload();
  // The date a double click on `clicked` stands for: a day of another
  // month than the one shown gives the selected day in the month shown.
  QDate ClickedDate(const QDate& clicked) const;
  // The day the planner opens on for a double click on `clicked`: the start
  // day of the item marking the day, or the day itself.
  QDate PlannerDate(const QDate& clicked) const;
  std::function<void(const QDate&)> OnDayDoubleClick;
  // Why the last Reload showed an empty month ("" when it read the
  // planner); OnRead is told after every Reload.
  std::string ReadError;
  std::function<void(const std::string&)> OnRead;

 private:
  std::map<QDate, QDate> ItemDays_;  // marked day -> its item's start day
};

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // FORM.INI: ~/.config/lumen-payroll/FORM.INI unless set (tests).
  static QString FormIniPath();
  static void SetFormIniPath(const QString& path);

  // Opens the function of a menu item or button by its name ("mnuEmp",
  // "spdPay"), as a click does.
  void ItemClick(const std::string& name);
  QAction* MenuAction(const std::string& name) const;
  QToolButton* Button(const std::string& name) const;

  // Applies visibility and availability of every item.
  void ApplyMenuState();
  void UpdateMainCaption();
  void UpdateStatusBar();
  // What the window does each time it becomes active.
  void FormActivate();
  void RefreshDashboard();
  void ShowPage(int tag);  // 1 Dashboard, 2 To-Do List, 3 Planner
  void ShowHelp();
  void PlannerDoubleClick(const QDate& date);

  // Called when the login at the first show was refused or cancelled.
  std::function<void()> OnLoginRefused;
  // Called after a login made its user the current one.
  std::function<void()> OnUserChanged;

  QTabWidget* pagCtrl;
  QWidget* tabDashboard;
  QWidget* tabTodo;
  QWidget* tabPlanner;
  QWidget* pnlLeft;
  QPushButton* cmdDashboard;
  QPushButton* cmdTodo;
  QPushButton* cmdPlanner;
  ui::THtmlLabel* pnlBackup;
  ui::THtmlLabel* pnlEmp;
  ui::THtmlLabel* pnlPay;
  ui::THtmlLabel* pnlTodo;
  ui::THtmlLabel* pnlLeave;
  ui::TDBGrid* grdGrid;
  QPushButton* cmdAdd;
  QPushButton* cmdChange;
  QPushButton* cmdDelete;
  QPushButton* cmdDisplay;
  TPlannerMonthView* vuePlanner;
  QLabel* lblPlannerError;  // a planner that cannot be read says why here
  ui::TStatusPanels* staBar;
  QTimer* tmrClock;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildDashboard();
  // Gives the dashboard tiles the fonts that show their lines whole.
  void FitTiles();
  void BuildTodo();
  void FormShow();
  void RestorePlacement();
  void SavePlacement();
  void UpdateClockPanels();
  bool Before(const TMenuItemDef& item);
  void After(const TMenuItemDef& item);
  void RefreshBranchAndCaption();
  void LoginAfterRestore();
  void TodoAction(int32_t code);
  void TodoDelete();
  int32_t TodoRecord() const;

  std::map<std::string, QAction*> Actions_;
  std::map<std::string, QToolButton*> Buttons_;
  std::map<std::string, QAction*> ButtonActions_;
  TDashboard Tiles_;
  bool FirstShow_ = true;
};

}  // namespace lumen
