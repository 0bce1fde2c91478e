/*
 * Runs the main window of the payroll program: a table of menu items drives the menus, tool bars
 * and dashboard tiles, and three pages show the dashboard, the to-do list and the planner. A click
 * on an item goes through ItemClick, which runs Before, the access check, the form and then After,
 * the last even when the form throws. Opened forms report back through flags in Globals(), which
 * After reads. The first showEvent logs in and loads the settings, and later activations refresh
 * the caption and status bar. closeEvent saves the placement and removes the work tables.
 */
#include "core/forms/frmmain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTabBar>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/environment.h"
#include "core/feedback.h"
#include "core/forms/checkmoduleaccess.h"
#include "core/forms/dialogwrappers.h"
#include "core/forms/formstatements.h"
#include "core/forms/frmabout.h"
#include "core/forms/frmaccess.h"
#include "core/forms/frmpaydate.h"
#include "core/forms/qtfeedback.h"
#include "core/globals.h"
#include "core/leaveclaims.h"
#include "core/openlists.h"
#include "core/payrecord.h"
#include "core/statements.h"
#include "core/temptables.h"
#include "core/texthelpers.h"
#include "core/workqueries.h"
#include "engine/base/dateutils.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sql/tolvanquery.h"
#include "ui/dialogs.h"
#include "ui/forms.h"
#include "ui/launcher.h"
#include "ui/menubarkeys.h"
#include "ui/overwritetyping.h"
#include "ui/text.h"

namespace lumen {

namespace {

constexpr const char* kPcbCalculatorPage = "https://mypcb.hasil.gov.my/";
constexpr QColor kLime{0, 255, 0};        // 65280
constexpr QColor kSilver{192, 192, 192};  // 12632256

// Shared by SetFormIniPath and FormIniPath; an empty path means that there is no override.
QString& IniPathOverride() {
  static QString path;
  return path;
}

// A colour number in blue-green-red order.
QColor FromColourNumber(uint32_t bgr) {
  // The low byte is red: 255 gives red, 65280 gives green and 16711680 gives blue.
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

TDateTime ToDateTime(const QDate& date) {
  return EncodeDate(date.year(), date.month(), date.day());
}

// Only the date part is decoded, so a value with a time of day, such as Environment().Now(), gives
// that day.
QDate ToQDate(TDateTime date) {
  int32_t y = 0, m = 0, d = 0;
  DecodeDate(date, y, m, d);
  return QDate(y, m, d);
}

// The font size in which a dashboard tile shows each line of its text on
// one line: the largest, up to the window's, in which the widest line fits
// inside the tile's frame, and all the lines too where the layout sets the
// tile's height (a tile sized by its text grows with it instead).
qreal FittedSize(const QLabel* tile) {
  // Starts from the parent's font and not the tile's own, which an earlier fit may have shrunk;
  // otherwise a tile could never grow back.
  QFont font = tile->parentWidget()->font();
  const QRect room = tile->contentsRect();
  // A tile that the layout has not sized yet has nothing to fit into. It keeps the full size until
  // its resize event runs FitTiles again.
  if (room.width() <= 0 || room.height() <= 0) return font.pointSizeF();
  // BuildDashboard gives the four counting tiles an Ignored height policy, while the backup tile
  // keeps Preferred and may grow.
  const bool fixedHeight = tile->sizePolicy().verticalPolicy() == QSizePolicy::Ignored;
  QTextDocument document;
  document.setDocumentMargin(0);
  document.setHtml(tile->text());
  qreal size = font.pointSizeF();
  // Goes down in half points. From 10 the last size measured is 4.5; when that does not fit
  // either, the loop ends with 4.
  for (; size > 4; size -= 0.5) {
    font.setPointSizeF(size);
    document.setDefaultFont(font);
    if (std::ceil(document.idealWidth()) < room.width() &&
        (!fixedHeight || std::ceil(document.size().height()) <= room.height()))
      break;
  }
  return size;
}

void SetPointSize(QLabel* tile, qreal size) {
  QFont font = tile->parentWidget()->font();
  font.setPointSizeF(size);
  tile->setFont(font);
}

// True for items that depend on a registered form class. About and the payroll date are shown by
// Before itself, so they stay enabled whether or not a class is registered.
bool Opens(const TMenuItemDef& item) {
  return *item.className && item.rule != TMenuRule::About && item.rule != TMenuRule::PayrollDate;
}

}  // namespace

// ---- Planner month view ----------------------------------------------------

TPlannerMonthView::TPlannerMonthView(QWidget* parent) : QCalendarWidget(parent) {
  setGridVisible(true);
  setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // Qt emits activated for Enter on the selected date as well as for a double click, so the
  // keyboard takes the same path.
  connect(this, &QCalendarWidget::activated, this, [this](const QDate& date) {
    if (OnDayDoubleClick) OnDayDoubleClick(PlannerDate(date));
  });
  connect(this, &QCalendarWidget::currentPageChanged, this, [this](int, int) { Reload(); });
}

// Maps a day of a neighbouring month, shown at the edge of the grid, into the month on view. It
// takes the selected day number, cut to the month's length: with the 31st selected and a month of
// 30 days shown, the result is the 30th.
QDate TPlannerMonthView::ClickedDate(const QDate& clicked) const {
  if (clicked.month() == monthShown() && clicked.year() == yearShown()) return clicked;
  const QDate first(yearShown(), monthShown(), 1);
  return QDate(yearShown(), monthShown(), std::min(selectedDate().day(), first.daysInMonth()));
}

// A marked day leads to the day its item belongs to, which may be another date; an unmarked day
// stands for itself.
QDate TPlannerMonthView::PlannerDate(const QDate& clicked) const {
  const QDate day = ClickedDate(clicked);
  const auto item = ItemDays_.find(day);
  return item == ItemDays_.end() ? day : item->second;
}

void TPlannerMonthView::Reload() {
  // A null date clears the formats of all dates. Without this the marks of the month shown before
  // would stay.
  setDateTextFormat(QDate(), QTextCharFormat());
  ItemDays_.clear();
  ReadError.clear();
  if (dtaMod == nullptr) return;
  const QDate first(yearShown(), monthShown(), 1);
  std::vector<TPlannerDay> days;
  try {
    days = PlannerMonth(ToDateTime(first));
  } catch (const std::exception& error) {
    // A planner that cannot be read shows an empty month and says why.
    ReadError = error.what();
  }
  for (const TPlannerDay& day : days) {
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    // A colour of zero or less means that the item has none of its own, and the day turns yellow.
    format.setBackground(day.colour > 0 ? FromColourNumber(static_cast<uint32_t>(day.colour))
                                        : QColor(Qt::yellow));
    setDateTextFormat(ToQDate(day.day), format);
    ItemDays_[ToQDate(day.day)] = ToQDate(day.itemDay);
  }
  // Called after a good read too: the empty text hides the message of an earlier failure.
  if (OnRead) OnRead(ReadError);
}

// ---- Main window ------------------------------------------------------------

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmMain");
  setWindowTitle("LUMEN Payroll+");
  setMinimumSize(800, 600);
  BuildMenus();

