/*
 * Runs the claims list: a grid over a shared query, with buttons that act on the row the query
 * stands on. A handler reads that row, turns away what its state forbids, checks the user's access
 * and, where it writes, asks for confirmation. Deletes and marks go through TClaimMarks, and
 * Follow reports the outcome and reads the list again. FormShow opens the queries and attaches the
 * grid, and FormClose undoes this in reverse. The row helpers need an open list with a current
 * row, which is why handlers call Current first.
 */
#include "hr/forms/claim.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <exception>

#include "core/dataqry.h"
#include "core/datatemp.h"
#include "core/feedback.h"
#include "core/forms/gridstyles.h"
#include "core/globals.h"
#include "core/moduleaccess.h"
#include "core/openlists.h"
#include "engine/base/locales.h"
#include "engine/datasets/field.h"
#include "engine/datasets/variant.h"
#include "hr/forms/clmdet.h"
#include "ui/browsekeys.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace lumen {

namespace {

// The access code of each button's action. The codes for adding, changing and displaying are also
// handed to the entry form when it opens.
constexpr int kAddCode = 600205, kChangeCode = 600210, kDisplayCode = 600215, kCancelCode = 600220,
              kDeleteCode = 600225, kVerifyCode = 600230, kApproveCode = 600235, kListCode = 600240;

// The query belongs to dtaQry and not to the form, so its position and edit state are shared with
// whatever else uses it.
tolvan::TTOLVANQuery& List() { return dtaQry->qryClaim; }

ui::TGridColumn Col(const char* field, const char* caption, int width, bool visible = true) {
  ui::TGridColumn column;
  column.FieldName = field;
  column.Caption = caption;
  column.Width = width;
  column.Visible = visible;
  return column;
}

// `what` is a past participle that completes "could not be ...", such as "deleted".
QString Retry(const char* what) {
  return QString(
             "This record could not be %1 at this time. Please retry this operation in a "
             "short while.")
      .arg(what);
}

}  // namespace

