// Message boxes, file and print dialogs: every form asks through these functions,
// and tests put their own service in place of the real Qt dialogs.
#pragma once

#include <QString>
#include <QStringList>

class QMessageBox;
class QPrinter;
class QWidget;

namespace lumen::ui {

enum class TMsgIcon { None, Information, Warning, Error, Question };

// Buttons as a bit set; the answer is one of them (Cancel when closed).
enum TMsgButton : unsigned { mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8 };

struct TMessage {
  QString Text;
  QString Caption;
  TMsgIcon Icon = TMsgIcon::None;
  unsigned Buttons = mbOK;
  TMsgButton Default = mbOK;
};

// A file dialog request: open, save or pick a folder. Filter as Qt writes it
// ("Pictures (*.png *.jpg)").
struct TFileRequest {
  enum TKind { Open, Save, Folder } Kind = Open;
  QString Caption;
  QString Directory;
  QString Filter;
};

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  virtual TMsgButton Message(QWidget* parent, const TMessage& message) = 0;
  // The chosen path; empty when cancelled.
  virtual QString File(QWidget* parent, const TFileRequest& request) = 0;
  // The print dialog: sets `printer` up (printer or file, page range, whose
  // limits the caller set with setFromTo); false when cancelled.
  virtual bool Print(QWidget* parent, QPrinter& printer) = 0;
};

// The service in force (the Qt dialogs unless a test set its own); setting
// null puts the Qt dialogs back. The previous service is returned.
IDialogs& Dialogs();
IDialogs* SetDialogs(IDialogs* dialogs);

TMsgButton MessageBox(QWidget* parent, const TMessage& message);
// A window manager elides a title wider than its window ("LUMEN… yroll+"
// on a box with a short text): the box is made wide enough for its title,
// with room for the title bar's icon and buttons.
void KeepTitleWhole(QMessageBox& box);
// A question captioned "Confirm" with Yes and No, No the default; true on Yes.
bool Confirm(QWidget* parent, const QString& text);
void ShowWarning(QWidget* parent, const QString& text, const QString& caption = QString());
void ShowError(QWidget* parent, const QString& text, const QString& caption = QString());
void ShowInformation(QWidget* parent, const QString& text, const QString& caption = QString());
QString ChooseFile(QWidget* parent, const TFileRequest& request);
bool ChoosePrinter(QWidget* parent, QPrinter& printer);

}  // namespace lumen::ui
