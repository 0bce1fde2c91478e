/*
 * Edits one row of qryTodo through data-bound controls and supplies the steps that TRecordForm
 * leaves to its forms. The tag decides the mode, and the mode decides whether Statement gives the
 * insert or the update. Leaving the description or the date runs edtDescExit, which sets or clears
 * that control's mark. SaveRow adds the signals to the opener around the base class's save.
 */
#include "hr/forms/todod.h"

#include <QFormLayout>
#include <cmath>

#include "core/dataqry.h"
#include "core/globals.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "hr/statements.h"

namespace lumen {

TfrmTodod::TfrmTodod(QWidget* parent) : TRecordForm(parent) {
  setWindowTitle("To-Do List");
  spnGrace->SetRange(1, 99);
  spnGrace->SetIncrement(1);
  // An emptied grace box takes 1 when left, so edtDescExit needs no branch for it.
  BlankSpinTakesMinimum(spnGrace, 1);
  auto* fields = new QFormLayout(grpData);
  fields->addRow(lblDesc, edtDesc);
  fields->addRow(lblDuedate, datDuedate);
  fields->addRow(lblGrace, spnGrace);
  lblDesc->setBuddy(edtDesc);
  lblDuedate->setBuddy(datDuedate);
  lblGrace->setBuddy(spnGrace);
  edtDesc->setMinimumWidth(360);
  SetOneGroupFrame(cmdOK, cmdCancel, grpData, dbNav);
  SetPending(&dtaQry->qryTodo);
  tolvan::TDataSource* source = dtaQry->FindDataSource("dtsQrytodo");
  dbNav->SetDataSource(source);
  edtDesc->SetDataSource(source);
  edtDesc->SetDataField("desc");
  datDuedate->SetDataSource(source);
  datDuedate->SetDataField("duedate");
  spnGrace->SetDataSource(source);
  spnGrace->SetDataField("grace");
  edtDesc->OnEnter = [this] {
    Marks().Clear(edtDesc);
    // With the whole text selected, typing replaces the "*Change Me" placeholder.
    if (Mode() == TMode::Adding) edtDesc->selectAll();
  };
  spnGrace->OnEnter = [this] { Marks().Clear(spnGrace); };
  edtDesc->OnExit = [this] { edtDescExit(edtDesc); };
  datDuedate->OnExit = [this] { edtDescExit(datDuedate); };
  Tracker.Watch(*edtDesc);
  Tracker.Watch(*datDuedate);
}

TRecordForm::TMode TfrmTodod::ModeFromTag(int tag) const {
  // Any tag other than these two only displays, for example 100515.
  return tag == 100505 ? TMode::Adding : tag == 100510 ? TMode::Changing : TMode::Displaying;
}

void TfrmTodod::StartRow() {
  tolvan::TDataSet& row = *Pending();
  row.FieldByName("record")->SetAsInteger(Globals().gSessionRecordKey);
  row.FieldByName("desc")->SetAsString("*Change Me");
  // Drops the time of day, the fraction of the number: 45356.75 becomes 45356.0.
  row.FieldByName("duedate")->SetAsDateTime(std::trunc(Environment().Now()));
  row.FieldByName("grace")->SetAsInteger(7);
}

void TfrmTodod::edtDescExit(QWidget* control) {
  if (control == edtDesc) {
    // An empty message takes the mark away again.
    Marks().Set(edtDesc, edtDesc->text().isEmpty() ? "Field cannot be blank" : "");
  } else if (control == datDuedate) {
    Marks().Set(datDuedate, datDuedate->Date() ? "" : "Date cannot be blank");
  }
}

TRecordStatement TfrmTodod::Statement() const {
  TRecordStatement statement;
  statement.IsUpdate = Mode() != TMode::Adding;
  statement.Sql = statement.IsUpdate ? hrsql::kUpdateTodo : hrsql::kInsertTodo;
  const bool update = statement.IsUpdate;
  tolvan::TDataSet* row = Pending();
  // The lambda holds the row by pointer, so the pending data set must still exist when Bind is
  // called.
  statement.Bind = [update, row](tolvan::TTOLVANQuery& query) {
    BindParam(query, "cDesc", *row, "desc");
    BindParam(query, "dDuedate", *row, "duedate");
    BindParam(query, "nGrace", *row, "grace");
    // The insert gets no nRecord: the session number that StartRow put in the row is not passed to
    // it.
    if (update) BindParam(query, "nRecord", *row, "record");
  };
  return statement;
}

TSaveResult TfrmTodod::SaveRow() {
  // The opener reads its list again and stands on the description saved.
  const std::string desc = Pending()->FieldByName("desc")->AsString();
  // The description is read before this call because AfterSave has the pending row cancelled after
  // a save.
  const TSaveResult result = TRecordForm::SaveRow();
  if (result.Outcome == TSaveOutcome::Saved) {
    Globals().gLocateKey = desc;
    Globals().gRefreshTodoPanel = true;
  }
  return result;
}

}  // namespace lumen
