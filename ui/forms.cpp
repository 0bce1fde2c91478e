#include "ui/forms.h"

#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QTabWidget>
#include <map>
#include <stdexcept>
#include <vector>

#include "ui/formclasses.h"

namespace lumen::ui {

TForm::TForm(QWidget* parent) : QDialog(parent) {}

void TForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (Shown_) return;
  Shown_ = true;
  FormShow();
  if (isVisible()) FixSizeToLargestPage(*this);
}

void FixSizeToLargestPage(QWidget& form) {
  if (form.findChildren<QTabWidget*>().isEmpty()) return;
  // A page not shown yet is not polished, so its size hint is short of what
  // it needs; the window then grew when that page was first chosen.
  for (QWidget* child : form.findChildren<QWidget*>()) {
    child->ensurePolished();
    if (QLayout* inner = child->layout()) inner->invalidate();  // hints kept from before
  }
  if (QLayout* layout = form.layout()) {
    // A layout that fixes the form to its hint would follow every later
    // change of it; the form's size is fixed once, here.
    layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    layout->invalidate();
    layout->activate();
  }
  form.setFixedSize(form.size().expandedTo(form.sizeHint()));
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

int ShowModal(QDialog& form) {
  // The forms have no parent window, so nothing hands the activation back
  // when one closes: without a window manager (a bare X server, the
  // offscreen platform) the opener stayed inactive, and its shortcuts and
  // access keys (Alt+letter, F10) went nowhere until it was clicked.
  struct TReactivate {
    QPointer<QWidget> opener = QApplication::activeWindow();
    ~TReactivate() {
      if (opener != nullptr && opener->isVisible() && QApplication::activeWindow() != opener)
        opener->activateWindow();
    }
  } reactivate;
  return Runner->Run(form);
}

namespace {

std::map<std::string, TFormFactory>& Registry() {
  static std::map<std::string, TFormFactory> registry;
  return registry;
}

}  // namespace

void RegisterFormClass(const std::string& className, TFormFactory factory) {
  if (factory)
    Registry()[className] = std::move(factory);
  else
    Registry().erase(className);
}

bool FormClassRegistered(const std::string& className) { return Registry().count(className) > 0; }

std::vector<std::string> RegisteredFormClasses() {
  std::vector<std::string> names;
  for (const auto& entry : Registry()) names.push_back(entry.first);
  return names;
}

int ShowFormByClass(const std::string& className, int tag) {
  auto found = Registry().find(className);
  if (found == Registry().end())
    throw std::out_of_range("Form class " + className + " is not registered");
  std::unique_ptr<QDialog> form = found->second();
  if (auto* tagged = dynamic_cast<TForm*>(form.get())) tagged->SetTag(tag);
  return ShowModal(*form);
}

}  // namespace lumen::ui
