/*
 * Pages through a claim's pictures and draws the current one. The buttons move List_, and Navigate
 * calls ShowCurrent only if the position changed. ShowCurrent reads the file into Picture_, or
 * puts the problem's text in the label, and then calls ShowPicture. ShowPicture draws from
 * Picture_ alone, so changing the view or the window's size does not read the file again.
 */
#include "hr/forms/viewsrc.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "ui/entermoveson.h"
#include "ui/text.h"

namespace lumen {

namespace {

// The path shown whole: a line may break after any folder separator.
QString BreakablePath(const std::string& path) {
  QString text = ui::ToQt(path);
  // The zero-width space after each slash lets the label wrap there. This text is for display
  // only; the tooltip has the unchanged path.
  text.replace('/', QStringLiteral("/\u200B"));
  return text;
}

}  // namespace

TSourcePicture ReadSourcePicture(const std::string& path) {
  TSourcePicture picture;
  std::error_code error;
  // With an error code the check does not throw: a path that cannot be examined counts as missing,
  // and so does a folder.
  if (!std::filesystem::is_regular_file(path, error)) {
    picture.Problem = kSourceMissingText;
    return picture;
  }
  QImageReader reader(QFile::decodeName(path.c_str()));  // the file name's own bytes
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);  // the camera's EXIF orientation
  // A failed read gives a null image. The orientation is already applied here, so a 40x20 photo
  // turned a quarter comes out as 20x40.
  picture.Image = reader.read();
  if (picture.Image.isNull()) picture.Problem = kSourceUnreadableText;
  return picture;
}

