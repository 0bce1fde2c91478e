#include "ui/forms.h"

namespace lumen::ui {

TForm::TForm(QWidget* parent) : QDialog(parent) {}

void TForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (Shown_) return;
  Shown_ = true;
  FormShow();
}

void TForm::done(int result) {
  if (!FormCloseQuery()) return;
  FormClose();
  QDialog::done(result);
}

namespace {

class TExecRunner : public IFormRunner {
 public:
  int Run(QDialog& form) override { return form.exec(); }
};

TExecRunner ExecRunner;
IFormRunner* Runner = &ExecRunner;

}  // namespace

IFormRunner* SetFormRunner(IFormRunner* runner) {
  IFormRunner* previous = Runner;
  Runner = runner != nullptr ? runner : &ExecRunner;
  return previous;
}

int ShowModal(QDialog& form) { return Runner->Run(form); }

}  // namespace lumen::ui
