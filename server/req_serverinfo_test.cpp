// Server information requests over a socket: the databases a user may read,
// its own rights entry, and its own password only.
#include <gtest/gtest.h>

#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/fielddesc.h"
#include "engine/tables/tabletestkit.h"
#include "server/testing/datakit.h"

namespace tolvan {
namespace {

using ServerInfoTest = DataServerTest;

// Login() signs in as bob, who has an entry in Data. The request for the database names must
// therefore answer one name although the server knows two databases.
TEST_F(ServerInfoTest, AUserSeesTheDatabasesItMayReadAndItsOwnEntry) {
  bool failed = false;
  // Hidden is added with no user entry at all and shares the folder of Data, so the user entry
  // alone can decide what bob sees.
  Server->Config().AddDatabase("Hidden", "", Dir.File("data"), failed);
  auto c = Login();
  auto names = c->Call(REQUEST_GETDBNAMES);
  ASSERT_EQ(names.Code, 0);
  ASSERT_EQ(names.U32(0), 1u);
  EXPECT_EQ(names.Text(1), "Data");
  // The user name is sent in capitals while the login is bob, so this also pins that names match
  // without regard to case.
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
  // Three refusals with two codes: an entry of another user and a database without an entry for
  // bob both answer TOLVAN_REMOTENODBUSER, while an unknown database answers TOLVAN_REMOTENODB.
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
  // Alice must exist, or the refusal below would prove nothing: it uses the code for an unknown
  // user.
  AddUserWithRights("alice", 1);
  auto c = Login();
  auto setPassword = [&](const char* user) {
    return c->Call(840, [&](TFrameWriter& w) {
      w.WriteText(user);
      w.WriteText("NewSecret9");
    });
  };
  EXPECT_EQ(setPassword("alice").Code, TOLVAN_REMOTENOUSER);
  // The refused request must leave the old password working, so the code alone is not enough.
  EXPECT_TRUE(Server->Config().CheckLogin("alice", kPassword));
  EXPECT_EQ(setPassword("bob").Code, 0);
  EXPECT_TRUE(Server->Config().CheckLogin("bob", "NewSecret9"));
}

TEST_F(ServerInfoTest, AProcedureRunsInTheServerWithTheClientsParameters) {
  Server->Config().AddProcedure("Double", "");
  Server->Config().AddProcedure("Secret", "");
  // Double is granted to bob, Secret is registered without a grant, and Nothing is not registered.
  // The last two must answer the same code.
  Server->Config().AddProcedureUser("Double", "bob", 1);
  // Procedures run only in an engine of the server type.
  Engine.ChangeSettings([](TEngineSettings& s) { s.EngineType = etServer; });
  Engine.SetServerProcedureHandler([](TDataSessionBase&, const std::string& name,
                                      const std::vector<TEngineParam>& input,
                                      std::vector<TEngineParam>& output) {
    if (name != "Double") return;
    // Each parameter is taken by value, so doubling it in place leaves the const input list as it
    // was.
    for (TEngineParam p : input) {
      if (!p.IsNull && p.Value.size() == 4) PutLE32(p.Value.data(), 2 * GetLE32(p.Value.data()));
      output.push_back(p);
    }
  });
  auto c = Login();
  auto call = [&](const char* name, uint16_t count, int32_t value) {
    return c->Call(REQUEST_PROCEDURE, [&](TFrameWriter& w) {
      w.WriteText(name);
      w.WriteU16(count);
      TFieldDescriptor desc = MakeField(1, "n", fldINTEGER);
      desc.PhysicalSize = 4;
      std::vector<uint8_t> bytes(FieldDescriptorSize);
      EncodeFieldDescriptor(desc, bytes.data());
      // A count other than 1 sends no descriptor and no value. With 65535 the server has to refuse
      // on the count or on the absent items.
      if (count == 1) {
        w.WriteItem(bytes.data(), bytes.size());
        // The value item is a leading 1 for a value that is not null, then four little-endian
        // bytes, five in all.
        uint8_t item[5] = {1};
        PutLE32(item + 1, static_cast<uint32_t>(value));
        w.WriteItem(item, sizeof item);
      }
    });
  };
  auto doubled = call("Double", 1, 21);
  ASSERT_EQ(doubled.Code, 0) << doubled.Text(5);
  ASSERT_EQ(doubled.U16(0), 1);
  ASSERT_EQ(doubled.Items[2].size(), 5u);
  // Item 2 is the returned value; its number starts after the leading byte, and 2 * 21 gives 42.
  EXPECT_EQ(GetLE32(doubled.Items[2].data() + 1), 42u);
  EXPECT_EQ(call("Secret", 1, 1).Code, TOLVAN_REMOTENOPROC);
  EXPECT_EQ(call("Nothing", 1, 1).Code, TOLVAN_REMOTENOPROC);
  EXPECT_EQ(call("Double", 65535, 1).Code, TOLVAN_UNCOMPRESS);
  Engine.SetServerProcedureHandler(nullptr);
}

}  // namespace
}  // namespace tolvan