  auto* central = new QWidget(this);
  auto* row = new QHBoxLayout(central);
  pnlLeft = new QWidget(central);
  pnlLeft->setObjectName("pnlLeft");
  auto* left = new QVBoxLayout(pnlLeft);
  cmdDashboard = new QPushButton("Dashboard", pnlLeft);
  cmdTodo = new QPushButton("To-Do List", pnlLeft);
  cmdPlanner = new QPushButton("Planner", pnlLeft);
  // Each button's lambda captures its own copy of the number, and the order of the list must match
  // the page numbers in ShowPage: 1 dashboard, 2 to-do list, 3 planner.
  int tag = 1;
  for (QPushButton* b : {cmdDashboard, cmdTodo, cmdPlanner}) {
    b->setMinimumHeight(48);
    b->setAutoFillBackground(true);
    left->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, tag] { ShowPage(tag); });
    ++tag;
  }
  left->addStretch();
  pnlLeft->setFixedWidth(140);
  row->addWidget(pnlLeft);

  pagCtrl = new QTabWidget(central);
  // With the tab bar hidden, the user changes pages through ShowPage, which also opens and closes
  // the to-do query.
  pagCtrl->tabBar()->hide();
  tabDashboard = new QWidget;
  tabTodo = new QWidget;
  tabPlanner = new QWidget;
  pagCtrl->addTab(tabDashboard, "Dashboard");
  pagCtrl->addTab(tabTodo, "To-Do List");
  pagCtrl->addTab(tabPlanner, "Planner");
  row->addWidget(pagCtrl, 1);
  setCentralWidget(central);
  BuildDashboard();
  BuildTodo();

  vuePlanner = new TPlannerMonthView(tabPlanner);
  vuePlanner->OnDayDoubleClick = [this](const QDate& date) { PlannerDoubleClick(date); };
  lblPlannerError = new QLabel(tabPlanner);
  lblPlannerError->setWordWrap(true);
  lblPlannerError->setStyleSheet("color: #C00000;");
  lblPlannerError->hide();
  vuePlanner->OnRead = [this](const std::string& error) {
    lblPlannerError->setText(error.empty() ? QString()
                                           : "The planner cannot be read: " + ui::ToQt(error));
    lblPlannerError->setVisible(!error.empty());
  };
  auto* planner = new QVBoxLayout(tabPlanner);
  planner->addWidget(lblPlannerError);
  planner->addWidget(vuePlanner, 1);

  staBar = new ui::TStatusPanels(this);
  setStatusBar(staBar);
  // Other code addresses the panels by index, so their order matters: 0 holds the status text, 3
  // the insert mark and 4 the date and time.
  staBar->AddPanel(0);
  for (int i = 0; i < 3; ++i) staBar->AddPanel(35);
  staBar->AddPanel(150);
  staBar->SetPanelText(3, "Ins");
  tmrClock = new QTimer(this);
  connect(tmrClock, &QTimer::timeout, this, [this] { UpdateClockPanels(); });
  tmrClock->start(1000);
  UpdateClockPanels();

  // Any other kind of feedback is left alone, and the window then works without these two hooks.
  if (auto* feedback = dynamic_cast<TQtFeedback*>(&Feedback())) {
    feedback->SetStatusSink([this](const std::string& text) {
      staBar->SetPanelText(0, ui::ToQt(text));
      // Repaints at once, because long work that reports progress may not return to the event loop
      // in between.
      staBar->repaint();
    });
    // A progress shown over panel 0 gives its own text back, never the
    // last progress of some earlier work.
    feedback->SetStatusSource([this] { return ui::FromQt(staBar->Panel(0)->text()); });
  }
  // A login or a new payroll date shows at once in panel 0.
  TfrmAccess::OnUserChanged() = [this] {
    staBar->SetPanelText(0, ui::ToQt(MainStatusText(Globals())));
    if (OnUserChanged) OnUserChanged();
  };
  TfrmPaydate::OnPayrollDateChanged() = [this] {
    staBar->SetPanelText(0, ui::ToQt(MainStatusText(Globals())));
  };
  // Comes last because it touches the actions, the tiles, the to-do buttons and the planner, all
  // of which must exist by now.
  ApplyMenuState();
}

