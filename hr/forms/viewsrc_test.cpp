// The source-document viewer on pictures made here: a JPEG whose EXIF
// orientation turns it upright, PNGs (one named .jpg: read by content), a
// file that is not a picture, a missing file and a path of 120 characters;
// paging with the navigator, dragging, both views, and the placement kept
// in the configuration folder (pointed at a scratch folder).
#include "hr/forms/viewsrc.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "engine/base/testsupport.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// A 40x20 picture, its left half red and its right half blue.
QImage TwoColours(int width = 40, int height = 20) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::blue);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width / 2; ++x) image.setPixelColor(x, y, Qt::red);
  return image;
}

// The picture as a JPEG with an EXIF segment saying the camera was turned
// (orientation 6: show it turned a quarter clockwise). The segment: APP1,
// its length, "Exif", a big-endian TIFF header and one directory of one
// entry (tag 0x0112, SHORT, count 1, value 6).
QByteArray TurnedJpeg() {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(95);
  EXPECT_TRUE(writer.write(TwoColours()));
  static const char kExif[] = {
      '\xFF', '\xE1', 0, 34, 'E', 'x', 'i', 'f', 0, 0,        // APP1, length, "Exif"
      'M',    'M',    0, 42, 0,   0,   0,   8,                // TIFF header
      0,      1,                                              // one entry
      '\x01', '\x12', 0, 3,  0,   0,   0,   1,   0, 6, 0, 0,  // orientation 6
      0,      0,      0, 0};                                  // no next directory
  jpeg.insert(2, QByteArray(kExif, sizeof kExif));            // after the start-of-image marker
  return jpeg;
}

bool Reddish(const QColor& c) { return c.red() > 200 && c.blue() < 60; }
bool Bluish(const QColor& c) { return c.blue() > 200 && c.red() < 60; }

class SourceViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The placement goes to a scratch configuration folder.
    OldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Dir.File("config")));
    Turned = Dir.File("turned.jpg");
    std::ofstream(Turned, std::ios::binary) << TurnedJpeg().toStdString();
    Png = Dir.File("scan.PNG");
    ASSERT_TRUE(TwoColours(1200, 900).save(QString::fromStdString(Png), "PNG"));
    PngNamedJpg = Dir.File("named.jpg");
    ASSERT_TRUE(TwoColours().save(QString::fromStdString(PngNamedJpg), "PNG"));
    NotAPicture = Dir.File("notes.jpg");
    std::ofstream(NotAPicture) << "not a picture";
    Missing = Dir.File("gone.png");
    const fs::path deep = fs::path(Dir.File(std::string(50, 'd'))) / std::string(40, 'e');
    fs::create_directories(deep);
    LongPath = (deep / "receipt.png").string();
    ASSERT_TRUE(TwoColours().save(QString::fromStdString(LongPath), "PNG"));
    ASSERT_GE(LongPath.size(), 120u);
  }
  void TearDown() override {
    Driver.reset();
    qputenv("XDG_CONFIG_HOME", OldConfig);
  }

  tolvan::ScratchDir Dir{"viewsrc"};
  QByteArray OldConfig;
  std::string Turned, Png, PngNamedJpg, NotAPicture, Missing, LongPath;
  std::unique_ptr<ui::testing::TDriver> Driver = std::make_unique<ui::testing::TDriver>();
};

TEST_F(SourceViewer, PicturesAreReadByContentTurnedUprightOrToldWhyNot) {
  const QImage turned = ReadSourcePicture(Turned).Image;
  ASSERT_EQ(turned.size(), QSize(20, 40)) << "the EXIF orientation is applied";
  EXPECT_TRUE(Reddish(turned.pixelColor(10, 5))) << "the left half is now on top";
  EXPECT_TRUE(Bluish(turned.pixelColor(10, 35)));
  const struct {
    std::string* Path;
    QSize Size;
    const char* Problem;
  } cases[] = {
      {&Png, QSize(1200, 900), ""},
      {&PngNamedJpg, QSize(40, 20), ""},
      {&NotAPicture, QSize(0, 0), kSourceUnreadableText},
      {&Missing, QSize(0, 0), kSourceMissingText},
  };
  for (const auto& c : cases) {
    const TSourcePicture picture = ReadSourcePicture(*c.Path);
    EXPECT_EQ(picture.Image.size(), c.Size) << *c.Path;
    EXPECT_EQ(picture.Problem, c.Problem) << *c.Path;
  }
}

