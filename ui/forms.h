// Forms: TForm is the base of the program's dialogs (a Tag that selects the
// mode, first-show work, one closing path for Save, Cancel, Escape and the
// close box), and ShowModalForm opens a form modally by its class. The
// opener owns the form: it lives for the call and is freed on return; a form
// that "frees itself" only closes. Tests put their own runner in place.
// Forms are also registered by class name, one call per form library from
// the program, so the main window opens a form by the name its menus hold.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace lumen::ui {

class TForm : public QDialog {
  Q_OBJECT

 public:
  explicit TForm(QWidget* parent = nullptr);
  int Tag() const { return Tag_; }
  void SetTag(int tag) { Tag_ = tag; }

 protected:
  // Runs once, when the form is first shown.
  virtual void FormShow() {}
  // Asked before any close (Save, Cancel, Escape, close box); false keeps
  // the form open.
  virtual bool FormCloseQuery() { return true; }
  // Runs once the form closes.
  virtual void FormClose() {}

  void showEvent(QShowEvent* event) override;
  // Every close comes here: accept(), reject() (Escape, the close box).
  void done(int result) override;

 private:
  int Tag_ = 0;
  bool Shown_ = false;
};

// A form of pages (a tab widget) takes the size of its largest page, all
// pages polished, and keeps it: changing the page never resizes the
// window. TForm does this after its first show's work; other windows call
// it once they are set up. Forms without pages are left as they are.
void FixSizeToLargestPage(QWidget& form);

class IFormRunner {
 public:
  virtual ~IFormRunner() = default;
  // Shows the form modally; its result (QDialog::Accepted or Rejected).
  virtual int Run(QDialog& form) = 0;
};

// The runner in force (exec() unless a test set its own); null restores it.
IFormRunner* SetFormRunner(IFormRunner* runner);
int ShowModal(QDialog& form);

// Creates a form of class F with `args`, sets its Tag, shows it modally and
// frees it; the form's result.
template <class F, class... Args>
int ShowModalForm(int tag, Args&&... args) {
  F form(std::forward<Args>(args)...);
  form.SetTag(tag);
  return ShowModal(form);
}

// Makes a new form of one registered class.
using TFormFactory = std::function<std::unique_ptr<QDialog>()>;

// Registers (or, with an empty factory, removes) the class `className`.
void RegisterFormClass(const std::string& className, TFormFactory factory);
bool FormClassRegistered(const std::string& className);

// Creates a form of the registered class, sets its Tag (a TForm), shows it
// modally and frees it, also when it throws; its result. Raises
// std::out_of_range for a class nobody registered.
int ShowFormByClass(const std::string& className, int tag);

}  // namespace lumen::ui
