// The viewer's list of source documents: paging over the lines, long paths
// kept whole, a missing file told apart, and the caption.
#include "hr/srcdoclist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace lumen {
namespace {

TEST(SourceDocList, PagesThroughTheLinesInOrder) {
  TSourceDocList list("/d/a.jpg\r\n/d/b.PNG\r\n/d/c.png\r\n");
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Current(), "/d/a.jpg");
  // The list opens on its first line, so there is nothing before it; a refused move leaves the
  // position as it was.
  EXPECT_FALSE(list.Prior());
  EXPECT_TRUE(list.Next());
  EXPECT_TRUE(list.Next());
  EXPECT_EQ(list.Current(), "/d/c.png");
  EXPECT_FALSE(list.Next());
  EXPECT_TRUE(list.First());
  EXPECT_EQ(list.Position(), 0u);
  EXPECT_TRUE(list.Last());
  EXPECT_EQ(list.Current(), "/d/c.png");
  EXPECT_FALSE(list.Last());
  EXPECT_TRUE(list.Prior());
  EXPECT_EQ(list.Current(), "/d/b.PNG");

  TSourceDocList empty("");
  EXPECT_EQ(empty.Count(), 0u);
  EXPECT_EQ(empty.Current(), "");
  EXPECT_FALSE(empty.CurrentExists());
  // Elements of a braced list are evaluated left to right, and no move may succeed on an empty
  // list.
  for (bool moved : {empty.First(), empty.Prior(), empty.Next(), empty.Last()}) EXPECT_FALSE(moved);
}

TEST(SourceDocList, LongPathsStayWholeAndMissingFilesAreTold) {
  // The process number keeps concurrent runs out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("srcdoclist." + std::to_string(::getpid()));
  // The two names and receipt.jpg with their separators make 114 characters, and the name of dir
  // lifts the path past the 120 checked below.
  const std::filesystem::path deep = dir / std::string(60, 'd') / std::string(40, 'e');
  std::filesystem::create_directories(deep);
  const std::string picture = (deep / "receipt.jpg").string();
  // The temporary stream closes at the end of this statement, so the file is written before the
  // list looks for it.
  std::ofstream(picture) << "x";
  ASSERT_GE(picture.size(), 120u);
  TSourceDocList list(picture + "\n" + (dir / "gone.png").string());
  EXPECT_EQ(list.Current(), picture);
  EXPECT_TRUE(list.CurrentExists());
  list.Next();
  EXPECT_FALSE(list.CurrentExists());
  std::filesystem::remove_all(dir);
}

TEST(SourceDocList, CaptionNamesTheClaim) {
  EXPECT_EQ(SourceViewerCaption(EncodeDate(2024, 3, 13), "CLM-00008", "ALI BIN AHMAD"),
            "Display Src. Docs. For Claims (Date: 13/03/2024, Tran. No.: CLM-00008, Employee: "
            "ALI BIN AHMAD)");
}

}  // namespace
}  // namespace lumen
