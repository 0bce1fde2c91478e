/*
 * Checks the path helpers on literal names, first with '/' and then with backslashes or a mix of
 * both. No file needs to exist, since the helpers work on the text alone.
 */
#include "engine/base/pathutils.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

TEST(PathUtils, Extensions) {
  struct Case {
    const char* name;
    const char* ext;
    const char* stripped;
  } cases[] = {
      {"empdata.dat", ".DAT", "empdata"},     {"empdata.dat", "", "empdata"},
      {"empdata.dat", ".idx", "empdata.dat"}, {"data.v2/empdata", "", "data.v2/empdata"},
      {"/a.b/c.idx", ".idx", "/a.b/c"},       {"noext", "", "noext"},
  };
  // The rows cover an extension matched in another case, any extension, one that differs, and a
  // dot that belongs to a folder.
  for (const auto& c : cases) EXPECT_EQ(StripFileExt(c.name, c.ext), c.stripped) << c.name;
  EXPECT_EQ(ChangeOrAddFileExt(" paye.DAT ", ".dat", ".bak"), "paye.bak");
  // ".txt" is not the extension to replace, so the new one is added after it.
  EXPECT_EQ(ChangeOrAddFileExt("paye.txt", ".dat", ".bak"), "paye.txt.bak");
  EXPECT_EQ(ExtractBareFileName("/srv/db/empdata.dat", ".dat"), "empdata");
}

TEST(PathUtils, SeparatorsAndNames) {
  EXPECT_EQ(AddTrailingBackslash(" /srv/db "), "/srv/db/");
  EXPECT_EQ(AddTrailingBackslash(""), "");
  EXPECT_EQ(AddTrailingBackslash("/srv/"), "/srv/");
  // One separator goes and the other stays, whereas TrimBackslashes below removes whole runs.
  EXPECT_EQ(RemoveTrailingBackslash("/srv//"), "/srv/");
  EXPECT_EQ(RemoveLeadingBackslash("//srv"), "/srv");
  EXPECT_EQ(TrimBackslashes("//srv/db//"), "srv/db");
  EXPECT_EQ(TrimLeadingBackslashes("///"), "");
  EXPECT_TRUE(IsMemoryDatabase("/memory/"));
  EXPECT_TRUE(IsMemoryDatabase("MEMORY"));
  EXPECT_FALSE(IsMemoryDatabase("memory2"));
  EXPECT_TRUE(IsPathName("/srv/db"));
  EXPECT_TRUE(IsPathName("c:"));
  EXPECT_FALSE(IsPathName("Payroll"));
  EXPECT_EQ(SlashesToBackslashes("a/b"), "a\\b");
}

// Names written in Windows form, as SQL texts and clients still send them,
// are taken apart the same way; what the helpers add is always '/'.
TEST(PathUtils, BackslashFormsAreTakenApart) {
  EXPECT_TRUE(IsMemoryDatabase("\\memory\\"));
  EXPECT_TRUE(IsMemoryDatabase("\\Memory/"));
  EXPECT_EQ(ExtractBareFileName("c:\\dir\\tbl.dat", ".dat"), "tbl");
  // The last separator of either kind decides where the file name starts.
  EXPECT_EQ(ExtractBareFileName("c:\\dir/sub\\tbl.dat", ""), "tbl");
  EXPECT_EQ(StripFileExt("data.v2\\empdata", ""), "data.v2\\empdata");
  // The closing backslash already counts as a separator, so no '/' follows it.
  EXPECT_EQ(AddTrailingBackslash("c:\\dir\\"), "c:\\dir\\");
  EXPECT_EQ(AddTrailingBackslash("dir"), "dir/");
  EXPECT_EQ(RemoveTrailingBackslash("c:\\dir\\"), "c:\\dir");
  EXPECT_EQ(RemoveLeadingBackslash("\\dir"), "dir");
  // Mixed runs go from both ends, while the inner backslash is neither removed nor converted.
  EXPECT_EQ(TrimBackslashes("\\/srv\\db/\\"), "srv\\db");
  EXPECT_TRUE(IsPathName("\\srv\\db"));
}

}  // namespace
}  // namespace tolvan
