// Server information requests over a socket: the databases a user may read,
// its own rights entry, and its own password only.
#include <gtest/gtest.h>

#include "engine/base/errorcodes.h"
#include "server/testing/datakit.h"

namespace tolvan {
namespace {

using ServerInfoTest = DataServerTest;

TEST_F(ServerInfoTest, AUserSeesTheDatabasesItMayReadAndItsOwnEntry) {
  bool failed = false;
  Server->Config().AddDatabase("Hidden", "", Dir.File("data"), failed);
  auto c = Login();
  auto names = c->Call(REQUEST_GETDBNAMES);
  ASSERT_EQ(names.Code, 0);
  ASSERT_EQ(names.U32(0), 1u);
  EXPECT_EQ(names.Text(1), "Data");
  auto entry = c->Call(REQUEST_GETDBUSER, [](TFrameWriter& w) {
    w.WriteText("Data");
    w.WriteText("BOB");
  });
  ASSERT_EQ(entry.Code, 0);
  EXPECT_EQ(entry.U32(0), kAll);
  struct TCase {
    const char* Database;
    const char* User;
    uint16_t Code;
  };
  for (const TCase& k :
       {TCase{"Data", "alice", TOLVAN_REMOTENODBUSER}, TCase{"Nowhere", "bob", TOLVAN_REMOTENODB},
        TCase{"Hidden", "bob", TOLVAN_REMOTENODBUSER}}) {
    SCOPED_TRACE(k.Database);
    EXPECT_EQ(c->Call(REQUEST_GETDBUSER,
                      [&](TFrameWriter& w) {
                        w.WriteText(k.Database);
                        w.WriteText(k.User);
                      })
                  .Code,
              k.Code);
  }
}

TEST_F(ServerInfoTest, AUserChangesOnlyItsOwnPassword) {
  AddUserWithRights("alice", 1);
  auto c = Login();
  auto setPassword = [&](const char* user) {
    return c->Call(840, [&](TFrameWriter& w) {
      w.WriteText(user);
      w.WriteText("NewSecret9");
    });
  };
  EXPECT_EQ(setPassword("alice").Code, TOLVAN_REMOTENOUSER);
  EXPECT_TRUE(Server->Config().CheckLogin("alice", kPassword));
  EXPECT_EQ(setPassword("bob").Code, 0);
  EXPECT_TRUE(Server->Config().CheckLogin("bob", "NewSecret9"));
}

}  // namespace
}  // namespace tolvan