TEST_F(SourceViewer, PagesDragsTogglesAndKeepsItsPlacement) {
  TfrmViewsrc form;
  form.SetClaim(Turned + "\r\n" + Png + "\r\n" + Missing + "\r\n" + NotAPicture + "\r\n" + LongPath,
                EncodeDate(2024, 3, 13), "CLM-00008", "ALI BIN AHMAD");
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(),
            "Display Src. Docs. For Claims (Date: 13/03/2024, Tran. No.: CLM-00008, Employee: "
            "ALI BIN AHMAD)");
  auto shown = [&form] { return form.staSrcdoc->toolTip().toStdString(); };
  EXPECT_EQ(shown(), Turned);
  EXPECT_EQ(form.Picture().size(), QSize(20, 40));
  EXPECT_FALSE(form.navFirst->isEnabled());
  EXPECT_FALSE(form.navPrior->isEnabled());
  Driver->Screenshot(&form, "a turned photo, upright");

  Driver->Click(form.navNext);
  EXPECT_EQ(shown(), Png);
  // Dragging the picture up and to the left shows more of its right and
  // bottom.
  QScrollBar* h = form.scrBox->horizontalScrollBar();
  QScrollBar* v = form.scrBox->verticalScrollBar();
  ASSERT_GT(h->maximum(), 100);
  ASSERT_GT(v->maximum(), 50);
  QTest::mousePress(form.imgView, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
  QTest::mouseMove(form.imgView, QPoint(200, 250));
  QTest::mouseRelease(form.imgView, Qt::LeftButton, Qt::NoModifier, QPoint(200, 250));
  EXPECT_EQ(h->value(), 100);
  EXPECT_EQ(v->value(), 50);
  Driver->Screenshot(&form, "a large scan at its own size, dragged");
  Driver->Click(form.cmdToggle);
  EXPECT_EQ(form.cmdToggle->text(), "Norm. View");
  const QSize fitted = form.imgView->pixmap().size();
  EXPECT_LE(fitted.width(), form.scrBox->viewport()->width());
  EXPECT_LE(fitted.height(), form.scrBox->viewport()->height());
  EXPECT_NEAR(fitted.width() * 3 / 4, fitted.height(), 1) << "proportions kept";
  Driver->Screenshot(&form, "the scan fitted to the window");
  Driver->Click(form.cmdToggle);
  EXPECT_EQ(form.cmdToggle->text(), "Full View");
  EXPECT_EQ(form.imgView->pixmap().size(), QSize(1200, 900));

  Driver->Click(form.navNext);
  EXPECT_EQ(shown(), Missing);
  EXPECT_EQ(form.imgView->text(), kSourceMissingText);
  EXPECT_TRUE(form.Picture().isNull());
  Driver->Screenshot(&form, "a file that is gone");
  Driver->Click(form.navNext);
  EXPECT_EQ(form.imgView->text(), kSourceUnreadableText);
  Driver->Click(form.navLast);
  EXPECT_EQ(shown(), LongPath);
  EXPECT_EQ(form.staSrcdoc->text().remove(QChar(0x200B)).toStdString(), LongPath)
      << "the long path is shown whole";
  EXPECT_FALSE(form.navNext->isEnabled());
  EXPECT_FALSE(form.navLast->isEnabled());
  Driver->Screenshot(&form, "a path of 120 characters");
  Driver->Click(form.navPrior);
  EXPECT_EQ(shown(), NotAPicture);
  Driver->Click(form.navFirst);
  EXPECT_EQ(shown(), Turned);

  form.resize(800, 620);
  Driver->Click(form.cmdCancel);
  EXPECT_TRUE(fs::exists(Dir.File("config/lumen-payroll/viewsrc.ini")));
  TfrmViewsrc again;
  again.SetClaim(Png, EncodeDate(2024, 3, 13), "CLM-00008", "ALI BIN AHMAD");
  Driver->Show(again);
  EXPECT_EQ(again.size(), QSize(800, 620));
  Driver->Click(again.cmdCancel);
}

}  // namespace
}  // namespace lumen
