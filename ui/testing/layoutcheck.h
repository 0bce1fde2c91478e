// The layout check the form tests run with every screenshot: a label,
// button, check box, group title or grid header section that shows less of
// its text than it holds (its text wider than its room, or an elided text
// with "…"), and two visible controls of one parent that overlap.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

class QWidget;

namespace lumen::ui::testing {

struct TLayoutFault {
  QString Control;  // object name, else class and text
  QString What;     // "clipped text \"...\"", "overlaps lblName"
  QRect Where;      // in the checked window's coordinates
};

std::vector<TLayoutFault> CheckLayout(QWidget* window);

// "name: what @x,y,w,h" per fault, joined by "; " (index.tsv's last column).
QString LayoutFaultText(const std::vector<TLayoutFault>& faults);

}  // namespace lumen::ui::testing
