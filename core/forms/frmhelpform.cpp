/*
 * Fills a modal grid from a shared table or query picked by the form's Tag and writes the chosen
 * row's key into gHelpFormResult. FormShow picks the data set, notes its state, opens it and
 * places the cursor; Select then reads the key from the current row and accepts. Restore undoes
 * what FormShow did to the shared data set. It runs from both FormClose and the destructor, and a
 * null Data_ tells it that nothing is left to undo.
 */
#include "core/forms/frmhelpform.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/globals.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "ui/entermoveson.h"
#include "ui/text.h"

namespace lumen {

namespace {

constexpr int kWidth = 420;
constexpr int kWider = 300;  // the tax allowance lists' long descriptions

ui::TGridColumn Col(const char* field, const char* caption = "", int width = 0,
                    bool visible = true) {
  ui::TGridColumn column;
  column.FieldName = field;
  column.Caption = caption;
  column.Width = width;
  column.Visible = visible;
  return column;
}

}  // namespace

TfrmHelpform::TfrmHelpform(QWidget* parent) : TForm(parent) {
  setWindowTitle("Help Display For Employee Numbers");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowMinimizeButtonHint);
  cmdCancel->setFocusPolicy(Qt::NoFocus);
  // A QDialog lets an auto-default button answer Enter pressed elsewhere in the dialog; switching
  // that off leaves Enter to the grid and to TEnterMovesOn.
  cmdOK->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grdGrid);
  layout->addLayout(buttons);
  resize(kWidth, 360);
  ui::TEnterMovesOn::Install(this);
  grdGrid->OnSelect = [this] { Select(); };
  connect(cmdOK, &QPushButton::clicked, this, [this] { Select(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfrmHelpform::~TfrmHelpform() { Restore(); }

void TfrmHelpform::FormShow() {
  TGlobals& g = Globals();
  std::vector<ui::TGridColumn> columns = {Col("eno", "Number", 100), Col("ename", "Name", 280)};
  std::string param;  // the query's parameter value, when it has one
  KeyField_ = "eno";
  // Cases that build their own title pass an empty caption and set the title straight afterwards.
  auto query = [&](tolvan::TTOLVANQuery& q, const char* caption, std::string key) {
    Query_ = &q;
    setWindowTitle(caption);
    KeyField_ = std::move(key);
  };
  switch (Tag()) {
    case 1105:
      query(dtaQry->qryClmtype, "Selection for Claim Types", "code");
      columns = {Col("code", "Code", 100), Col("name", "Name", 280)};
      break;
    case 1110:
      query(dtaQry->qryRace, "Selection for Race", "name");
      columns = {Col("name", "Name", 380)};
      break;
    case 1115:
      query(dtaQry->qryCountry, "Selection for Country Codes", "code");
      columns = {Col("code", "Code", 100), Col("name", "Name", 280)};
      break;
    case 1120:
      query(dtaQry->qryReligion, "Selection for Religion", "name");
      columns = {Col("name", "Name", 380)};
      break;
    case 1125:
      query(dtaQry->qryEmpdata4clmtype, "", "eno");
      setWindowTitle("Selection Of Employees For Claim Type: " + ui::ToQt(g.gHelpClaimTypeName));
      // Closed so that the Open below runs the query with the new parameter. WasOpen_ is read
      // after this, so Restore leaves the query closed.
      Query_->Close();
      Query_->ParamByName("nClmrecno")->SetAsInteger(g.gHelpClaimType);
      break;
    case 1130:
    case 1135:
      query(dtaQry->qryHelptaxallow, "", "code");
      setWindowTitle(QString("Selection for ") +
                     (Tag() == 1130 ? "Optional Deduction Claims" : "Tax Exempt Allowances"));
      Query_->Close();
      Query_->ParamByName("cCat")->SetAsString(Tag() == 1130 ? "OPTDEDN" : "EXEMPT");
      columns = {Col("code", "Code", 120), Col("shortdesc", "Short Description", 460),
                 Col("cat", "Category", 100, false)};
      // Added to the current width, so the constructor's 420 becomes 720.
      resize(width() + kWider, height());
      break;
    case 1140:
      query(dtaQry->qryHelpinctype, "Selection for Income Types", "code");
      columns = {Col("code", "Code", 100), Col("name", "Name", 280)};
      break;
    // Any tag without a case of its own lists employees, with the columns and key set at the top;
    // 1100 differs only in its title.
    default:
      if (Tag() == 1100) setWindowTitle("Selection for Employees");
      Table_ = &dtaMod->tblEmpdataref;
      break;
  }
  // Tag 1140 lies outside this range, so the income types query is closed again unless it was open
  // before.
  KeepOpen_ = Tag() >= 1105 && Tag() <= 1120;
  const std::string start = g.gHelpFormResult;
  Data_ = Table_ != nullptr ? static_cast<tolvan::TDataSet*>(Table_) : Query_;
  // Both the open state and the index name must be read before the lines below change them.
  WasOpen_ = Data_->Active();
  if (Table_ != nullptr) {
    SavedIndex_ = Table_->IndexName();
    Table_->SetIndexName("eno");
  }
  Data_->Open();
  Source_.SetDataSet(Data_);
  grdGrid->SetDataSource(&Source_);
  grdGrid->SetColumns(std::move(columns));
  if (Table_ != nullptr) {
    if (start.empty())
      Table_->First();
    else
      Table_->FindNearest({tolvan::TVariant(start)});
  } else {
    if (start.empty())
      Query_->First();
    else
      Query_->Locate(KeyField_, tolvan::TVariant(start), 0);
  }
  grdGrid->setFocus();
}

void TfrmHelpform::Select() {
  if (Data_ == nullptr || Data_->IsEmpty()) return;
  // Read before accept(), because Restore lets go of the data set when the form closes.
  Globals().gHelpFormResult = Data_->FieldByName(KeyField_)->AsString();
  accept();
}

void TfrmHelpform::FormClose() { Restore(); }

void TfrmHelpform::Restore() {
  if (Data_ == nullptr) return;
  // The grid is detached first, so that the index change and the Close below do not reach it.
  grdGrid->SetDataSource(nullptr);
  Source_.SetDataSet(nullptr);
  if (Table_ != nullptr) {
    Table_->SetIndexName(SavedIndex_);
    if (!WasOpen_) Table_->Close();
  } else if (!WasOpen_ && !KeepOpen_) {
    Query_->Close();
  }
  Data_ = nullptr;
}

}  // namespace lumen