// The empty list lets ShowCurrent and the buttons use List_ without a null check before SetClaim
// is called.
TfrmViewsrc::TfrmViewsrc(QWidget* parent)
    : ui::TForm(parent), List_(std::make_unique<TSourceDocList>("")) {
  setWindowTitle("Display Src. Docs. For Claims");
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
  setSizeGripEnabled(true);
  const struct {
    QToolButton* Button;
    const char* Glyph;
    const char* Hint;
  } buttons[] = {{navFirst, "|<", "First"},
                 {navPrior, "<", "Prior"},
                 {navNext, ">", "Next"},
                 {navLast, ">|", "Last"}};
  auto* navigator = new QHBoxLayout(dbNav);
  navigator->setContentsMargins(0, 0, 0, 0);
  navigator->setSpacing(0);
  for (const auto& b : buttons) {
    b.Button->setText(b.Glyph);
    b.Button->setToolTip(b.Hint);
    b.Button->setMinimumWidth(32);
    navigator->addWidget(b.Button);
  }
  // The lambdas reach List_ through the form at each click, so they still work after SetClaim has
  // replaced the list.
  connect(navFirst, &QToolButton::clicked, this, [this] { Navigate(List_->First()); });
  connect(navPrior, &QToolButton::clicked, this, [this] { Navigate(List_->Prior()); });
  connect(navNext, &QToolButton::clicked, this, [this] { Navigate(List_->Next()); });
  connect(navLast, &QToolButton::clicked, this, [this] { Navigate(List_->Last()); });

  staSrcdoc->setWordWrap(true);
  staSrcdoc->setTextInteractionFlags(Qt::TextSelectableByMouse);
  staSrcdoc->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  imgView->setAlignment(Qt::AlignCenter);
  imgView->setCursor(Qt::OpenHandCursor);
  // The label is a plain QLabel, so its mouse events are caught here for dragging.
  imgView->installEventFilter(this);
  // The scroll area takes ownership of the label, which was created without a parent.
  scrBox->setWidget(imgView);
  scrBox->setAlignment(Qt::AlignCenter);
  scrBox->setMinimumSize(480, 320);

  auto* name = new QHBoxLayout;
  name->addWidget(lblSrcdoc, 0, Qt::AlignTop);
  name->addWidget(staSrcdoc, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(dbNav);
  bottom->addStretch();
  bottom->addWidget(cmdToggle);
  bottom->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scrBox, 1);
  layout->addLayout(name);
  layout->addLayout(bottom);
  ui::TEnterMovesOn::Install(this);
  connect(cmdToggle, &QPushButton::clicked, this, [this] { cmdToggleClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
  resize(720, 540);
}

TfrmViewsrc::~TfrmViewsrc() = default;

QString TfrmViewsrc::PlacementPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/lumen-payroll/viewsrc.ini";
}

void TfrmViewsrc::SetClaim(const std::string& srcdoc, TDateTime date, const std::string& tranno,
                           const std::string& employeeName) {
  List_ = std::make_unique<TSourceDocList>(srcdoc);
  setWindowTitle(ui::ToQt(SourceViewerCaption(date, tranno, employeeName)));
  // A hidden form is left alone, because FormShow draws the current document when it opens.
  if (isVisible()) ShowCurrent();
}

void TfrmViewsrc::FormShow() {
  QSettings placement(PlacementPath(), QSettings::IniFormat);
  placement.beginGroup("frmViewsrc");
  const QByteArray geometry = placement.value("Geometry").toByteArray();
  placement.endGroup();
  // Without a stored placement the form keeps the 720x540 from the constructor.
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  // Comes after the geometry is restored, so that a fitted picture is scaled for the restored
  // window.
  ShowCurrent();
}

void TfrmViewsrc::FormClose() {
  QSettings placement(PlacementPath(), QSettings::IniFormat);
  placement.beginGroup("frmViewsrc");
  // The group and key must match those read in FormShow. QSettings writes the file at the latest
  // when it is destroyed.
  placement.setValue("Geometry", saveGeometry());
  placement.endGroup();
}

void TfrmViewsrc::Navigate(bool moved) {
  if (moved) ShowCurrent();
}

void TfrmViewsrc::ShowCurrent() {
  const size_t count = List_->Count(), position = List_->Position();
  navFirst->setEnabled(position > 0);
  navPrior->setEnabled(position > 0);
  // Written as position + 1 because the values are unsigned: count - 1 would wrap to a huge number
  // for an empty list. At the last of five, 4 + 1 < 5 is false and both buttons go off.
  navNext->setEnabled(position + 1 < count);
  navLast->setEnabled(position + 1 < count);
  const std::string path = List_->Current();
  staSrcdoc->setText(BreakablePath(path));
  staSrcdoc->setToolTip(ui::ToQt(path));
  // Cleared first, so an empty list does not leave the previous picture to be drawn.
  Picture_ = QImage();
  if (count == 0) {
    imgView->setText(QString());
  } else {
    TSourcePicture picture = ReadSourcePicture(path);
    Picture_ = std::move(picture.Image);
    // Must come before ShowPicture, since setting a text drops the label's pixmap. For a readable
    // file the text is empty.
    imgView->setText(picture.Problem);
  }
  ShowPicture();
}

// Draws the picture at its own size (scroll bars when larger than the box)
// or scaled into the box, proportions kept, centred.
void TfrmViewsrc::ShowPicture() {
  cmdToggle->setText(FullView_ ? "Norm. View" : "Full View");
  // A resizable widget fills the box, so the message is not confined to the size of the last
  // picture.
  if (Picture_.isNull()) {
    // The label shows why (its text replaced any picture).
    scrBox->setWidgetResizable(true);
    return;
  }
  if (FullView_) {
    scrBox->setWidgetResizable(true);
    // The room is 4 pixels short of the viewport each way. With a room of 600x400, a 1200x900 scan
    // becomes 533x400, and a 40x20 picture is enlarged to 600x300.
    const QSize room = scrBox->viewport()->size() - QSize(4, 4);
    imgView->setPixmap(
        QPixmap::fromImage(Picture_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  } else {
    scrBox->setWidgetResizable(false);
    imgView->setPixmap(QPixmap::fromImage(Picture_));
    // The scroll area no longer sizes the label, so it must be given the picture's size for the
    // scroll bars to cover all of it.
    imgView->resize(Picture_.size());
  }
}

void TfrmViewsrc::cmdToggleClick() {
  // The choice stays when paging, so the next picture is drawn in the same view.
  FullView_ = !FullView_;
  ShowPicture();
}

void TfrmViewsrc::resizeEvent(QResizeEvent* event) {
  ui::TForm::resizeEvent(event);
  // Only the fitted view depends on the window's size.
  if (FullView_) ShowPicture();
}

bool TfrmViewsrc::eventFilter(QObject* watched, QEvent* event) {
  if (watched == imgView) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        // Screen coordinates are used because the label itself moves as the box scrolls, which
        // would shift positions measured within it.
        DragFrom_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        break;
      case QEvent::MouseButtonRelease: DragFrom_ = QPoint(-1, -1); break;
      case QEvent::MouseMove: {
        // The picture moves with the pointer.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if ((mouse->buttons() & Qt::LeftButton) && DragFrom_ != QPoint(-1, -1)) {
          const QPoint at = mouse->globalPosition().toPoint();
          QScrollBar* v = scrBox->verticalScrollBar();
          QScrollBar* h = scrBox->horizontalScrollBar();
          // A move from (300, 300) to (200, 250) adds 100 to the horizontal bar and 50 to the
          // vertical one; the bars clamp at their ends.
          v->setValue(v->value() + DragFrom_.y() - at.y());
          h->setValue(h->value() + DragFrom_.x() - at.x());
          // The next move is measured from here, so each one adds only its own step.
          DragFrom_ = at;
        }
        break;
      }
      default: break;
    }
  }
  // The events are only observed; the base class decides whether they go on to the label.
  return ui::TForm::eventFilter(watched, event);
}

}  // namespace lumen
