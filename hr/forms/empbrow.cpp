/*
 * Runs one modal list over a query of the shared dtaQry, picked by the form's Tag when it is
 * shown. FormShow opens what the list kind needs, lays out buttons and columns and fills the grid;
 * FormClose undoes this and puts back the employee query text and index. Handlers that act on rows
 * run inside Guarded, take their row from CurrentRow and pass the checks before a row form opens
 * or a row is deleted. A row form reports a saved row through gLocateKey, and the list is then
 * read again to stand on that key. When Pages_ is set, reading goes through a work table.
 */
#include "hr/forms/empbrow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <exception>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/feedback.h"
#include "core/forms/gridstyles.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "core/openlists.h"
#include "core/workqueries.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "hr/statements.h"
#include "ui/dialogs.h"
#include "ui/entermoveson.h"
#include "ui/text.h"

namespace lumen {

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 440;
constexpr int kGridHeight = 360;
constexpr int kNameWidth = 300 - 75;  // the employee list's Name, 75 narrower than designed
constexpr int kIncomeWider = 200;

ui::TGridColumn Col(const char* field, const char* caption, int width = 0, bool check = false) {
  ui::TGridColumn column;
  column.FieldName = field;
  column.Caption = caption;
  column.Width = width;
  column.CheckBox = check;
  return column;
}

// std::stoi reads leading digits, so "12abc" gives 12. Empty text, text with no leading number and
// a number beyond int all give 0, which the callers take as no record.
int32_t ToInt(const std::string& text) {
  try {
    return text.empty() ? 0 : std::stoi(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// The query module's data source of a list query: "qryEmpdata" has
// "dtsQryempdata".
tolvan::TDataSource* SourceOf(const std::string& query) {
  std::string name = "dtsQry";
  // Drops the three letters "qry" and lowers the rest. A query name shorter than three characters
  // makes substr throw std::out_of_range.
  for (char c : query.substr(3))
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return dtaQry->FindDataSource(name);
}

// The income-type grid's focused cell: black on yellow in a red frame.
class TFocusedCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Cells other than the current one keep the default painting, and so do check-box cells, whose
    // value is a tick that drawing plain text would lose.
    if (view == nullptr || view->currentIndex() != index ||
        index.data(Qt::CheckStateRole).isValid()) {
      return QStyledItemDelegate::paint(painter, option, index);
    }
    painter->save();
    painter->fillRect(option.rect, Qt::yellow);
    painter->setPen(Qt::black);
    painter->drawText(option.rect.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      index.data().toString());
    painter->setPen(Qt::red);
    // With a one-pixel pen drawRect puts its right and bottom lines one pixel beyond the
    // rectangle, so it is shrunk by 1 to keep the frame inside the cell.
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->restore();
  }
};

}  // namespace

TfrmEmpbrow::TfrmEmpbrow(QWidget* parent) : TForm(parent), Paged_(Globals().gRemoteSession) {
  setWindowTitle("Manage Employees");
  auto* left = new QVBoxLayout;
  Left_ = left;
  left->addWidget(grdGrid);
  lblPage->setAlignment(Qt::AlignCenter);
  left->addWidget(lblPage);
  auto* right = new QVBoxLayout;
  right->addWidget(lblFind);
  right->addWidget(edtFind);
  for (ui::TButton* button : {cmdAdd, cmdSelect, cmdChange, cmdDisplay, cmdDelete, cmdRehire}) {
    // QDialog makes its push buttons auto-default, and Enter in the grid or the find box could
    // then click one of them.
    button->setAutoDefault(false);
    right->addWidget(button);
  }
  right->addStretch();
  cmdCancel->setAutoDefault(false);
  right->addWidget(cmdCancel);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(right);
  grdGrid->setMinimumHeight(kGridHeight / 2);
  grdGrid->setAlternatingRowColors(true);
  resize(kWidth, kHeight);
  // Which list is shown is not known yet; ShowButtons and OpenEverything show again what that list
  // uses.
  for (QWidget* hidden : {static_cast<QWidget*>(lblFind), static_cast<QWidget*>(edtFind),
                          static_cast<QWidget*>(lblPage), static_cast<QWidget*>(cmdSelect),
                          static_cast<QWidget*>(cmdRehire)}) {
    hidden->hide();
  }
  edtFind->setMaxLength(10);
  // setText does not emit textEdited, so this does not call itself. It does move the cursor to the
  // end, hence the saved position.
  connect(edtFind, &QLineEdit::textEdited, this, [this](const QString& text) {
    const int at = edtFind->cursorPosition();
    edtFind->setText(text.toUpper());
    edtFind->setCursorPosition(at);
  });
  connect(edtFind, &QLineEdit::editingFinished, this,
          [this] { Guarded([this] { edtFindExit(); }); });
  ui::TEnterMovesOn::Install(this);
  grdGrid->installEventFilter(this);
  grdGrid->OnSelect = [this] { Guarded([this] { tblViewDblClick(); }); };
  auto button = [this](QPushButton* control, std::function<void()> click) {
    connect(control, &QPushButton::clicked, this, [this, click] { Guarded(click); });
  };
  // List_ is still null here, so these lambdas read its modes when clicked, and Guarded runs them
  // only once a list is open.
  button(cmdAdd, [this] { cmdAddClick(List_->Modes.Add); });
  button(cmdChange, [this] { cmdAddClick(List_->Modes.Change); });
  button(cmdDisplay, [this] { cmdAddClick(List_->Modes.Display); });
  button(cmdRehire, [this] { cmdAddClick(List_->Modes.Rehire); });
  button(cmdDelete, [this] { cmdDeleteClick(); });
  button(cmdSelect, [this] { cmdSelectClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// A form destroyed without being closed must still give back the shared query and index. After a
// normal close Opened_ is false and this call does nothing.
TfrmEmpbrow::~TfrmEmpbrow() { FormClose(); }

// ---- Opening and closing ----

namespace {

// The tables and queries a list needs open.
struct TOpenNames {
  const char* Tables;
  const char* Queries;
};

// OpenEverything and FormClose both take their names from here, so the same set is opened and
// closed. Races and religions use the default.
TOpenNames OpenNames(TMasterKind kind) {
  switch (kind) {
    case TMasterKind::IncomeTypes: return {"", "inctype"};
    case TMasterKind::Todo: return {"", "todo"};
    case TMasterKind::Employees: return {"prefer, empdata", "branch, race, religion, country"};
    case TMasterKind::Branches:
    case TMasterKind::BranchSelect: return {"prefer", "branch, race, religion"};
    default: return {"prefer", "race, religion"};
  }
}

}  // namespace

void TfrmEmpbrow::Guarded(const std::function<void()>& action) {
  // Signals such as editingFinished can arrive before the list is opened or after it is closed,
  // when the datasets are not there to work on; they are dropped.
  if (List_ == nullptr || !Opened_) return;
  try {
    action();
  } catch (const std::exception& error) {
    // RereadAndLocate and cmdDeleteClick switch painting off while they work. An exception between
    // the two calls would otherwise leave the grid frozen.
    grdGrid->setUpdatesEnabled(true);
    ui::ShowError(this, ui::ToQt(error.what()));
  }
}

void TfrmEmpbrow::FormShow() {
  try {
    OpenEverything();
  } catch (const std::exception& error) {
    // Nothing to browse: say why and close.
    ui::ShowError(this, ui::ToQt(error.what()));
    // Queued, so that the form is rejected from the event loop and not while it is still being
    // shown.
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
  }
  grdGrid->setFocus();
}

void TfrmEmpbrow::OpenEverything() {
  List_ = FindMasterList(Tag());
  // A Tag without a list of its own falls back to the employee list.
  if (List_ == nullptr) List_ = FindMasterList(100000);
  Query_ = dtaQry->FindQuery(List_->Query);
  setWindowTitle(List_->Caption);
  const TOpenNames names = OpenNames(List_->Kind);
  THourglass hourglass(Feedback());
  // Set before the first open, so that FormClose still cleans up when one of the steps below
  // throws.
  Opened_ = true;
  OpenTables(names.Tables, true, false);
  OpenQueries(names.Queries, true);
  ShowButtons();
  SetUpColumns();
  if (List_->Kind == TMasterKind::Employees) {
    // The table and the list query are shared with the rest of the program, so index and SQL are
    // kept for FormClose. SavedSql_ is filled last: when it is not empty, SavedIndex_ holds the
    // old index too.
    SavedIndex_ = dtaMod->tblEmpdata.IndexName();
    dtaMod->tblEmpdata.SetIndexName("ename");
    SavedSql_ = Query_->SQL().Text();
    // From here on the class tests Pages_, not Paged_, so the paged mode has no effect on lists
    // other than employees.
    if (Paged_) {
      Pages_ = std::make_unique<TEmployeePages>(dtaTemp->dbaData, Globals().gTempTables[0]);
      lblFind->show();
      edtFind->show();
      lblPage->show();
    }
    // Comes before OpenList, so the list is read only after the rates have been repaired.
    RepairMonthlyRates();
  }
  OpenList();
}

void TfrmEmpbrow::ShowButtons() {
  const TMasterKind kind = List_->Kind;
  cmdRehire->setVisible(kind == TMasterKind::Employees);
  cmdDisplay->setVisible(List_->Modes.Display != 0);
  const bool select = kind == TMasterKind::BranchSelect;
  cmdSelect->setVisible(select);
  cmdAdd->setVisible(!select);
  cmdChange->setVisible(!select);
  cmdDelete->setVisible(!select);
  if (kind == TMasterKind::Races || kind == TMasterKind::Religions ||
      kind == TMasterKind::Branches || kind == TMasterKind::BranchSelect) {
    // The short lists lose half the grid height, and the form shrinks by the same amount: the grid
    // is 180 high and the form 440 - 180 = 260.
    grdGrid->setFixedHeight(kGridHeight / 2);
    Left_->setAlignment(grdGrid, Qt::AlignTop);
    resize(kWidth, kHeight - kGridHeight / 2);
  } else if (kind == TMasterKind::IncomeTypes) {
    resize(kWidth + kIncomeWider, kHeight);
    // setItemDelegate does not take ownership; the grid as parent is what frees the delegate.
    grdGrid->setItemDelegate(new TFocusedCellDelegate(grdGrid));
  }
}

void TfrmEmpbrow::SetUpColumns() {
  std::vector<ui::TGridColumn> columns;
  std::string search = "name";
  switch (List_->Kind) {
    case TMasterKind::Employees:
      columns = {Col("ename", "Name", kNameWidth), Col("eno", "Number"),
                 Col("status", "Status", 75)};
      search = "ename";
      break;
    case TMasterKind::Races:
    case TMasterKind::Religions: columns = {Col("name", "Name")}; break;
    case TMasterKind::Branches:
    case TMasterKind::BranchSelect: columns = {Col("name", "Name"), Col("code", "Code")}; break;
    case TMasterKind::IncomeTypes:
      columns = {Col("code", "Code", 110),     Col("name", "Name"),
                 Col("epfyes", "E", 30, true), Col("socsoyes", "S", 30, true),
                 Col("pcbyes", "P", 30, true), Col("hrdfyes", "H", 30, true)};
      search = "code";
      break;
    case TMasterKind::Todo:
      columns = {Col("desc", "Description"), Col("duedate", "Due Date", 90)};
      columns.back().Centred = true;
      search = "desc";
      break;
  }
  // The stretched column is the name or description. Income types have their code first, at a
  // fixed 110, so there it is column 1.
  const int stretch = List_->Kind == TMasterKind::IncomeTypes ? 1 : 0;
  grdGrid->SetColumns(std::move(columns));
  grdGrid->horizontalHeader()->setSectionResizeMode(stretch, QHeaderView::Stretch);
  grdGrid->SetSearchField(search);

  const QColor text = palette().color(QPalette::WindowText);
  auto style = [text](const char* name, ui::TRowStyle& row) { ApplyGridStyle(name, text, row); };
  const TMasterKind kind = List_->Kind;
  // The grid keeps this function and calls it after SetUpColumns has returned, so kind and style
  // are captured by value.
  grdGrid->SetRowStyle([kind, style](const auto& value, ui::TRowStyle& row) {
    if (kind == TMasterKind::Todo) {
      const int32_t days = ToInt(value("nDays"));
      // An nDays of 0 gives lime, -3 yellow and 5 red. Empty text counts as 0 and so gives lime as
      // well.
      style(days == 0 ? "LimeOnBlack" : days < 0 ? "YellowOnBlack" : "RedOnBlack", row);
    } else if (kind == TMasterKind::IncomeTypes) {
      // Searching backwards from position 0 tests the first character only: "*A1" matches, "A*1"
      // does not.
      if (value("code").rfind('*', 0) == 0) style("LimeOnBlack", row);
    } else if (kind == TMasterKind::Employees || kind == TMasterKind::Races ||
               kind == TMasterKind::Religions) {
      if (ToInt(value("brrecno")) > 0) style("LimeOnBlack", row);
    }
  });
}

void TfrmEmpbrow::OpenList() {
  // The grid is detached first, so that it does not follow the query while that is closed and
  // reopened.
  grdGrid->SetDataSource(nullptr);
  if (Pages_) {
    const TGlobals& g = Globals();
    Query_->Close();  // it may read the work table the build replaces
    Pages_->Build(g.gBranchSupport, g.gBranchCode);
    Page_ = 1;
    grdGrid->SetDataSource(ListSource());
    LoadPage(Page_);
  } else {
    Query_->Close();
    Query_->Open();
    grdGrid->SetDataSource(ListSource());
    Query_->First();
  }
}

tolvan::TDataSource* TfrmEmpbrow::ListSource() const { return SourceOf(List_->Query); }

void TfrmEmpbrow::LoadPage(int32_t page, const std::string& eno) {
  Page_ = page;
  lblPage->setText(QString("Page: %1/%2").arg(Page_).arg(Pages_->Pages()));
  Pages_->LoadPage(*Query_, Page_);
  // Looks on the loaded page only, so a caller with a key must first get its page from FindPage.
  if (!eno.empty()) Query_->Locate("eno", tolvan::TVariant(eno), 0);
}

void TfrmEmpbrow::RepairMonthlyRates() {
  if (!MonthlyRatesNeedRepair(dtaTemp->dbaData)) return;
  THourglass hourglass(Feedback());
  Feedback().ShowPleaseWait("Updating Monthly Rates...Please Wait");
  try {
    // The qualifier is needed: inside the class the plain name finds this member, which takes no
    // arguments, and hides the namespace function.
    lumen::RepairMonthlyRates(dtaTemp->dbaData);
  } catch (const std::exception& error) {
    Feedback().ClosePleaseWait();
    ui::ShowWarning(this, ui::ToQt(error.what()));
    // A failed repair ends in a warning only; OpenEverything goes on and opens the list.
    return;
  }
  Feedback().ClosePleaseWait();
}

void TfrmEmpbrow::FormClose() {
  if (!Opened_) return;
  // Cleared first, so that Guarded drops signals raised while the datasets close and a second call
  // returns at once.
  Opened_ = false;
  grdGrid->SetDataSource(nullptr);
  if (List_->Kind == TMasterKind::Employees) {
    Query_->Close();
    if (!SavedSql_.empty()) {
      // The query is closed before its text is replaced. With SavedSql_ empty, opening failed
      // before anything was changed and there is nothing to put back.
      Query_->SetSQLText(SavedSql_);
      dtaMod->tblEmpdata.SetIndexName(SavedIndex_);
    }
  } else if (List_->Kind == TMasterKind::Todo || List_->Kind == TMasterKind::IncomeTypes) {
    Query_->Close();
  }
  const TOpenNames names = OpenNames(List_->Kind);
  try {
    OpenTables(names.Tables, false, false);
  } catch (const std::exception&) {
    // Closing cannot fail in a way the user could act on.
  }
  OpenQueries(names.Queries, false);
  Pages_.reset();
}

// ---- Rows ----

TMasterRow TfrmEmpbrow::CurrentRow() {
  TMasterRow row;
  if (Query_ == nullptr || !Query_->Active() || Query_->IsEmpty()) return row;
  // Lists differ in their fields. One that a list lacks reads as empty text, which ToInt turns
  // into 0.
  auto text = [this](const char* name) {
    tolvan::TField* field = Query_->FindField(name);
    return field == nullptr ? std::string() : field->AsString();
  };
  row.Record = ToInt(text("record"));
  switch (List_->Kind) {
    case TMasterKind::Employees:
      row.Name = text("ename");
      row.Code = text("eno");
      break;
    case TMasterKind::Todo: row.Name = text("desc"); break;
    default: row.Name = text("name"); row.Code = text("code");
  }
  row.Brrecno = ToInt(text("brrecno"));
  return row;
}

bool TfrmEmpbrow::LocateEmployee(int32_t record) {
  tolvan::TTOLVANTable& employees = dtaMod->tblEmpdata;
  bool found = false;
  try {
    // The refresh lets the table see what other users deleted since the list was read. On success
    // the table stays on this employee, and the callers read and delete that row without locating
    // it again.
    employees.Refresh();
    found = employees.Locate("record", tolvan::TVariant(record), 0);
  } catch (const std::exception&) {
    found = false;
  }
  if (!found) DeletedByAnotherUser();
  return found;
}

void TfrmEmpbrow::DeletedByAnotherUser() {
  ui::ShowWarning(this, kDeletedByAnotherUser);
  // The list query still holds the deleted row, so its code can be read. After the reread that key
  // is normally gone: a plain list then stands on its first row, a paged one stays on its page.
  RereadAndLocate(CurrentRow().Code);
}

void TfrmEmpbrow::RereadAndLocate(const std::string& key) {
  const std::string field = List_->KeyField;
  grdGrid->setUpdatesEnabled(false);
  if (Pages_) {
    grdGrid->SetDataSource(nullptr);
    Query_->Close();  // it reads the work table the build replaces
    const TGlobals& g = Globals();
    Pages_->Build(g.gBranchSupport, g.gBranchCode);
    // FindPage gives 0 for a key that is not in the work table, the same as an empty key here; the
    // current page is then kept.
    const int32_t found = key.empty() ? 0 : Pages_->FindPage(key);
    if (found > 0) {
      Page_ = found;
    } else if (Page_ > Pages_->Pages()) {
      // Fewer rows can mean fewer pages: standing on page 5 when only 4 are left moves to page 4.
      Page_ = Pages_->Pages();
    }
    grdGrid->SetDataSource(ListSource());
    LoadPage(Page_, key);
  } else {
    Query_->Close();
    Query_->Open();
    // The first row is the fallback for an empty key, for a list without a key field and for a key
    // that is no longer there.
    if (key.empty() || field.empty() || !Query_->Locate(field, tolvan::TVariant(key), 0)) {
      Query_->First();
    }
  }
  grdGrid->setUpdatesEnabled(true);
  grdGrid->scrollTo(grdGrid->currentIndex());
}

// ---- Buttons ----

void TfrmEmpbrow::cmdAddClick(int32_t mode) {
  // Serves Add, Change, Display and Rehire. The mode is both the module code asked for and the
  // value handed to the row form. The row checks come before the access check, so a row that is
  // gone or refused never leads to an access question.
  const bool employees = List_->Kind == TMasterKind::Employees;
  const bool add = mode == List_->Modes.Add;
  const bool rehire = employees && mode == List_->Modes.Rehire;
  TMasterRow row = CurrentRow();
  if (!add) {
    if (row.Record <= 0) return;
    if (employees && !LocateEmployee(row.Record)) return;
  }
  if (mode == List_->Modes.Change) {
    const std::string refusal = ChangeRefusal(*List_, row);
    if (!refusal.empty()) {
      ui::ShowWarning(this, ui::ToQt(refusal));
      grdGrid->setFocus();
      return;
    }
  }
  // Reads the row that LocateEmployee has just put the table on, so it must come after that call.
  if (rehire && dtaMod->tblEmpdata.FieldByName("eleft")->IsNull()) {
    ui::ShowError(this, "Re-hiring can only be carried out for employees who have left");
    return;
  }
  if (!ModuleAccess().CheckModuleAccess(mode)) return;
  if (rehire) {
    // The copy is made before the form opens, because the form works on it. The list is read again
    // to include the copy, and tblEmpdata is refreshed and moved to it by record number.
    const int32_t copy = CopyEmployeeForRehire(dtaTemp->dbaData, row.Record);
    RereadAndLocate({});
    bool found = false;
    if (copy > 0) {
      Query_->Locate("record", tolvan::TVariant(copy), 0);
      try {
        dtaMod->tblEmpdata.Refresh();
        found = dtaMod->tblEmpdata.Locate("record", tolvan::TVariant(copy), 0);
      } catch (const std::exception&) {
        found = false;
      }
    }
    if (!found) {
      ui::ShowWarning(this,
                      "The existing employee data could not be copied. Please try again later.");
      return;
    }
    // Changed only now, since the access check above needed the list's own Rehire mode.
    mode = kRehireFormMode;
  }
  TGlobals& g = Globals();
  // A key left by an earlier form would be taken for a save by this one.
  g.gLocateKey.clear();
  try {
    ui::ShowFormByClass(List_->RowForm, mode);
  } catch (const std::exception& error) {
    ui::ShowError(this, ui::ToQt(error.what()));
  }
  const bool saved = !g.gLocateKey.empty();
  // A rehire rereads even without a save, because the copy already changed the table and the form
  // may have dropped it again.
  if (*List_->KeyField != '\0' && (rehire || saved)) RereadAndLocate(g.gLocateKey);
  // The main window's panels count employees and list the to-do items.
  if (saved && employees) g.gRefreshEmployeePanel = true;
  if (saved && List_->Kind == TMasterKind::Todo) g.gRefreshTodoPanel = true;
  grdGrid->setFocus();
}

void TfrmEmpbrow::cmdDeleteClick() {
  const bool employees = List_->Kind == TMasterKind::Employees;
  TMasterRow row = CurrentRow();
  if (row.Record <= 0) return;
  if (employees && !LocateEmployee(row.Record)) return;
  const std::string refusal = DeleteRefusal(*List_, row);
  if (!refusal.empty()) {
    ui::ShowWarning(this, ui::ToQt(refusal));
    grdGrid->setFocus();
    return;
  }
  if (!ModuleAccess().CheckModuleAccess(List_->Modes.Delete)) return;
  if (!ui::Confirm(this, ui::ToQt(DeleteQuestion(*List_, row)))) {
    grdGrid->setFocus();
    return;
  }
  THourglass hourglass(Feedback());
  grdGrid->setUpdatesEnabled(false);
  tolvan::TTOLVANDatabase& data = dtaTemp->dbaData;
  try {
    if (employees) {
      tolvan::TTOLVANTable& table = dtaMod->tblEmpdata;
      data.Open();
      data.StartTransaction();
      try {
        table.Delete();
        data.Commit(true);
      } catch (...) {
        // Ends the transaction before the error goes on to the outer handler, which tells the user
        // and restores the grid.
        data.Rollback();
        throw;
      }
      // After the delete the table stands on a neighbouring row in name order, and its number is
      // where the list will stand. An empty table gives an empty key.
      const std::string next =
          table.IsEmpty() ? std::string() : table.FieldByName("eno")->AsString();
      RereadAndLocate(next);
      Globals().gRefreshEmployeePanel = true;
    } else if (DeleteListRow(data, List_->Table, row.Record) == 0) {
      // DeleteListRow removed no row, so someone else already had. Painting is switched on first,
      // so the grid can redraw behind the message.
      grdGrid->setUpdatesEnabled(true);
      DeletedByAnotherUser();
    } else {
      // The position is noted before the reread goes to the first row. Deleting the last of 5
      // rows, at 4, leaves 4 rows, so the list moves by min(4, 3) = 3 to the new last row.
      const int at = grdGrid->currentIndex().row();
      RereadAndLocate({});
      if (at > 0) Query_->MoveBy(std::min(at, Query_->RecordCount() - 1));
      Globals().gRefreshTodoPanel = true;
    }
  } catch (const std::exception&) {
    try {
      if (employees) dtaMod->tblEmpdata.Refresh();
    } catch (const std::exception&) {
      // The failed delete is what the user is told of.
    }
    ui::ShowWarning(this, ui::ToQt(DeleteFailedText(*List_)));
  }
  grdGrid->setUpdatesEnabled(true);
  grdGrid->setFocus();
}

void TfrmEmpbrow::cmdSelectClick() {
  const TMasterRow row = CurrentRow();
  if (row.Record <= 0) return;
  TGlobals& g = Globals();
  const std::string brlist =
      QueryString(hrsql::UserBranchList(g.gUserRecord), "brlist", "Default", "MyData");
  // The underscores on both sides make the match exact: "_1_12_" holds "_12_" but not "_2_", so
  // branch 2 is not let in by branch 12.
  if (brlist.find("_" + std::to_string(row.Record) + "_") == std::string::npos) {
    ui::ShowError(this, "You have not been authorised to select this branch");
    grdGrid->setFocus();
    return;
  }
  g.gBranchCode = row.Code;
  accept();
}

// ---- Keys ----

void TfrmEmpbrow::tblViewDblClick() {
  if (List_ == nullptr) return;
  if (List_->Kind == TMasterKind::BranchSelect) {
    cmdSelectClick();
  } else if (cmdChange->isVisible() && cmdChange->isEnabled()) {
    cmdAddClick(List_->Modes.Change);
  }
}

void TfrmEmpbrow::tblViewKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (!Pages_) return;
  const bool ctrl = modifiers & Qt::ControlModifier;
  int32_t page = Page_;
  // On page 1 PageUp gives max(1, 0) = 1, which is no change and loads nothing. On page 3 of 7
  // Ctrl+PageDown goes to 7.
  if (key == Qt::Key_PageUp) page = ctrl ? 1 : std::max(1, Page_ - 1);
  if (key == Qt::Key_PageDown) page = ctrl ? Pages_->Pages() : std::min(Pages_->Pages(), Page_ + 1);
  if (page != Page_) LoadPage(page);
}

bool TfrmEmpbrow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grdGrid && event->type() == QEvent::KeyPress && List_ != nullptr) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Escape: reject(); return true;
      case Qt::Key_Delete:
        if (cmdDelete->isVisible() && cmdDelete->isEnabled()) Guarded([this] { cmdDeleteClick(); });
        // The key is consumed even when the button is hidden or disabled, so the grid does not act
        // on it.
        return true;
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        // Without pages the key goes on to the grid, which scrolls as usual.
        if (!Pages_) break;
        Guarded([this, key] { tblViewKeyDown(key->key(), key->modifiers()); });
        return true;
      default: break;
    }
  }
  return TForm::eventFilter(watched, event);
}

void TfrmEmpbrow::edtFindExit() {
  const std::string eno = ui::FromQt(edtFind->text().trimmed());
  // This also runs when the focus leaves the box, so empty text is ordinary and gets no message.
  if (eno.empty() || !Pages_) return;
  const int32_t page = Pages_->FindPage(eno);
  if (page == 0) {
    ui::ShowWarning(this, "Employee code not found");
    return;
  }
  LoadPage(page, eno);
}

}  // namespace lumen
