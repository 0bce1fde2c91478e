// The link of a data-aware control to one field of a data source's dataset:
// it finds the field when the dataset opens, tells the control when the
// record or the field changes, and asks the control to write its pending
// text into the field when the dataset wants the record up to date.
#pragma once

#include <functional>
#include <string>

#include "engine/datasets/datasource.h"
#include "engine/datasets/field.h"

namespace lumen::ui {

class TFieldDataLink : public tolvan::TDataLink {
 public:
  const std::string& FieldName() const { return FieldName_; }
  void SetFieldName(const std::string& name);
  // Null while inactive or when the dataset lacks the field.
  tolvan::TField* Field() const { return Field_; }
  // Whether the field may be written now (or after Edit).
  bool CanModify() const;
  // The control holds a text not yet written into the field.
  bool Modified() const { return Modified_; }
  void SetModified() { Modified_ = true; }
  // Forgets the pending text and shows the field again.
  void Reset();

  std::function<void()> OnDataChange;    // show the field's value again
  std::function<void()> OnUpdateData;    // write the pending text into the field
  std::function<void()> OnActiveChange;  // opened, closed, field found or lost

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(tolvan::TField* field) override;
  void UpdateData() override;

 private:
  void FindField();

  std::string FieldName_;
  tolvan::TField* Field_ = nullptr;
  bool Modified_ = false;
};

}  // namespace lumen::ui
