// The start-up splash and the about box: the program's name, its version
// and a status line, with a progress gauge that stays hidden until a
// progress is reported. Start-up keeps one for the whole run and writes
// its status line before each phase; the Help menu opens another with Tag
// 1, modally. Escape closes it.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <cstdint>
#include <string>

#include "ui/forms.h"

namespace lumen {

class TfrmAbout : public ui::TForm {
  Q_OBJECT

 public:
  // The Tag of the about box opened from the Help menu.
  static constexpr int kAboutBoxTag = 1;

  explicit TfrmAbout(QWidget* parent = nullptr);

  // The two progress handlers the table check gives the engine: each shows
  // the gauge at the percentage reported (0 to 100).
  void TableProgress(uint16_t percent);
  void TableStepProgress(const std::string& step, uint16_t percent);

  QLabel* lblTitle = new QLabel("LUMEN Payroll+", this);
  QLabel* lblVersion = new QLabel(this);
  QProgressBar* gauPrg = new QProgressBar(this);
  QLabel* lblCompanyName = new QLabel("Loading Files...", this);

 protected:
  void FormShow() override;
};

}  // namespace lumen
