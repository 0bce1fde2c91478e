// Field marks: a field whose rule fails turns yellow with the reason as its
// hint, and the form's storing buttons stay disabled while any field is
// marked; a field that passes returns to the window colour and an empty
// hint. Marking a field the state it already has changes nothing. While a
// field is marked, a line beside the first storing button (in its row)
// shows the hint of the first marked field in the form's tab order, so the
// reason Save is disabled is seen without pointing at each yellow field.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

namespace lumen::ui {

inline const QColor MarkColour{Qt::yellow};

class TFieldMarks {
 public:
  // The buttons disabled while any field is marked.
  void AddButton(QWidget* button) { Buttons_.push_back(button); }
  // Marks `field` invalid with `reason`, or (empty reason) valid.
  void Set(QWidget* field, const QString& reason);
  void Mark(QWidget* field, const QString& reason) { Set(field, reason); }
  void Clear(QWidget* field) { Set(field, QString()); }
  bool IsMarked(const QWidget* field) const;
  int Count() const { return static_cast<int>(Marked_.size()); }
  // The line beside the storing button (made when a field is first
  // marked); null before.
  QLabel* StatusLine() const { return Status_; }

 private:
  void UpdateButtons();
  void UpdateStatusLine();
  std::vector<QPointer<QWidget>> Marked_;
  std::vector<QPointer<QWidget>> Buttons_;
  QPointer<QLabel> Status_;
};

}  // namespace lumen::ui
