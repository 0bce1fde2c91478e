/*
 * Ties a field name to the field of the open dataset and passes record changes and pending edits
 * on to the control's handlers.
 */
#include "ui/fieldlink.h"

#include "engine/datasets/dataset.h"

namespace lumen::ui {

void TFieldDataLink::SetFieldName(const std::string& name) {
  FieldName_ = name;
  FindField();
  if (OnActiveChange) OnActiveChange();
  Reset();
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly() && Field_ != nullptr && Field_->CanModify();
}

void TFieldDataLink::Reset() {
  Modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::FindField() {
  Field_ = nullptr;
  if (Active() && DataSet() != nullptr && !FieldName_.empty())
    Field_ = DataSet()->FindField(FieldName_);
}

void TFieldDataLink::ActiveChanged() {
  FindField();
  if (OnActiveChange) OnActiveChange();
  Reset();
}

void TFieldDataLink::RecordChanged(tolvan::TField* field) {
  // Null stands for the whole record; a change to some other field leaves a pending edit alone.
  if (field == nullptr || field == Field_) Reset();
}

void TFieldDataLink::UpdateData() {
  if (!Modified_) return;
  if (Field_ != nullptr && OnUpdateData) OnUpdateData();
  // Reached only if the handler did not throw, so a refused value stays pending and can be tried
  // again.
  Modified_ = false;
}

}  // namespace lumen::ui
