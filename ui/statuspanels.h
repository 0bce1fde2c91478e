// A status bar of text panels (fixed widths, the last one stretching) and a
// progress gauge that stays hidden until a progress is reported.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <vector>

namespace lumen::ui {

class TStatusPanels : public QStatusBar {
  Q_OBJECT

 public:
  explicit TStatusPanels(QWidget* parent = nullptr);
  // Adds a panel; width 0 stretches. Its index.
  int AddPanel(int width, const QString& text = QString());
  int PanelCount() const { return static_cast<int>(Panels_.size()); }
  QLabel* Panel(int index) const { return Panels_.at(static_cast<size_t>(index)); }
  void SetPanelText(int index, const QString& text) { Panel(index)->setText(text); }
  // Shows the gauge at `percent` (0..100).
  void SetProgress(int percent);
  void HideProgress() { Gauge_->hide(); }
  QProgressBar* Gauge() const { return Gauge_; }

 private:
  std::vector<QLabel*> Panels_;
  QProgressBar* Gauge_;
};

}  // namespace lumen::ui
