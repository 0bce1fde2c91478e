/*
 * Lays out sunken text panels from the left, with a progress gauge on the permanent side that
 * stays hidden until SetProgress is first called.
 */
#include "ui/statuspanels.h"

#include <algorithm>

namespace lumen::ui {

TStatusPanels::TStatusPanels(QWidget* parent) : QStatusBar(parent), Gauge_(new QProgressBar(this)) {
  setSizeGripEnabled(false);
  Gauge_->setRange(0, 100);
  Gauge_->setMaximumWidth(160);
  Gauge_->hide();
  addPermanentWidget(Gauge_);
}

int TStatusPanels::AddPanel(int width, const QString& text) {
  auto* panel = new QLabel(text, this);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setTextFormat(Qt::RichText);
  if (width > 0) panel->setFixedWidth(width);
  // A panel without a width gets stretch 1 and shares the space left over by the fixed ones.
  addWidget(panel, width > 0 ? 0 : 1);
  Panels_.push_back(panel);
  return PanelCount() - 1;
}

void TStatusPanels::SetProgress(int percent) {
  // Clamped because a progress bar ignores values outside its range: 130 shows as 100.
  Gauge_->setValue(std::clamp(percent, 0, 100));
  Gauge_->show();
}

}  // namespace lumen::ui
