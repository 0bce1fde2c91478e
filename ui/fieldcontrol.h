// What every data-aware control shares: its field link, its handlers
// (OnChange on every change of its text, typed or by code; OnEnter; OnExit
// after its pending text was written into the field) and the rule of when
// it is left: only when the focus moves to another control of its window,
// not to a pop-up or another window.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "ui/fieldlink.h"

namespace lumen::ui {

class TFieldControl {
 public:
  explicit TFieldControl(QWidget* widget);
  virtual ~TFieldControl();
  TFieldControl(const TFieldControl&) = delete;
  TFieldControl& operator=(const TFieldControl&) = delete;

  void SetDataSource(tolvan::TDataSource* source) { Link_.SetDataSource(source); }
  tolvan::TDataSource* DataSource() const { return Link_.DataSource(); }
  void SetDataField(const std::string& name) { Link_.SetFieldName(name); }
  const std::string& DataField() const { return Link_.FieldName(); }
  tolvan::TField* Field() const { return Link_.Field(); }
  TFieldDataLink& Link() { return Link_; }
  // Writes the pending text into the field now; false (after the message)
  // when the field refused it.
  bool CommitEdit();

  std::function<void()> OnChange;
  std::function<void()> OnEnter;
  std::function<void()> OnExit;

 protected:
  // Shows the field's value (edit form while focused).
  virtual void LoadFromField() = 0;
  // Writes the control's value into the field (may throw when refused).
  virtual void StoreToField() = 0;
  // The user changed the value: the dataset goes into edit state; false
  // when the field cannot be changed (the change is then undone).
  bool BeginChange();
  void Changed() {
    if (OnChange) OnChange();
  }
  void FocusIn(Qt::FocusReason reason);
  // False when the field refused the text: the focus stays.
  bool FocusOut(Qt::FocusReason reason);
  bool Focused() const { return Focused_; }
  // True while the control itself shows a value (not a user change).
  bool Loading() const { return Loading_; }
  void Load();

 private:
  QWidget* Widget_;
  TFieldDataLink Link_;
  bool Focused_ = false;
  bool Loading_ = false;
};

}  // namespace lumen::ui
