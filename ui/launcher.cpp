/*
 * Passes each target to the current launcher, which is xdg-open until another is set.
 */
#include "ui/launcher.h"

#include <QProcess>

namespace lumen::ui {

namespace {

class TXdgOpen : public ILauncher {
 public:
  bool Open(const QString& target) override {
    if (target.isEmpty()) return false;
    return QProcess::startDetached("xdg-open", {target});
  }
};

TXdgOpen XdgOpen;
ILauncher* Current = &XdgOpen;

}  // namespace

// The launcher is not owned and must live while it is current; null brings back xdg-open, and the
// result lets a caller restore the former one.
ILauncher* SetLauncher(ILauncher* launcher) {
  ILauncher* previous = Current;
  Current = launcher != nullptr ? launcher : &XdgOpen;
  return previous;
}

bool OpenDocument(const QString& target) { return Current->Open(target); }

}  // namespace lumen::ui
