/*
 * Gives a line edit an F2 key that opens a pick list, by way of an event filter. The text travels
 * through gHelpFormResult both ways: it is put there before the list opens, and a different value
 * afterwards counts as a choice.
 */
#include "core/forms/picklist.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "core/forms/dialogwrappers.h"
#include "core/globals.h"
#include "ui/text.h"

namespace lumen {

namespace {

class TPickOnF2 : public QObject {
 public:
  TPickOnF2(QLineEdit* edit, int listTag, std::function<void()> picked)
      : QObject(edit), Edit_(edit), Tag_(listTag), Picked_(std::move(picked)) {
    edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != Edit_ || event->type() != QEvent::KeyPress ||
        static_cast<QKeyEvent*>(event)->key() != Qt::Key_F2 || Edit_->isReadOnly())
      return false;
    const std::string before = ui::FromQt(Edit_->text());
    Globals().gHelpFormResult = before;
    ShowHelpForm(Tag_);
    // Choosing the key that was already typed looks the same as choosing nothing: the text stays
    // and the callback does not run.
    if (Globals().gHelpFormResult != before) {
      Edit_->setText(ui::ToQt(Globals().gHelpFormResult));
      if (Picked_) Picked_();
    }
    return true;
  }

 private:
  QLineEdit* Edit_;
  int Tag_;
  std::function<void()> Picked_;
};

}  // namespace

void PickListOnF2(QLineEdit* edit, int listTag, std::function<void()> picked) {
  // The edit is the filter's parent and deletes it, so no pointer is kept.
  new TPickOnF2(edit, listTag, std::move(picked));
}

}  // namespace lumen