TfrmClaim::TfrmClaim(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle("Manage Claims");
  auto* buttons = new QVBoxLayout;
  for (ui::TButton* button :
       {cmdAdd, cmdChange, cmdDisplay, cmdDelete, cmdCanclm, cmdVerify, cmdApprove, cmdList})
    buttons->addWidget(button);
  buttons->addStretch();
  buttons->addWidget(cmdCancel);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(tblView, 1);
  layout->addLayout(buttons);
  resize(680, 440);
  ui::TBrowseKeys::Install(tblView, cmdDelete, this);
  // Selecting a row does the same as the Change button, and does nothing while that button is
  // disabled.
  tblView->OnSelect = [this] {
    if (cmdChange->isEnabled()) cmdAddClick(TOpen::Change);
  };
  connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAddClick(TOpen::Add); });
  connect(cmdChange, &QPushButton::clicked, this, [this] { cmdAddClick(TOpen::Change); });
  connect(cmdDisplay, &QPushButton::clicked, this, [this] { cmdAddClick(TOpen::Display); });
  connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDeleteClick(); });
  connect(cmdCanclm, &QPushButton::clicked, this, [this] { cmdCanclmClick(); });
  connect(cmdVerify, &QPushButton::clicked, this, [this] { cmdVerifyClick(); });
  connect(cmdApprove, &QPushButton::clicked, this, [this] { cmdApproveClick(); });
  connect(cmdList, &QPushButton::clicked, this, [this] { cmdListClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfrmClaim::~TfrmClaim() = default;

void TfrmClaim::FormShow() {
  THourglass hourglass(Feedback());
  std::vector<ui::TGridColumn> columns = {
      Col("date", "Date", 90),        Col("tranno", "Tran. No.", 110),   Col("eno", "Emp. No.", 90),
      Col("ename", "Emp. Name", 200), Col("lVerified", "V", 30),         Col("lApproved", "A", 30),
      Col("cancelled", "C", 30),      Col("brrecno", "Branch", 0, false)};
  columns[0].Centred = true;
  columns[0].DisplayFormat = "dd/mm/yyyy";
  // Columns 4 to 6 are lVerified, lApproved and cancelled. These positions, like column 0 above
  // and the stretched column 3 below, follow the list above and must change with it.
  for (size_t i = 4; i < 7; ++i) columns[i].CheckBox = true;
  tblView->SetColumns(std::move(columns));
  tblView->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  tblView->SetSearchField("ename");
  const QColor text = palette().color(QPalette::WindowText);
  // The text colour is captured by value because the grid keeps this function after FormShow has
  // returned.
  tblView->SetRowStyle([text](const auto& value, ui::TRowStyle& row) {
    const std::string verified = value("lVerified"), approved = value("lApproved");
    const std::string branch = value("brrecno");
    // The first match wins, and the flags are compared as the texts "True" and "False". Waiting
    // for verification comes first, then waiting for approval, so a branch claim gets its own
    // style only when neither applies, for example once it is verified and approved.
    if (verified == "False" && approved == "False")
      ApplyGridStyle("BlackOnInfobk", text, row);
    else if (verified == "True" && approved == "False")
      ApplyGridStyle("YellowOnBlack", text, row);
    else if (!branch.empty() && branch != "0")
      ApplyGridStyle("LimeOnBlack", text, row);
  });
  // The grid is attached only if the queries opened, and after the move to the last row. A failure
  // of that move is ignored, so the list still appears.
  if (OpenQueries("clmtype,claim", true)) {
    try {
      List().Last();
    } catch (const std::exception&) {
    }
    tblView->SetDataSource(dtaQry->FindDataSource("dtsQryclaim"));
  }
  tblView->setFocus();
}

void TfrmClaim::FormClose() {
  // The grid lets go first, so it is no longer attached while the query is cancelled and closed.
  tblView->SetDataSource(nullptr);
  try {
    // An edit or insert still pending is dropped before the queries close.
    if (List().Active() && (List().State() == tolvan::dsEdit || List().State() == tolvan::dsInsert))
      List().Cancel();
  } catch (const std::exception&) {
  }
  OpenQueries("clmtype,claim", false);
}

// Gives 0 for a closed or empty list, so callers can test for a row without touching a field.
int32_t TfrmClaim::Current() const {
  if (!List().Active() || List().IsEmpty()) return 0;
  return List().FieldByName("record")->AsInteger();
}

// These three do not check for a row themselves; call them only once Current has returned a record
// above 0.
int32_t TfrmClaim::Int(const char* field) const { return List().FieldByName(field)->AsInteger(); }
bool TfrmClaim::Bool(const char* field) const { return List().FieldByName(field)->AsBoolean(); }
std::string TfrmClaim::Text(const char* field) const {
  return List().FieldByName(field)->AsString();
}

// Closing and opening the query fetches the stored rows again. The grid's top row is remembered
// first and put back at the end, so the view does not jump.
void TfrmClaim::Reread(int32_t record) {
  const int top = tblView->TopRow();
  List().DisableControls();
  try {
    List().Close();
    List().Open();
    // A record of 0, or one that is no longer in the list, leads to the last row.
    if (record <= 0 || !List().Locate("record", tolvan::TVariant(record), 0)) List().Last();
  } catch (const std::exception& error) {
    // Both ways out must match the DisableControls above, or the grid would stay frozen.
    List().EnableControls();
    ui::ShowWarning(this, ui::ToQt(error.what()));
    return;
  }
  List().EnableControls();
  tblView->SetTopRow(top);
}

// Done shows no message, as the refreshed row is the answer. Whatever the outcome, the list is
// read again, because a failure or another user's mark means the row on screen may be out of date.
void TfrmClaim::Follow(int32_t record, const TMarkResult& result, const QString& failure) {
  if (result.Outcome == TMarkOutcome::AlreadyMarked)
    ui::ShowInformation(this, ui::ToQt(result.Notice));
  // A record deleted in the meantime gets its own text, since advice to retry would not help
  // there.
  if (result.Outcome == TMarkOutcome::Failed)
    ui::ShowWarning(this,
                    result.Error == kRecordDeletedText ? QString(kRecordDeletedText) : failure);
  Reread(record);
  tblView->setFocus();
}

// Serves Add, Change and Display, which differ in their checks, access code and the row shown
// afterwards.
void TfrmClaim::cmdAddClick(TOpen which) {
  const int32_t record = Current();
  if (which == TOpen::Change && record > 0 && Int("brrecno") > 0) {
    ui::ShowWarning(this, "Claims from branch employees cannot be changed");
    return;
  }
  // Adding needs no current row, so it also works on an empty list.
  if (which != TOpen::Add && record <= 0) return;
  if (which == TOpen::Change && Bool("cancelled")) {
    ui::ShowWarning(this, "Cancelled claims cannot be changed");
    return;
  }
  const int code = which == TOpen::Add      ? kAddCode
                   : which == TOpen::Change ? kChangeCode
                                            : kDisplayCode;
  if (!ModuleAccess().CheckModuleAccess(code)) return;
  TGlobals& g = Globals();
  // Cleared first, so that a number above 0 afterwards means a claim was saved during this visit
  // and not an earlier one.
  g.gSavedRecordNo = 0;
  try {
    // An exception is shown and the code carries on, so the list is read again in that case too.
    // Only an add with a saved record moves to that record; otherwise the current row is kept.
    ui::ShowModalForm<TfrmClmdet>(code);
  } catch (const std::exception& error) {
    ui::ShowWarning(this, ui::ToQt(error.what()));
  }
  // The list shows what is stored, on the claim saved last.
  Reread(which == TOpen::Add && g.gSavedRecordNo > 0 ? g.gSavedRecordNo : Current());
  tblView->setFocus();
}

void TfrmClaim::cmdDeleteClick() {
  const int32_t record = Current();
  if (record <= 0) return;
  if (Bool("cancelled")) {
    ui::ShowWarning(this, "Cancelled claims cannot be deleted");
    return;
  }
  if (!ModuleAccess().CheckModuleAccess(kDeleteCode)) return;
  QString question = "Are you sure you want to DELETE this claim?";
  if (Int("brrecno") > 0)
    question += "\r\n(CAUTION! Deleted branch records can be restored by imported data)";
  if (!ui::Confirm(this, question)) return;
  // The neighbour has to be found before the delete, while the row is still there to step from.
  // With records 5, 6 and 7, deleting 6 gives 7, and deleting 7 runs into the end and steps back
  // to 6. An only row finds itself, which gives 0.
  int32_t next = 0;
  try {
    List().Next();
    if (List().Eof()) List().Prior();
    next = Current() == record ? 0 : Current();
  } catch (const std::exception&) {
  }
  const TMarkResult result = TClaimMarks(dtaTemp->dbaData).Delete(record);
  // If nothing was deleted, the list goes back to the claim itself, since the search above has
  // moved the cursor.
  Follow(result.Outcome == TMarkOutcome::Done ? next : record, result, Retry("deleted"));
}

void TfrmClaim::cmdCanclmClick() {
  const int32_t record = Current();
  if (record <= 0 || !ModuleAccess().CheckModuleAccess(kCancelCode)) return;
  // Read once, before the question, so the question, the state written and the failure text all
  // speak of the same change.
  const bool cancelled = Bool("cancelled");
  const QString question = QString(
                               "This claim is current;y %1CANCELLED. Are you sure you want to "
                               "%2CANCEL this claim?")
                               .arg(cancelled ? "" : "NOT ", cancelled ? "UN-" : "");
  if (!ui::Confirm(this, question)) return;
  const TMarkResult result = TClaimMarks(dtaTemp->dbaData).SetCancelled(record, !cancelled);
  Follow(record, result, Retry(cancelled ? "un-cancelled" : "cancelled"));
}

// Branch claims are turned away before the access check, and the name of an earlier verifier is
// shown only after it.
void TfrmClaim::cmdVerifyClick() {
  const int32_t record = Current();
  if (record <= 0) return;
  if (Int("brrecno") > 0) {
    ui::ShowWarning(this, "Claims data for branch employees cannot be verified");
    return;
  }
  if (!ModuleAccess().CheckModuleAccess(kVerifyCode)) return;
  // This looks at the list as last read. A mark set since then comes back from the store as
  // AlreadyMarked and is reported by Follow.
  if (Int("verifyrecno") > 0) {
    ui::ShowInformation(this, ui::ToQt("This claim has been already been verified by user " +
                                       tolvan::AnsiUpperCase(Text("verifyname"))));
    return;
  }
  if (!ui::Confirm(this, "Are you sure you want to VERIFY this claim?")) return;
  const TMarkResult result = TClaimMarks(dtaTemp->dbaData).Verify(record, Globals().gUserRecord);
  Follow(record, result, Retry("verified"));
}

void TfrmClaim::cmdApproveClick() {
  const int32_t record = Current();
  if (record <= 0) return;
  if (Int("brrecno") > 0) {
    ui::ShowWarning(this, "Claims data for branch employees cannot be approved");
    return;
  }
  if (!ModuleAccess().CheckModuleAccess(kApproveCode)) return;
  if (Int("approverecno") > 0) {
    ui::ShowInformation(this, ui::ToQt("This claim has been already been approved by user " +
                                       tolvan::AnsiUpperCase(Text("approvename"))));
    return;
  }
  const bool verified = Int("verifyrecno") > 0;
  // An unverified claim needs the right to verify as well as to approve. Answering no ends it
  // here, before the second access check is made.
  if (!verified) {
    if (!ui::Confirm(this,
                     "This claim has not been verified yet. Do you have the access rights "
                     "to verify the claim as well?") ||
        !ModuleAccess().CheckModuleAccess(kVerifyCode))
      return;
  }
  if (!ui::Confirm(this, QString("Are you sure you want to %1APPROVE this claim?")
                             .arg(verified ? "" : "VERIFY AND ")))
    return;
  // The call is the same whether or not the claim was verified; only the question and the failure
  // text differ.
  const TMarkResult result = TClaimMarks(dtaTemp->dbaData).Approve(record, Globals().gUserRecord);
  Follow(record, result, Retry(verified ? "approved" : "verified and approved"));
}

void TfrmClaim::cmdListClick() {
  // With no claim in the list there is nothing to report on, so the access check is not even made.
  if (Current() <= 0 || !ModuleAccess().CheckModuleAccess(kListCode)) return;
  try {
    // The report form is found by its class name, and the code tells it which list was asked for.
    ui::ShowFormByClass("TfrmReports", kListCode);
  } catch (const std::exception& error) {
    ui::ShowWarning(this, ui::ToQt(error.what()));
  }
  tblView->setFocus();
}

}  // namespace lumen
