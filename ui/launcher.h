// The desktop launcher: opens a document, a folder or a web link with the
// desktop's own program (xdg-open), given as one argument, never through a
// shell. Tests put their own launcher in place.
#pragma once

#include <QString>

namespace lumen::ui {

class ILauncher {
 public:
  virtual ~ILauncher() = default;
  // Whether the program could be started.
  virtual bool Open(const QString& target) = 0;
};

ILauncher* SetLauncher(ILauncher* launcher);
bool OpenDocument(const QString& target);

}  // namespace lumen::ui
