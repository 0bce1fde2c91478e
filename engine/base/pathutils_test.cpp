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
  for (const auto& c : cases) EXPECT_EQ(StripFileExt(c.name, c.ext), c.stripped) << c.name;
  EXPECT_EQ(ChangeOrAddFileExt(" paye.DAT ", ".dat", ".bak"), "paye.bak");
  EXPECT_EQ(ChangeOrAddFileExt("paye.txt", ".dat", ".bak"), "paye.txt.bak");
  EXPECT_EQ(ExtractBareFileName("/srv/db/empdata.dat", ".dat"), "empdata");
}

TEST(PathUtils, SeparatorsAndNames) {
  EXPECT_EQ(AddTrailingBackslash(" /srv/db "), "/srv/db/");
  EXPECT_EQ(AddTrailingBackslash(""), "");
  EXPECT_EQ(AddTrailingBackslash("/srv/"), "/srv/");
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

}  // namespace
}  // namespace tolvan