// These callbacks live outside the window but capture its pointer. Left in place, the next login,
// date change or progress text would call into a destroyed window.
TfrmMain::~TfrmMain() {
  TfrmAccess::OnUserChanged() = nullptr;
  TfrmPaydate::OnPayrollDateChanged() = nullptr;
  if (auto* feedback = dynamic_cast<TQtFeedback*>(&Feedback())) {
    feedback->SetStatusSink(nullptr);
    feedback->SetStatusSource(nullptr);
  }
}

QString TfrmMain::FormIniPath() {
  if (!IniPathOverride().isEmpty()) return IniPathOverride();
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/lumen-payroll/FORM.INI";
}

void TfrmMain::SetFormIniPath(const QString& path) { IniPathOverride() = path; }

void TfrmMain::BuildMenus() {
  std::map<std::string, QMenu*> menus;
  // Finds or creates the menu for a path with slashes between its levels. A submenu looks its
  // parent up with at(), which throws when the parent is missing, so the item table must list an
  // item of the parent menu before the first item of the submenu.
  auto menuOf = [&](const std::string& path) -> QMenu* {
    if (auto found = menus.find(path); found != menus.end()) return found->second;
    const size_t slash = path.rfind('/');
    QMenu* menu = slash == std::string::npos
                      ? menuBar()->addMenu(ui::ToQt(MenuTitleCaption(path)))
                      : menus.at(path.substr(0, slash))->addMenu(ui::ToQt(MenuTitleCaption(path)));
    // Qt menus show no tool tips by default, and ApplyMenuState explains disabled items in them.
    menu->setToolTipsVisible(true);
    return menus[path] = menu;
  };
  QToolBar* manage = addToolBar("Manage");
  manage->setObjectName("dxBarManager1Bar1");
  QToolBar* misc = addToolBar("Miscellaneous");
  misc->setObjectName("dxBarManager1Bar2");
  for (const TMenuItemDef& item : MainMenuItems()) {
    // An item without a menu entry goes by its button's name. A menu entry and its button share
    // one key, so both reach the same item in ItemClick.
    const std::string key = *item.name ? item.name : item.button;
    if (*item.name) {
      QAction* action = menuOf(item.menu)->addAction(ui::ToQt(MenuItemCaption(item)));
      action->setObjectName(item.name);
      if (item.rule == TMenuRule::Help) action->setShortcut(QKeySequence(Qt::Key_F1));
      connect(action, &QAction::triggered, this, [this, key] { ItemClick(key); });
      Actions_[item.name] = action;
    }
    if (*item.button) {
      QToolBar* bar = std::string(item.bar) == "Manage" ? manage : misc;
      auto* button = new QToolButton(bar);
      button->setObjectName(item.button);
      button->setText(ui::ToQt(ButtonCaption(item)));
      button->setMinimumWidth(std::string(item.bar) == "Manage" ? 72 : 56);
      // A widget on a tool bar shows and hides through its action.
      ButtonActions_[item.button] = bar->addWidget(button);
      connect(button, &QToolButton::clicked, this, [this, key] { ItemClick(key); });
      Buttons_[item.button] = button;
    }
  }
  ui::EnableMenuBarKeys(*this);
}

