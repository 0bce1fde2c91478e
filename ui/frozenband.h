// A frozen band: the first columns of a table view stay in view at its
// left while the other columns scroll sideways under them. The band is a
// second view on the same model and selection, laid over the left end of
// the view, with the same column widths and row heights, and scrolled in
// step with it up and down.
#pragma once

#include <QObject>
#include <QTableView>

namespace lumen::ui {

class TFrozenBand : public QObject {
  Q_OBJECT

 public:
  // Freezes the first `columns` columns of `view`; owned by the view.
  TFrozenBand(QTableView* view, int columns);

  QTableView* Band() const { return Band_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Hides the band's other columns and copies the view's widths.
  void MatchColumns();
  void UpdateGeometry();
  // The view scrolled to a cell under the band: show it beside the band.
  void KeepCurrentBesideBand();

  QTableView* View_;
  QTableView* Band_;
  int Columns_;
};

}  // namespace lumen::ui
