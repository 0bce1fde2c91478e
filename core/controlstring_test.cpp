/*
 * Checks that control strings survive building and reading, that values which could not be read
 * back are refused with a reason, and that passwords are masked when shown. The marker tests work
 * in scratch folders and go through wrong, damaged and right marker files in turn, each step
 * replacing or renaming the file of the one before. Enciphered texts are compared after
 * deciphering, since their salt is random.
 */
#include "core/controlstring.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/ctrlcipher.h"
#include "core/globals.h"
#include "engine/base/testsupport.h"

namespace lumen {
namespace {

// The fields are filled by position, in the order TControlSettings declares them. The password
// holds ", " on purpose: outside brackets the reader would stop at that comma. The last field, the
// traffic password, is empty.
TControlSettings Remote() {
  return {"R", "My Data", "MyCtrl", "10.1.2.3", "admin", "s3cret, x", ""};
}

TEST(ControlStringTest, PlainTextRoundTripsThroughTheReader) {
  std::string error;
  const std::string plain = BuildControlPlainText(Remote(), error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(plain,
            "sessiontype=[R], remotedb=[My Data], remotedbctrl=[MyCtrl], remoteip=[10.1.2.3], "
            "remoteuser=[admin], remotepass=[s3cret, x]");
  const TControlSettings back = ParseControlPlainText(plain);
  EXPECT_EQ(back.sessiontype, "R");
  EXPECT_EQ(back.remotedb, "My Data");
  EXPECT_EQ(back.remotedbctrl, "MyCtrl");
  EXPECT_EQ(back.remoteip, "10.1.2.3");
  EXPECT_EQ(back.remoteuser, "admin");
  EXPECT_EQ(back.remotepass, "s3cret, x");

  const std::string text = BuildControlString(Remote(), "quilty", error);
  EXPECT_EQ(error, "");
  // The plain text has 123 bytes: padded to 128, with 32 for salt and check, that makes 160 bytes
  // or 216 characters.
  EXPECT_LE(text.size(), kControlStringMaxLength);
  EXPECT_EQ(DecryptWithPassPhrase(text, "quilty"), plain);
}

// One refused setting: `name` becomes part of the test's name, so it must be unique and free of
// blanks, and `errorPart` must occur in the message.
struct TRefusal {
  const char* name;
  TControlSettings settings;
  const char* errorPart;
};

class ControlStringRefusalTest : public ::testing::TestWithParam<TRefusal> {};

TEST_P(ControlStringRefusalTest, IsRefusedWithReason) {
  std::string error;
  EXPECT_EQ(BuildControlString(GetParam().settings, "quilty", error), "");
  EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
}

// In TooLong each value is acceptable by itself; the sum is not. Its plain text of 238 bytes is
// padded to 240, grows to 272 with salt and check, and would need 364 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlStringRefusalTest,
    ::testing::Values(
        TRefusal{"ClosingBracket", {"R", "a]b", "", "", "", "", ""}, "remotedb="},
        TRefusal{"OpeningBracket", {"R", "", "", "", "", "[x", ""}, "remotepass="},
        TRefusal{"KeyInValue", {"R", "remoteuser=x", "", "", "", "", ""}, "key remoteuser="},
        TRefusal{"RemoteIpKeyWithoutBlank", {"R", "", "", "", "a", "remoteip=1", ""}, "remoteip="},
        TRefusal{"TooLong", {"R", std::string(150, 'd'), "", "", "", "", ""}, "at most 300"}),
    [](const ::testing::TestParamInfo<TRefusal>& info) { return info.param.name; });

// The traffic password follows the six items only when set, and is read
// back from there.
TEST(ControlStringTest, TheTrafficPasswordFollowsWhenSet) {
  TControlSettings settings = Remote();
  settings.trafficpass = "wire pw";
  std::string error;
  const std::string plain = BuildControlPlainText(settings, error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(plain,
            "sessiontype=[R], remotedb=[My Data], remotedbctrl=[MyCtrl], remoteip=[10.1.2.3], "
            "remoteuser=[admin], remotepass=[s3cret, x], trafficpass=[wire pw]");
  EXPECT_EQ(ParseControlPlainText(plain).trafficpass, "wire pw");
  EXPECT_EQ(ParseControlPlainText(plain).remotepass, "s3cret, x");
  // With no traffic password the item is left out altogether, and the reader answers with an empty
  // text for the missing key.
  EXPECT_EQ(ParseControlPlainText(BuildControlPlainText(Remote(), error)).trafficpass, "");
  // One "*" stands for each character: nine for "s3cret, x", seven for "wire pw".
  EXPECT_EQ(ShowControlSettings(settings),
            "sessiontype=R\nremotedb=My Data\nremotedbctrl=MyCtrl\nremoteip=10.1.2.3\n"
            "remoteuser=admin\nremotepass=*********\ntrafficpass=*******\n");
  for (const char* value : {"trafficpass=x", "a]", "remotedb=y"}) {
    settings.trafficpass = value;
    EXPECT_EQ(BuildControlPlainText(settings, error), "") << value;
    EXPECT_NE(error.find("trafficpass="), std::string::npos) << error;
  }
  // The key of the traffic password is refused inside the other values even when no traffic
  // password is set.
  settings.trafficpass = "";
  settings.remoteuser = "trafficpass=z";
  EXPECT_EQ(BuildControlPlainText(settings, error), "");
  EXPECT_NE(error.find("key trafficpass="), std::string::npos) << error;
}

TEST(ControlStringTest, ShowMasksThePassword) {
  EXPECT_EQ(ShowControlSettings(Remote()),
            "sessiontype=R\nremotedb=My Data\nremotedbctrl=MyCtrl\nremoteip=10.1.2.3\n"
            "remoteuser=admin\nremotepass=*********\n");
}

TEST(MainOfficeMarkerTest, OnlyTheRightTextMarksTheMainOffice) {
  tolvan::ScratchDir dir;
  const std::string folder = dir.Path().string();
  EXPECT_FALSE(IsMainOfficeIn(folder, "lumen-marker-k", "LUMEN-MAINOFFC")) << "no file";

  {
    // The inner block closes the stream, so that the text is in the file before IsMainOfficeIn
    // reads it.
    std::ofstream out(dir.File("ismain.ini"), std::ios::binary);
    // Enciphered with the right phrase, this line passes the check and deciphers; only the
    // comparison with the marker text, differing in its last letter, can refuse it.
    out << EncryptWithPassPhrase("LUMEN-MAINOFFX", "lumen-marker-k") << "\r\n";
  }
  EXPECT_FALSE(IsMainOfficeIn(folder, "lumen-marker-k", "LUMEN-MAINOFFC")) << "wrong text";

  {
    std::ofstream out(dir.File("ismain.ini"), std::ios::binary);
    // These 12 characters pass the length test of Base64Decode, a multiple of four, and fail at
    // the first blank.
    out << "not a marker\r\n";
  }
  EXPECT_FALSE(IsMainOfficeIn(folder, "lumen-marker-k", "LUMEN-MAINOFFC")) << "damaged";

  WriteMainOfficeMarker(folder, "lumen-marker-k", "LUMEN-MAINOFFC");
  EXPECT_TRUE(IsMainOfficeIn(folder, "lumen-marker-k", "LUMEN-MAINOFFC"));
  EXPECT_FALSE(IsMainOfficeIn(folder, "another-phrase", "LUMEN-MAINOFFC")) << "wrong phrase";

  // Written on another system in capitals, the marker still counts.
  std::filesystem::rename(dir.File("ismain.ini"), dir.File("ISMAIN.INI"));
  EXPECT_TRUE(IsMainOfficeIn(folder, "lumen-marker-k", "LUMEN-MAINOFFC"));
}

TEST(MainOfficeMarkerTest, ReadsTheGlobalsProgramFolder) {
  tolvan::ScratchDir dir;
  TGlobals& g = Globals();
  // The globals are shared by the whole test program, so the folder is put back at the end. The
  // EXPECT checks do not leave the test when they fail, so that line is still reached.
  const std::string saved = g.gProgramFolder;
  g.gProgramFolder = dir.Path().string();
  EXPECT_FALSE(IsMainOffice());
  WriteMainOfficeMarker(g.gProgramFolder, g.gMarkerPassPhrase, g.gMarkerText);
  EXPECT_TRUE(IsMainOffice());
  g.gProgramFolder = saved;
}

}  // namespace
}  // namespace lumen