void TfrmMain::BuildDashboard() {
  auto* grid = new QGridLayout(tabDashboard);
  auto tile = [this](const char* name) {
    auto* label = new ui::THtmlLabel(tabDashboard);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(false);
    // The columns share the width evenly, whatever the text; the text is
    // fitted to the tile instead.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setFrameShape(QFrame::Panel);
    label->setAutoFillBackground(true);
    // Brings the tile's resize and mouse events to eventFilter, which refits the text and handles
    // the click.
    label->installEventFilter(this);
    return label;
  };
  pnlBackup = tile("pnlBackup");
  pnlBackup->setStyleSheet("background-color: #34495E;");
  pnlEmp = tile("pnlEmp");
  pnlPay = tile("pnlPay");
  pnlTodo = tile("pnlTodo");
  pnlLeave = tile("pnlLeave");
  for (ui::THtmlLabel* t : {pnlEmp, pnlPay, pnlTodo, pnlLeave}) {
    t->setStyleSheet("background-color: #FFFFF0;");
  }
  grid->addWidget(pnlBackup, 0, 0, 1, 2);
  grid->addWidget(pnlEmp, 1, 0);
  grid->addWidget(pnlPay, 1, 1);
  grid->addWidget(pnlTodo, 2, 0);
  grid->addWidget(pnlLeave, 2, 1);
  grid->setRowStretch(1, 1);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  // Replaces the height policy set in tile(): these four take their height from the row stretch,
  // and FittedSize reads Ignored as a fixed height to fit into.
  for (ui::THtmlLabel* t : {pnlEmp, pnlPay, pnlTodo, pnlLeave})
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void TfrmMain::FitTiles() {
  SetPointSize(pnlBackup, FittedSize(pnlBackup));
  // The four counting tiles share one size: the one the longest text allows.
  const std::initializer_list<ui::THtmlLabel*> tiles = {pnlEmp, pnlPay, pnlTodo, pnlLeave};
  // Fits of 12, 11, 9.5 and 12 points, for example, give all four tiles 9.5.
  qreal size = FittedSize(pnlEmp);
  for (ui::THtmlLabel* t : tiles) size = std::min(size, FittedSize(t));
  for (ui::THtmlLabel* t : tiles) SetPointSize(t, size);
}

void TfrmMain::BuildTodo() {
  auto* layout = new QVBoxLayout(tabTodo);
  grdGrid = new ui::TDBGrid(tabTodo);
  grdGrid->setObjectName("grdGrid");
  auto column = [](const char* field, const char* caption, int width) {
    ui::TGridColumn c;
    c.FieldName = field;
    c.Caption = caption;
    c.Width = width;
    return c;
  };
  grdGrid->SetColumns({column("desc", "Description", 320), column("duedate", "Due Date", 90),
                       column("grace", "Grace", 60), column("nDays", "Days Due", 70)});
  // Each row's colours follow from its days due and its grace. A style name that is not in
  // kGridStyles leaves the row as it is, and a text colour of kWindowText keeps the grid's own.
  grdGrid->SetRowStyle([](const auto& value, ui::TRowStyle& style) {
    const char* name = TodoRowStyle(StrToIntSafe(value("nDays")), StrToIntSafe(value("grace")));
    for (const TGridStyle& s : kGridStyles) {
      if (std::string(s.name) != name) continue;
      style.Background = FromColourNumber(s.background);
      if (s.text != kWindowText) style.Foreground = FromColourNumber(s.text);
    }
  });
  // Selecting a row does the same as the Change button.
  grdGrid->OnSelect = [this] { TodoAction(100510); };
  layout->addWidget(grdGrid, 1);
  auto* buttons = new QHBoxLayout;
  cmdAdd = new QPushButton("&Add", tabTodo);
  cmdChange = new QPushButton("&Change", tabTodo);
  cmdDelete = new QPushButton("De&lete", tabTodo);
  cmdDisplay = new QPushButton("&Display", tabTodo);
  connect(cmdAdd, &QPushButton::clicked, this, [this] { TodoAction(100505); });
  connect(cmdChange, &QPushButton::clicked, this, [this] { TodoAction(100510); });
  connect(cmdDisplay, &QPushButton::clicked, this, [this] { TodoAction(100515); });
  connect(cmdDelete, &QPushButton::clicked, this, [this] { TodoDelete(); });
  for (QPushButton* b : {cmdAdd, cmdChange, cmdDelete, cmdDisplay}) buttons->addWidget(b);
  buttons->addStretch();
  layout->addLayout(buttons);
}

// Null for an unknown name. ApplyMenuState relies on this for items that have only a button and so
// an empty name here; Button() works the same way.
QAction* TfrmMain::MenuAction(const std::string& name) const {
  auto found = Actions_.find(name);
  return found == Actions_.end() ? nullptr : found->second;
}

QToolButton* TfrmMain::Button(const std::string& name) const {
  auto found = Buttons_.find(name);
  return found == Buttons_.end() ? nullptr : found->second;
}

// Two separate questions: the globals decide whether an item is seen, and the registration of its
// form class decides whether it is enabled. It sets every state afresh, so it can be called again
// after any change of user, branch or settings.
void TfrmMain::ApplyMenuState() {
  const TGlobals& g = Globals();
  for (const TMenuItemDef& item : MainMenuItems()) {
    const bool visible = MenuItemVisible(item, g);
    const bool available = !Opens(item) || ui::FormClassRegistered(item.className);
    const QString tip = available ? QString() : QString(kNotAvailable);
    if (QAction* action = MenuAction(item.name)) {
      action->setVisible(visible);
      action->setEnabled(available);
      action->setToolTip(available ? ui::ToQt(item.caption) : tip);
    }
    if (QToolButton* button = Button(item.button)) {
      // at() finds the entry whenever Button() did, because BuildMenus fills both maps together.
      ButtonActions_.at(item.button)->setVisible(visible);
      button->setEnabled(available);
      button->setToolTip(tip);
    }
  }
  const struct {
    ui::THtmlLabel* tile;
    const char* item;
  } tiles[] = {
      {pnlEmp, "spdEmp"}, {pnlPay, "spdPay"}, {pnlLeave, "spdLeave"}, {pnlBackup, "spdBackup"}};
  for (const auto& t : tiles) {
    // The result is used without a null check, so the four names listed above must stay in the
    // menu table.
    const bool available = ui::FormClassRegistered(FindMenuItem(t.item)->className);
    t.tile->setCursor(available ? Qt::PointingHandCursor : Qt::ArrowCursor);
    t.tile->setToolTip(available ? QString() : QString(kNotAvailable));
  }
  const bool todoForm = ui::FormClassRegistered("TfrmTodod");
  for (QPushButton* b : {cmdAdd, cmdChange, cmdDisplay}) {
    b->setEnabled(todoForm);
    b->setToolTip(todoForm ? QString() : QString(kNotAvailable));
  }
  const bool plannerForm = ui::FormClassRegistered("TfrmMainplan");
  vuePlanner->setToolTip(plannerForm ? QString() : QString(kNotAvailable));
}

void TfrmMain::UpdateMainCaption() { setWindowTitle(ui::ToQt(MainCaption(Globals()))); }

void TfrmMain::UpdateStatusBar() {
  THourglass hourglass(Feedback());
  TGlobals& g = Globals();
  UpdateMainCaption();
  staBar->SetPanelText(0, ui::ToQt(MainStatusText(g)));
  try {
    UpdateBackupAge(g, Environment().Now());
  } catch (const std::exception&) {
    // Cleared so that the flag does not make After repeat the failed read at the next form; the
    // error itself still goes to the caller.
    g.gStatusBarStale = false;
    throw;
  }
  pnlBackup->SetHtml(ui::ToQt(BackupTileHtml(g)));
  // The new text may be longer or shorter than the one the sizes were fitted to.
  FitTiles();
}

// Runs every second and after the Insert key. The panel keeps its text and is greyed when insert
// mode is off.
void TfrmMain::UpdateClockPanels() {
  // Caps Lock and Num Lock cannot be read portably: blank when unknown.
  staBar->Panel(3)->setEnabled(ui::InsertToggle());
  staBar->SetPanelText(4, ui::ToQt(StatusDateTimeText(Environment().Now())));
}

void TfrmMain::RefreshDashboard() {
  if (dtaMod == nullptr) return;
  // The lumen:: prefix is needed because this method hides the free function of the same name. The
  // time is cut to the whole day, so 45000.75 becomes 45000. A child of a hidden window counts as
  // not visible, hence the second half of the condition, which yields true before the window is
  // shown.
  lumen::RefreshDashboard(Globals(), Tiles_, std::floor(Environment().Now()),
                          pnlTodo->isVisible() || !isVisible());
  pnlEmp->SetHtml(ui::ToQt(Tiles_.employees));
  pnlPay->SetHtml(ui::ToQt(Tiles_.payroll));
  pnlTodo->SetHtml(ui::ToQt(Tiles_.todo));
  pnlLeave->SetHtml(ui::ToQt(Tiles_.leave));
  FitTiles();
}

void TfrmMain::ShowPage(int tag) {
  THourglass hourglass(Feedback());
  cmdDashboard->setPalette(QPalette(tag == 1 ? kLime : kSilver));
  cmdTodo->setPalette(QPalette(tag == 2 ? kLime : kSilver));
  cmdPlanner->setPalette(QPalette(tag == 3 ? kLime : kSilver));
  // Read before any page change, since it decides below whether the to-do query has to be closed.
  const bool wasTodo = pagCtrl->currentWidget() == tabTodo;
  if (tag == 2) {
    // An active query is not opened a second time, so clicking the button again while on the page
    // keeps its rows.
    if (dtaQry != nullptr && !dtaQry->qryTodo.Active()) OpenQueries("todo", true);
    if (dtaQry != nullptr) grdGrid->SetDataSource(dtaQry->FindDataSource("dtsQrytodo"));
    pagCtrl->setCurrentWidget(tabTodo);
    grdGrid->setFocus();
    return;
  }
  if (wasTodo && dtaQry != nullptr) {
    // The grid lets go of the query before it closes.
    grdGrid->SetDataSource(nullptr);
    OpenQueries("todo", false);
  }
  if (tag == 1) {
    // The page is switched first because RefreshDashboard asks whether the to-do tile is visible,
    // and on a page behind another it is not.
    pagCtrl->setCurrentWidget(tabDashboard);
    RefreshDashboard();
  } else {
    pagCtrl->setCurrentWidget(tabPlanner);
    vuePlanner->Reload();
  }
}

void TfrmMain::ShowHelp() {
  const QString path = ui::ToQt(Globals().gProgramFolder) + "/lmnwages.html";
  if (!QFileInfo::exists(path)) {
    ui::ShowWarning(this, "Help file " + path + " not found");
    return;
  }
  ui::OpenDocument(path);
}

void TfrmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Qt sends ActivationChange for losing the activation as well as for gaining it.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// Each time the window becomes active (also after every form it opened):
// the HRDF setting and the caption from the preferences, and the status
// bar with the last backup. Before the first login nothing is shown yet.
void TfrmMain::FormActivate() {
  if (FirstShow_ || Globals().gUserName.empty()) return;
  TGlobals& g = Globals();
  try {
    if (dtaMod != nullptr) {
      // Only the exact text "True" switches it on; any other value counts as off.
      g.gHrdfEnabled = QueryString(kSqlPreferSettings, "hrdfyes", "Default", "MyData") == "True";
      UpdateMainCaption();
    }
    UpdateStatusBar();
  } catch (const std::exception&) {
    // The window stays as it was; the next activation tries again.
  }
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Qt sends a show event again when a minimized window comes back, so the start-up runs once. The
  // flag is cleared before FormShow so that a show event arriving during it cannot start it twice.
  if (!FirstShow_) return;
  FirstShow_ = false;
  FormShow();
}

void TfrmMain::FormShow() {
  TGlobals& g = Globals();
  DrawSessionRecordKey(g, Environment());
  g.gRemoteSession = tolvan::DefaultSession().SessionType() == tolvan::stRemote;
  Feedback().HideSplash();
  vuePlanner->setSelectedDate(ToQDate(Environment().Now()));
  RestorePlacement();
  // A size from the globals overrides the restored one. Zero means none is set, and a value below
  // the minimum is raised, so a width of 700 becomes 800.
  if (g.gMainWidth > 0) resize(std::max(g.gMainWidth, minimumWidth()), height());
  if (g.gMainHeight > 0) resize(width(), std::max(g.gMainHeight, minimumHeight()));
  if (dtaMod != nullptr) {
    g.gShowReset = QueryString(kSqlShowReset, "showreset", "Default", "MyData") == "True";
    RefreshBranchSelection(g);
  }
  // Without a login no settings, tiles or page are loaded; the owner of OnLoginRefused decides
  // what happens next.
  if (!CheckModuleAccess(kProgramModule, true)) {
    if (OnLoginRefused) OnLoginRefused();
    return;
  }
  RefreshBranchAndCaption();
  UpdateStatusBar();
  if (dtaMod != nullptr) LoadPreferSettings(true);
  // Needed again although RefreshBranchAndCaption has just done it, because visibility is worked
  // out from globals and the settings are loaded in between.
  ApplyMenuState();
  ShowPage(1);
}

void TfrmMain::RefreshBranchAndCaption() {
  RefreshBranchSelection(Globals());
  ApplyMenuState();
  UpdateMainCaption();
}

// A restore logged the user out and read the settings from the restored
// data: the window follows them once someone logs in again, and closes when
// nobody does, as at start.
void TfrmMain::LoginAfterRestore() {
  TGlobals& g = Globals();
  // Cleared first, so that After does not ask for another login the next time the backup form
  // closes.
  g.gDataRestored = false;
  if (!CheckModuleAccess(kProgramModule, true)) {
    // Makes closeEvent skip its question, so the close cannot be declined.
    g.gExitWithoutConfirm = true;
    close();
    return;
  }
  RefreshBranchAndCaption();
  UpdateStatusBar();
  if (dtaMod != nullptr) LoadPreferSettings(true);
  ApplyMenuState();
  RefreshDashboard();
}

void TfrmMain::RestorePlacement() {
  QSettings ini(FormIniPath(), QSettings::IniFormat);
  ini.beginGroup("TfrmMain");
  bool ok[4] = {};
  const int left = ini.value("Left").toInt(&ok[0]);
  const int top = ini.value("Top").toInt(&ok[1]);
  const int w = ini.value("Width").toInt(&ok[2]);
  const int h = ini.value("Height").toInt(&ok[3]);
  const QString state = ini.value("State").toString();
  ini.endGroup();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect saved(left, top, std::max(w, minimumWidth()), std::max(h, minimumHeight()));
  // A missing or non-numeric value leaves its flag false, and one such value discards the whole
  // saved placement. The top left corner must also lie on the primary screen, so a window last
  // used on another monitor is centred here instead.
  if (ok[0] && ok[1] && ok[2] && ok[3] && screen.intersects(saved) &&
      screen.contains(saved.topLeft())) {
    setGeometry(saved);
  } else {
    // Centred on the screen, as large as fits up to 1024 x 720.
    const QSize size(std::max(minimumWidth(), std::min(1024, screen.width())),
                     std::max(minimumHeight(), std::min(720, screen.height())));
    // On a free area of 1920 by 1040 the window becomes 1024 by 720, placed 448 to the right and
    // 160 down. The zero limits keep its top left corner on a screen smaller than the minimum
    // size.
    setGeometry(QRect(screen.topLeft() + QPoint(std::max(0, (screen.width() - size.width()) / 2),
                                                std::max(0, (screen.height() - size.height()) / 2)),
                      size));
  }
  // Set after the geometry, so that leaving the maximized state returns to the size chosen above.
  if (state == "Maximized") setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmMain::SavePlacement() {
  QDir().mkpath(QFileInfo(FormIniPath()).absolutePath());
  QSettings ini(FormIniPath(), QSettings::IniFormat);
  // A maximized window saves the size it had before; otherwise it would fill the screen after
  // being restored to normal.
  const QRect r = isMaximized() ? normalGeometry() : geometry();
  ini.beginGroup("TfrmMain");
  ini.setValue("Left", r.x());
  ini.setValue("Top", r.y());
  ini.setValue("Width", r.width());
  ini.setValue("Height", r.height());
  ini.setValue("State", isMaximized() ? "Maximized" : "Normal");
  ini.endGroup();
  ini.sync();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (!Globals().gExitWithoutConfirm && !ui::Confirm(this, "Are you sure you want to exit?")) {
    event->ignore();
    return;
  }
  // Saved before the work tables are removed, so trouble there cannot lose the placement. A failed
  // removal gives a warning and the window still closes.
  SavePlacement();
  if (dtaMod != nullptr) {
    try {
      TempTablePool("end");
    } catch (const std::exception& e) {
      ui::ShowWarning(this, QString("The work tables could not be removed: ") + e.what());
    }
  }
  event->accept();
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Insert) {
    // The insert mode is the program's own switch, not the keyboard's. The key still goes on to
    // the base class below.
    ui::SetInsertToggle(!ui::InsertToggle());
    UpdateClockPanels();
  }
  // On the to-do page the full stop works as a shortcut for Delete, and the key goes no further.
  if (pagCtrl->currentWidget() == tabTodo && event->key() == Qt::Key_Period) {
    TodoDelete();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  // The resize is only observed: the event goes on to the base class, so the label still handles
  // it.
  if (event->type() == QEvent::Resize && qobject_cast<ui::THtmlLabel*>(watched) != nullptr)
    FitTiles();
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == pnlTodo) {
      ShowPage(2);
      return true;
    }
    const struct {
      QObject* tile;
      const char* item;
    } tiles[] = {
        {pnlEmp, "spdEmp"}, {pnlPay, "spdPay"}, {pnlLeave, "spdLeave"}, {pnlBackup, "spdBackup"}};
    for (const auto& t : tiles) {
      if (watched != t.tile) continue;
      // A tile acts as its menu item, with the same checks and the same refresh afterwards. A
      // click on a tile without a registered form is swallowed.
      if (ui::FormClassRegistered(FindMenuItem(t.item)->className)) ItemClick(t.item);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- Opening functions ------------------------------------------------------

void TfrmMain::ItemClick(const std::string& name) {
  const TMenuItemDef* found = FindMenuItem(name);
  if (found == nullptr) return;
  const TMenuItemDef& item = *found;
  if (!Before(item)) return;
  // A code of zero or less needs no access check.
  if (item.code > 0 && item.rule != TMenuRule::Login && !CheckModuleAccess(item.code, false)) {
    return;
  }
  if (item.rule == TMenuRule::FormE) {
    const int32_t year = FormEYear(Globals().gPayrollDate);
    // Missing identities stop the form outright, while the second count only asks whether to go
    // on.
    if (const int32_t n = FormEMissingIdentityCount(year); n > 0) {
      ui::ShowError(this, ui::ToQt(FormEMissingIdentityMessage(n)));
      return;
    }
    if (const int32_t n = FormENotSingleWithoutChildrenCount(year);
        n > 0 && !ui::Confirm(this, ui::ToQt(FormENotSingleQuestion(n)))) {
      return;
    }
  }
  // Cleared before the form opens, so that a true value in After means that this showing saved
  // something.
  if (item.rule == TMenuRule::Prefer) Globals().gRecordSaved = false;
  if (item.rule == TMenuRule::Payroll) Globals().gRefreshPayrollPanel = true;
  if (!ui::FormClassRegistered(item.className)) return;
  try {
    ui::ShowFormByClass(item.className, item.tag);
  } catch (...) {
    // The form may have changed data before it failed, so the window is refreshed before the error
    // goes on to the caller.
    After(item);
    throw;
  }
  After(item);
}

// The steps before the access check; false stops.
bool TfrmMain::Before(const TMenuItemDef& item) {
  TGlobals& g = Globals();
  // A false result means either that the item is fully dealt with here or that it may not go on;
  // true lets ItemClick continue with the access check and the form.
  switch (item.rule) {
    case TMenuRule::Exit: close(); return false;
    case TMenuRule::Help: ShowHelp(); return false;
    case TMenuRule::PcbCalculator: ui::OpenDocument(kPcbCalculatorPage); return false;
    case TMenuRule::About: {
      TfrmAbout about(this);
      about.SetTag(TfrmAbout::kAboutBoxTag);
      about.lblCompanyName->setText("");
      ui::ShowModal(about);
      return false;
    }
    case TMenuRule::PayrollDate:
      ShowPayrollDateDialog(item.tag);
      UpdateStatusBar();
      return false;
    case TMenuRule::Login:
      if (CheckModuleAccess(kProgramModule, true)) {
        RefreshBranchAndCaption();
        UpdateStatusBar();
      }
      return false;
    case TMenuRule::SelectBranch:
      if (!g.gBranchSupport) {
        ui::ShowWarning(this, "Branch support has not been enabled");
        return false;
      }
      return true;
    case TMenuRule::ClearPayroll:
      // An empty message means that nothing stands in the way.
      if (const std::string message = ClearPayrollMessage(); !message.empty()) {
        ui::ShowWarning(this, ui::ToQt(message));
        return false;
      }
      return true;
    case TMenuRule::ExportCheck:
      if (const std::string message = ExportCheckMessage(item.name); !message.empty()) {
        ui::ShowWarning(this, ui::ToQt(message));
        return false;
      }
      return EnsurePayrollProcessed();
    case TMenuRule::PayrollProcessed: return EnsurePayrollProcessed();
    default: return true;
  }
}

// The refresh after a form closed (also when it raised).
void TfrmMain::After(const TMenuItemDef& item) {
  TGlobals& g = Globals();
  switch (item.rule) {
    case TMenuRule::Employees:
    case TMenuRule::Dashboard: RefreshDashboard(); break;
    case TMenuRule::Branches:
    case TMenuRule::SelectBranch:
      RefreshDashboard();
      RefreshBranchAndCaption();
      break;
    case TMenuRule::Payroll:
    case TMenuRule::ArchivedPayroll:
      RefreshDashboard();
      if (g.gStatusBarStale) UpdateStatusBar();
      break;
    case TMenuRule::Backup:
      // A restore comes first because LoginAfterRestore updates the status bar itself.
      if (g.gDataRestored) {
        LoginAfterRestore();
      } else if (g.gStatusBarStale) {
        UpdateStatusBar();
      }
      break;
    case TMenuRule::Reset:
      if (g.gRecordSaved) {
        g.gExitWithoutConfirm = true;
        close();
      } else {
        UpdateStatusBar();
      }
      break;
    case TMenuRule::Prefer:
      // Closing the preferences without saving leaves the settings in memory as they are, with
      // nothing to read again.
      if (!g.gRecordSaved) break;
      Feedback().ShowPleaseWait("Reading settings...Please Wait");
      {
        // The inner block ends the hourglass before the wait message is closed.
        THourglass hourglass(Feedback());
        RefreshBranchAndCaption();
        LoadPreferSettings(false);
        ApplyMenuState();
      }
      Feedback().ClosePleaseWait();
      g.gRecordSaved = false;
      break;
    default: break;
  }
}

// ---- To-do list and planner -------------------------------------------------

int32_t TfrmMain::TodoRecord() const {
  // Zero stands for no current item, whether the query is closed or has no row; callers test for a
  // value above zero.
  if (dtaQry == nullptr || !dtaQry->qryTodo.Active() || dtaQry->qryTodo.Eof()) return 0;
  return dtaQry->qryTodo.FieldByName("record")->AsInteger();
}

void TfrmMain::TodoAction(int32_t code) {
  // Adding needs no current item; the other codes do nothing on an empty list.
  if (code != 100505 && TodoRecord() <= 0) return;
  if (!ui::FormClassRegistered("TfrmTodod") || !CheckModuleAccess(code, false)) return;
  TGlobals& g = Globals();
  // A key left by an earlier form would otherwise move the list to the wrong item.
  g.gLocateKey.clear();
  // Closing and opening runs the query again, so that a new or changed item is among the rows
  // before it is looked up by its description. An empty key leaves the list and its position
  // untouched.
  auto relocate = [&] {
    if (g.gLocateKey.empty() || dtaQry == nullptr) return;
    dtaQry->qryTodo.Close();
    dtaQry->qryTodo.Open();
    dtaQry->qryTodo.Locate("desc", tolvan::TVariant(g.gLocateKey), {});
    grdGrid->Model().Reload();
  };
  try {
    ui::ShowFormByClass("TfrmTodod", code);
  } catch (...) {
    relocate();
    throw;
  }
  relocate();
}

void TfrmMain::TodoDelete() {
  const int32_t record = TodoRecord();
  if (record <= 0 || !CheckModuleAccess(100520, false)) return;
  if (!ui::Confirm(this, "Are you sure you want to delete this to-do item?")) return;
  {
    THourglass hourglass(Feedback());
    if (DeleteTodoItem(record)) {
      Globals().gRefreshTodoPanel = true;
      // DeleteTodoItem works from the record number and not through this query, so the query is
      // run again to drop the row.
      dtaQry->qryTodo.Close();
      dtaQry->qryTodo.Open();
      grdGrid->Model().Reload();
    } else {
      ui::ShowWarning(this, "Unable to delete to-do item");
    }
  }
  grdGrid->setFocus();
}

void TfrmMain::PlannerDoubleClick(const QDate& date) {
  if (!ui::FormClassRegistered("TfrmMainplan") || !CheckModuleAccess(999980, false)) return;
  // Set before the form opens, since the date is handed over through the globals and not as an
  // argument.
  Globals().gPlannerDate = ToDateTime(date);
  try {
    ui::ShowFormByClass("TfrmMainplan", 999980);
  } catch (...) {
    // Items may have been saved before the failure, so the month is read again on this path too.
    vuePlanner->Reload();
    throw;
  }
  vuePlanner->Reload();
}

}  // namespace lumen
