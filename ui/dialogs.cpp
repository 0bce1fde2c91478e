/*
 * Sends messages, file choices and the print dialog through one replaceable service. The free
 * functions at the end build a request and pass it to Current, which starts at the Qt service and
 * is swapped by SetDialogs. Current does not own what it points to, so a service set by a caller
 * must live until another takes its place.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPrintDialog>
#include <QSpacerItem>

namespace lumen::ui {

namespace {

QMessageBox::Icon QtIcon(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Question: return QMessageBox::Question;
    case TMsgIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

// Read in both directions: from the requested bits to Qt's buttons, and from Qt's answer back to
// ours. A button without a row here would be neither shown nor recognised as an answer.
constexpr struct {
  TMsgButton Ours;
  QMessageBox::StandardButton Qt;
} ButtonMap[] = {{mbOK, QMessageBox::Ok},
                 {mbCancel, QMessageBox::Cancel},
                 {mbYes, QMessageBox::Yes},
                 {mbNo, QMessageBox::No}};

}  // namespace

// Adds an empty row of no height below the box's grid, spanning its columns, whose spacer forces
// the width. A title 300 pixels wide in bold asks for 300 + 160 = 460 pixels. A box whose layout
// is not a grid is left as it is.
void KeepTitleWhole(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont bold = box.font();
  bold.setBold(true);
  constexpr int kTitleBarExtra = 160;  // icon, close and other title bar buttons
  const int width = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + kTitleBarExtra;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

namespace {

class TQtDialogs : public IDialogs {
 public:
  TMsgButton Message(QWidget* parent, const TMessage& message) override {
    QMessageBox box(QtIcon(message.Icon),
                    message.Caption.isEmpty() ? QApplication::applicationName() : message.Caption,
                    message.Text, QMessageBox::NoButton, parent);
    for (const auto& b : ButtonMap)
      if (message.Buttons & b.Ours) box.addButton(b.Qt);
    for (const auto& b : ButtonMap)
      if (message.Default == b.Ours) box.setDefaultButton(b.Qt);
    KeepTitleWhole(box);
    const int answer = box.exec();
    for (const auto& b : ButtonMap)
      if (answer == b.Qt) return b.Ours;
    // An answer that matches no row becomes the most cautious button offered: Cancel, then No,
    // then OK. With Yes and No on the box it is No, so Confirm returns false.
    return (message.Buttons & mbCancel) ? mbCancel : (message.Buttons & mbNo) ? mbNo : mbOK;
  }
  QString File(QWidget* parent, const TFileRequest& r) override {
    switch (r.Kind) {
      case TFileRequest::Open:
        return QFileDialog::getOpenFileName(parent, r.Caption, r.Directory, r.Filter);
      case TFileRequest::Save:
        return QFileDialog::getSaveFileName(parent, r.Caption, r.Directory, r.Filter);
      case TFileRequest::Folder:
        return QFileDialog::getExistingDirectory(parent, r.Caption, r.Directory);
    }
    return {};
  }
  bool Print(QWidget* parent, QPrinter& printer) override {
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    return dialog.exec() == QDialog::Accepted;
  }
};

TQtDialogs QtDialogs;
IDialogs* Current = &QtDialogs;

}  // namespace

IDialogs& Dialogs() { return *Current; }

// Null selects the Qt service, so Current is never null and the functions below call it unchecked.
// A caller that keeps the returned pointer can put the earlier service back with a second call.
IDialogs* SetDialogs(IDialogs* dialogs) {
  IDialogs* previous = Current;
  Current = dialogs != nullptr ? dialogs : &QtDialogs;
  return previous;
}

TMsgButton MessageBox(QWidget* parent, const TMessage& message) {
  return Current->Message(parent, message);
}

bool Confirm(QWidget* parent, const QString& text) {
  return MessageBox(parent, {text, "Confirm", TMsgIcon::Question, mbYes | mbNo, mbNo}) == mbYes;
}

void ShowWarning(QWidget* parent, const QString& text, const QString& caption) {
  MessageBox(parent, {text, caption, TMsgIcon::Warning, mbOK, mbOK});
}

void ShowError(QWidget* parent, const QString& text, const QString& caption) {
  MessageBox(parent, {text, caption, TMsgIcon::Error, mbOK, mbOK});
}

void ShowInformation(QWidget* parent, const QString& text, const QString& caption) {
  MessageBox(parent, {text, caption, TMsgIcon::Information, mbOK, mbOK});
}

QString ChooseFile(QWidget* parent, const TFileRequest& request) {
  return Current->File(parent, request);
}

bool ChoosePrinter(QWidget* parent, QPrinter& printer) { return Current->Print(parent, printer); }

}  // namespace lumen::ui
