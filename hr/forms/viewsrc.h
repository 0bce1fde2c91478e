// The source-document pictures of one claim: the JPG and PNG files whose
// paths the claim keeps, one a line, paged with first/prior/next/last; the
// picture dragged with the mouse, at its own size or fitted to the window.
// Pictures are read by their content (a PNG named .jpg still shows) with the
// camera's EXIF orientation applied. A file that is gone or cannot be read
// shows its path and why. The window's placement is kept in
// ~/.config/lumen-payroll/viewsrc.ini (group "frmViewsrc"). Changes no data.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QScrollArea>
#include <QString>
#include <QToolButton>
#include <memory>
#include <string>

#include "core/datehelpers.h"
#include "hr/srcdoclist.h"
#include "ui/button.h"
#include "ui/forms.h"

namespace lumen {

// A picture as read from a file: the image, or (null image) why it cannot
// be shown: kSourceMissingText or kSourceUnreadableText.
struct TSourcePicture {
  QImage Image;
  QString Problem;
};
TSourcePicture ReadSourcePicture(const std::string& path);

class TfrmViewsrc : public ui::TForm {
  Q_OBJECT

 public:
  explicit TfrmViewsrc(QWidget* parent = nullptr);
  ~TfrmViewsrc() override;

  // The claim whose documents are shown: its srcdoc text and, for the
  // caption, its date, transaction number and employee name.
  void SetClaim(const std::string& srcdoc, TDateTime date, const std::string& tranno,
                const std::string& employeeName);

  // The file of the placement (tests point it elsewhere through
  // XDG_CONFIG_HOME).
  static QString PlacementPath();

  QLabel* lblSrcdoc = new QLabel("Src. Doc. File Name:", this);
  QLabel* staSrcdoc = new QLabel(this);
  QWidget* dbNav = new QWidget(this);
  QToolButton* navFirst = new QToolButton(dbNav);
  QToolButton* navPrior = new QToolButton(dbNav);
  QToolButton* navNext = new QToolButton(dbNav);
  QToolButton* navLast = new QToolButton(dbNav);
  QScrollArea* scrBox = new QScrollArea(this);
  QLabel* imgView = new QLabel;
  ui::TButton* cmdToggle = new ui::TButton("Full View", this);
  ui::TButton* cmdCancel = new ui::TButton("Close", this);

  const TSourceDocList& Documents() const { return *List_; }
  // The picture shown at its own size (null when the file is not shown).
  const QImage& Picture() const { return Picture_; }
  bool FullView() const { return FullView_; }

 protected:
  void FormShow() override;
  void FormClose() override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowCurrent();
  void ShowPicture();
  void cmdToggleClick();
  void Navigate(bool moved);

  std::unique_ptr<TSourceDocList> List_;
  QImage Picture_;
  bool FullView_ = false;
  QPoint DragFrom_{-1, -1};  // screen position of a drag under way
};

}  // namespace lumen
