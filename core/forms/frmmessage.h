// The please-wait window: borderless, on top, centred, showing one bold
// line while a long operation runs. The caller sets gMessageDone to false
// before and to true when done; on its next timer tick the window closes
// and frees itself.
#pragma once

#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "ui/htmllabel.h"

namespace lumen {

class TfrmMessage : public QWidget {
  Q_OBJECT

 public:
  // Made hidden; it frees itself once closed.
  TfrmMessage();
  // Shows `text` in place of "MESSAGE" and paints the window at once.
  void ShowMessageText(const QString& text);

  ui::THtmlLabel* pnlMsg = new ui::THtmlLabel(this);
  QPushButton* cmdCancel = new QPushButton("Cancel", this);
  QTimer* tmrTimer = new QTimer(this);
};

}  // namespace lumen
