/*
 * Saves the pending row of a tax record form through the derived form's Write and turns the
 * outcome into the base form's save result, telling the opener the key before the pending row is
 * cancelled.
 */
#include "payroll/forms/taxrecordform.h"

#include "core/globals.h"
#include "engine/datasets/dataset.h"

namespace lumen {

TSaveResult TTaxRecordForm::SaveRow() {
  TSaveResult result;
  const TTaxWriteResult written = Write();
  switch (written.Outcome) {
    case TTaxWriteOutcome::Done:
      result.Outcome = TSaveOutcome::Saved;
      result.Record = written.Record;
      TellOpener();
      Globals().gTaxRecordSaved = true;
      // The opener reads its list again; the pending row goes.
      if (tolvan::TDataSet* row = Pending();
          row != nullptr && (row->State() == tolvan::dsEdit || row->State() == tolvan::dsInsert))
        row->Cancel();
      break;
    case TTaxWriteOutcome::Gone: result.Outcome = TSaveOutcome::Deleted; break;
    case TTaxWriteOutcome::Refused:
      FailText_ = written.Message;
      result.Outcome = TSaveOutcome::Failed;
      Refused(written.Message);
      break;
    case TTaxWriteOutcome::Failed:
      // Set anew, since FailText_ may still hold the words of an earlier refusal.
      FailText_ = kTaxSaveFailedText;
      result.Outcome = TSaveOutcome::Failed;
      result.Error = written.Message;
      break;
  }
  return result;
}

}  // namespace lumen
