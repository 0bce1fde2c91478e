// The administration requests over a real admin connection: every refusal
// with its code and context, the items each request reads and writes, and
// what the changes do to the configuration and the main port's sessions.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <thread>

#include "engine/base/os.h"
#include "server/admin_fixture.h"

namespace tolvan {
namespace {

using TFill = std::function<void(TFrameWriter&)>;

// Writes each string as one text item, in the order given. The list is captured by value, since
// the table of refusal cases keeps its fillers long after this call has returned.
TFill Texts(std::vector<std::string> texts) {
  return [texts](TFrameWriter& w) {
    for (const auto& t : texts) w.WriteText(t);
  };
}

// The names go first and the rights follow as one 32-bit item: {"Pay", "BOB"} with 1 makes three
// items.
TFill TextsAndRights(std::vector<std::string> texts, uint32_t rights) {
  return [texts, rights](TFrameWriter& w) {
    for (const auto& t : texts) w.WriteText(t);
    w.WriteU32(rights);
  };
}

// Five items in the order the user requests read them: name, password, description, a one-byte
// administrator flag and the 16-bit connection limit, here 5. UsersRoundTrip expects these same
// values back.
TFill User(const std::string& name, bool admin = false) {
  return [name, admin](TFrameWriter& w) {
    w.WriteText(name);
    w.WriteText("pw");
    w.WriteText("description");
    w.WriteByte(admin ? 1 : 0);
    w.WriteU16(5);
  };
}

// An event's items: a daily event with every field set.
TFill Event(const std::string& name, const std::string& description = "nightly run") {
  return [name, description](TFrameWriter& w) {
    w.WriteText(name);
    w.WriteText(description);
    w.WriteByte(2);
    // Four different values, all exact in binary, so that a swapped field shows and the test can
    // compare the doubles with plain equality.
    for (double d : {46000.0, 47000.0, 0.25, 0.75}) w.WriteDouble(d);
    w.WriteU16(30);
    // The seven days travel as one item of seven bytes, not as seven items; the months below
    // likewise make one item of twelve.
    const uint8_t days[7] = {0, 1, 1, 1, 1, 1, 0};
    w.WriteItem(days, 7);
    w.WriteByte(15);
    w.WriteByte(3);
    uint8_t months[12];
    // Alternates 0 and 1, beginning with 0 at index 0.
    for (int i = 0; i < 12; ++i) months[i] = static_cast<uint8_t>(i % 2);
    w.WriteItem(months, 12);
  };
}

// Gives each test a running server with known contents and a logged-in admin connection. The tests
// count on these contents: "bob" is the only pattern of "Pay" and of "calc", and "nightly" is the
// only event.
class AdminRequestTest : public AdminServerTest {
 protected:
  // Both ports, root logged in, and one of everything: the database "Pay"
  // with the pattern "bob", the procedure "calc" with "bob", the event
  // "nightly".
  void SetUp() override {
    AdminServerTest::SetUp();
    StartBoth();
    // AddDatabase sets this when the folder is the cause of a failure; here the return value alone
    // is enough, as either cause ends the set-up.
    bool failed = false;
    ASSERT_TRUE(Server->Config().AddDatabase("Pay", "payroll", Dir.File("pay"), failed));
    ASSERT_TRUE(Server->Config().AddDatabaseUser("Pay", "bob", 3));
    ASSERT_TRUE(Server->Config().AddProcedure("calc", "calculation"));
    ASSERT_TRUE(Server->Config().AddProcedureUser("calc", "bob", 1));
    // Left at its default fields, so a test that wants known values has to modify "nightly" before
    // reading it.
    TConfigEvent e;
    ASSERT_TRUE(Server->Config().AddEvent("nightly", e));
    // Comes last: a failed ASSERT above returns from SetUp with A still null, and gtest then skips
    // the test body, so no test uses the null pointer.
    A = Admin();
  }
  std::unique_ptr<TAdminTestClient> A;
};

// One request that must be refused. Name becomes part of the gtest name, so it has to be unique
// and made of letters, digits and underscores. ContextItem picks the error text to compare with
// Context: in the cases below 0 holds a user or pattern, 1 a database, 6 a procedure and 7 an
// event.
struct RefusalCase {
  const char* Name;
  uint16_t Request;
  TFill Items;
  uint16_t Code;
  int ContextItem;  // -1: none checked
  const char* Context;
};

// Joins the prepared server with the table of cases; every case gets its own server through SetUp,
// so none sees what another did.
class AdminRefusalTest : public AdminRequestTest,
                         public ::testing::WithParamInterface<RefusalCase> {};

// Sends one bad request, then checks the code, the context text and that the configuration holds
// as many entries as before. The last request shows that a refusal does not end the connection.
TEST_P(AdminRefusalTest, RefusedWithItsCodeAndTheConfigurationKept) {
  const RefusalCase& c = GetParam();
  // Held as a value of its own and taken before the request, so there is something to compare with
  // afterwards.
  const TConfigData before = Server->Config().Snapshot();
  EXPECT_EQ(A->Ask(c.Request, c.Items), c.Code);
  if (c.ContextItem >= 0) {
    EXPECT_EQ(A->ErrorText(c.ContextItem), c.Context);
  }
  const TConfigData after = Server->Config().Snapshot();
  EXPECT_EQ(after.Users.size(), before.Users.size());
  EXPECT_EQ(after.Databases.size(), before.Databases.size());
  // The one pattern is "bob" from SetUp. A duplicate such as "BOB" must not have become a second
  // entry beside it.
  EXPECT_EQ(after.Databases.at("Pay").Users.size(), 1u);
  EXPECT_EQ(after.Procedures.at("calc").Users.size(), 1u);
  EXPECT_EQ(after.Events.size(), before.Events.size());
  // The connection stays.
  EXPECT_EQ(A->Ask(REQUEST_GETSERVERNAME), 0);
}

const uint16_t kNoDb = TOLVAN_REMOTENODB;

// Several cases pin an order of checks. AddDbUserEmptyPatternUnknownDb sends database "x" and an
// empty pattern, both wrong, and the pattern's code must win. AddDbRemoteQuery sends the name
// alone and is still refused for the name, not for the missing items. The Exists cases differ from
// the stored names only in case, so they fail if a comparison becomes case-sensitive. The last
// four send badly formed items: too few, a text of 256 characters where 255 is the limit, a flag
// of the wrong width and an impossible count.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdminRefusalTest,
    ::testing::Values(
        RefusalCase{"AddUserEmpty", REQUEST_ADDUSER, User(""), TOLVAN_REMOTEINVUSER, -1, ""},
        RefusalCase{"AddUserExistsInOtherCase", REQUEST_ADDUSER, User("BOB"),
                    TOLVAN_REMOTEDUPUSER, 0, "BOB"},
        RefusalCase{"ModifyUserUnknown", REQUEST_MODIFYUSER, User("ann"), TOLVAN_REMOTENOUSER, 0,
                    "ann"},
        RefusalCase{"DeleteUserUnknown", REQUEST_DELETEUSER, Texts({"ann"}), TOLVAN_REMOTENOUSER,
                    0, "ann"},
        RefusalCase{"GetUserUnknown", REQUEST_GETUSER, Texts({"ann"}), TOLVAN_REMOTENOUSER, 0,
                    "ann"},
        RefusalCase{"AddDbMemory", REQUEST_ADDDB, Texts({"memory", "d", "/tmp"}),
                    TOLVAN_REMOTEINVDB, 1, "memory"},
        RefusalCase{"AddDbRemoteQuery", REQUEST_ADDDB, Texts({"REMOTE_QUERY"}), TOLVAN_REMOTEINVDB,
                    1, "REMOTE_QUERY"},
        RefusalCase{"AddDbEmpty", REQUEST_ADDDB, Texts({"", "d", "/tmp"}), TOLVAN_REMOTEINVDB, -1,
                    ""},
        RefusalCase{"AddDbFolderCannotBeMade", REQUEST_ADDDB,
                    Texts({"Other", "d", "/proc/no/such/folder"}), TOLVAN_REMOTEINVDB, 1, "Other"},
        RefusalCase{"AddDbExists", REQUEST_ADDDB, Texts({"PAY", "d", "/tmp"}), TOLVAN_REMOTEDUPDB,
                    1, "PAY"},
        RefusalCase{"ModifyDbUnknown", REQUEST_MODIFYDB, Texts({"x", "d", "/tmp"}), kNoDb, 1, "x"},
        RefusalCase{"DeleteDbUnknown", REQUEST_DELETEDB, Texts({"x"}), kNoDb, 1, "x"},
        RefusalCase{"GetDbUnknown", REQUEST_GETDB, Texts({"x"}), kNoDb, 1, "x"},
        RefusalCase{"DbUserNamesUnknownDb", REQUEST_GETDBUSERNAMES, Texts({"x"}), kNoDb, 1, "x"},
        RefusalCase{"AddDbUserEmptyPatternUnknownDb", REQUEST_ADDDBUSER,
                    TextsAndRights({"x", ""}, 1), TOLVAN_REMOTEINVDBUSER, 1, "x"},
        RefusalCase{"AddDbUserUnknownDb", REQUEST_ADDDBUSER, TextsAndRights({"x", "ann"}, 1),
                    kNoDb, 1, "x"},
        RefusalCase{"AddDbUserExists", REQUEST_ADDDBUSER, TextsAndRights({"Pay", "BOB"}, 1),
                    TOLVAN_REMOTEDUPDBUSER, 0, "BOB"},
        RefusalCase{"ModifyDbUserUnknownDb", REQUEST_MODIFYDBUSER, TextsAndRights({"x", "ann"}, 1),
                    kNoDb, 1, "x"},
        RefusalCase{"ModifyDbUserUnknown", REQUEST_MODIFYDBUSER,
                    TextsAndRights({"Pay", "ann"}, 1), TOLVAN_REMOTENODBUSER, 0, "ann"},
        RefusalCase{"DeleteDbUserUnknown", REQUEST_DELETEDBUSER, Texts({"Pay", "ann"}),
                    TOLVAN_REMOTENODBUSER, 1, "Pay"},
        RefusalCase{"GetDbUserUnknown", REQUEST_GETDBUSER, Texts({"Pay", "ann"}),
                    TOLVAN_REMOTENODBUSER, 0, "ann"},
        RefusalCase{"AddProcEmpty", REQUEST_ADDPROC, Texts({"", "d"}), TOLVAN_REMOTEINVPROC, -1,
                    ""},
        RefusalCase{"AddProcExists", REQUEST_ADDPROC, Texts({"CALC", "d"}), TOLVAN_REMOTEDUPPROC, 6,
                    "CALC"},
        RefusalCase{"GetProcUnknown", REQUEST_GETPROC, Texts({"x"}), TOLVAN_REMOTENOPROC, 6, "x"},
        RefusalCase{"AddProcUserEmptyPattern", REQUEST_ADDPROCUSER, TextsAndRights({"x", ""}, 1),
                    TOLVAN_REMOTEINVPROCUSER, 6, "x"},
        RefusalCase{"AddProcUserUnknownProc", REQUEST_ADDPROCUSER,
                    TextsAndRights({"x", "ann"}, 1), TOLVAN_REMOTENOPROC, 6, "x"},
        RefusalCase{"AddProcUserExists", REQUEST_ADDPROCUSER, TextsAndRights({"calc", "Bob"}, 1),
                    TOLVAN_REMOTEDUPPROCUSER, 0, "Bob"},
        RefusalCase{"ModifyProcUserUnknown", REQUEST_MODIFYPROCUSER,
                    TextsAndRights({"calc", "ann"}, 1), TOLVAN_REMOTENOPROCUSER, 6, "calc"},
        RefusalCase{"AddEventEmpty", REQUEST_ADDEVENT, Event(""), TOLVAN_REMOTEINVEVENT, -1, ""},
        RefusalCase{"AddEventExists", REQUEST_ADDEVENT, Event("NIGHTLY"), TOLVAN_REMOTEDUPEVENT, 7,
                    "NIGHTLY"},
        RefusalCase{"GetEventUnknown", REQUEST_GETEVENT, Texts({"weekly"}), TOLVAN_REMOTENOEVENT,
                    7, "weekly"},
        RefusalCase{"ModifyEventUnknown", REQUEST_MODIFYEVENT, Event("weekly"),
                    TOLVAN_REMOTENOEVENT, 7, "weekly"},
        RefusalCase{"MissingItem", REQUEST_ADDUSER, Texts({"ann", "pw"}), TOLVAN_UNCOMPRESS, -1,
                    ""},
        RefusalCase{"TextAbove255", REQUEST_ADDPROC, Texts({std::string(256, 'p'), "d"}),
                    TOLVAN_UNCOMPRESS, -1, ""},
        RefusalCase{"FlagOfTwoBytes", REQUEST_ADDUSER,
                    [](TFrameWriter& w) {
                      // Three well-formed texts, so that reading gets as far as the flag.
                      for (const char* t : {"ann", "pw", "d"}) w.WriteText(t);
                      // Two bytes where the administrator flag takes one. The value 1 would be
                      // fine, so only the item's width can cause the refusal.
                      w.WriteU16(1);
                      w.WriteU16(5);
                    },
                    TOLVAN_UNCOMPRESS, -1, ""},
        RefusalCase{"ForgedNameCount", REQUEST_MODIFYCONFIG,
                    [](TFrameWriter& w) {
                      w.WriteByte(0);
                      // The flag, these five numbers and the text are well formed and lead the
                      // reader up to the first list's count.
                      for (int i = 0; i < 5; ++i) w.WriteU16(100);
                      w.WriteText("");
                      // Announces 4294967295 names and sends none. The reader has to run out of
                      // items and refuse, not believe the count.
                      w.WriteU32(0xFFFFFFFF);
                    },
                    TOLVAN_UNCOMPRESS, -1, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AdminRequestTest, UsersRoundTrip) {
  ASSERT_EQ(A->Ask(REQUEST_ADDUSER, User("ann", true)), 0);
  // Asked for as "ANN" though stored as "ann": names are found whatever their case.
  ASSERT_EQ(A->Ask(REQUEST_GETUSER, Texts({"ANN"})), 0);
  TReplyReader r = A->Items();
  // The reply leaves out the name, which the client already knows, and gives the other four items
  // in the order they were sent.
  EXPECT_EQ(r.ReadText(), "pw");
  EXPECT_EQ(r.ReadText(), "description");
  EXPECT_EQ(r.ReadByte(), 1);
  EXPECT_EQ(r.ReadU16(), 5);
  EXPECT_TRUE(r.AtEnd());
  ASSERT_EQ(A->Ask(REQUEST_GETUSERNAMES), 0);
  TReplyReader names = A->Items();
  // Only "ann" was added here; the other three belong to the fixture's server. The list comes in
  // name order, so "ann" stands second although she was added last.
  EXPECT_EQ(A->ReadNames(names), (std::vector<std::string>{"Admin", "ann", "bob", "root"}));
  ASSERT_EQ(A->Ask(REQUEST_DELETEUSER, Texts({"ann"})), 0);
  // Her right password fails now, so the deletion reached the login check and not just the list of
  // names.
  EXPECT_FALSE(Server->Config().CheckLogin("ann", "pw"));
}

// For a client of version 40800 the limit is absent in both directions: it is not read from the
// request and not written in the reply.
TEST_F(AdminRequestTest, ClientsBefore40900SendAndReadNoConnectionLimit) {
  auto old = Admin(40800, "oldpc");
  // Four items, without the 16-bit limit that User() adds. The same filler serves for adding and
  // for modifying.
  auto fill = [](TFrameWriter& w) {
    for (const char* t : {"ann", "pw", "d"}) w.WriteText(t);
    w.WriteByte(0);
  };
  ASSERT_EQ(old->Ask(REQUEST_ADDUSER, fill), 0);
  ASSERT_EQ(old->Ask(REQUEST_GETUSER, Texts({"ann"})), 0);
  // Password, description and flag; a newer client gets the limit as a fourth item.
  EXPECT_EQ(old->ItemCount(), 3u);
  TConfigUser u;
  ASSERT_TRUE(Server->Config().GetUser("ann", u));
  // With no limit sent, the user gets 100.
  EXPECT_EQ(u.MaxUserConnections, 100);
  // Sets 7 directly, past the old client. The modification that follows then has something to
  // overwrite, and the limit must go from 7 back to 100 rather than stay.
  ASSERT_TRUE(Server->Config().ModifyUser("ann", "pw", "d", false, 7));
  ASSERT_EQ(old->Ask(REQUEST_MODIFYUSER, fill), 0);
  ASSERT_TRUE(Server->Config().GetUser("ann", u));
  EXPECT_EQ(u.MaxUserConnections, 100);
}

TEST_F(AdminRequestTest, DatabasesAndTheirPatterns) {
  ASSERT_EQ(A->Ask(REQUEST_ADDDB, Texts({"Hr", "people", Dir.File("hr")})), 0);
  // The test never makes this folder itself, so the request must have created it.
  EXPECT_TRUE(std::filesystem::is_directory(Dir.File("hr")));
  ASSERT_EQ(A->Ask(REQUEST_GETDB, Texts({"hr"})), 0);
  TReplyReader r = A->Items();
  EXPECT_EQ(r.ReadText(), "people");
  EXPECT_EQ(r.ReadText(), Dir.File("hr"));
  ASSERT_EQ(A->Ask(REQUEST_ADDDBUSER, TextsAndRights({"Hr", "clerk*"}, 5)), 0);
  // The other spelling finds the pattern and raises its rights from 5 to 7. The stored name keeps
  // its first spelling, as the list of names below shows.
  ASSERT_EQ(A->Ask(REQUEST_MODIFYDBUSER, TextsAndRights({"Hr", "CLERK*"}, 7)), 0);
  ASSERT_EQ(A->Ask(REQUEST_GETDBUSER, Texts({"Hr", "clerk*"})), 0);
  EXPECT_EQ(A->Items().ReadU32(), 7u);
  ASSERT_EQ(A->Ask(REQUEST_GETDBUSERNAMES, Texts({"Hr"})), 0);
  TReplyReader names = A->Items();
  EXPECT_EQ(A->ReadNames(names), std::vector<std::string>{"clerk*"});
  ASSERT_EQ(A->Ask(REQUEST_GETDBNAMES), 0);
  names = A->Items();
  // "Pay" was added first, in SetUp, yet "Hr" leads: the list is ordered by name, not by age.
  EXPECT_EQ(A->ReadNames(names), (std::vector<std::string>{"Hr", "Pay"}));
  ASSERT_EQ(A->Ask(REQUEST_DELETEDBUSER, Texts({"Hr", "clerk*"})), 0);
  ASSERT_EQ(A->Ask(REQUEST_DELETEDB, Texts({"HR"})), 0);
  // The same request succeeded earlier in this test, so the refusal comes from the deletion.
  EXPECT_EQ(A->Ask(REQUEST_GETDB, Texts({"Hr"})), TOLVAN_REMOTENODB);
}

TEST_F(AdminRequestTest, ProceduresAndTheirPatterns) {
  ASSERT_EQ(A->Ask(REQUEST_ADDPROC, Texts({"post", "posting"})), 0);
  // Addresses "post" by another case and changes its description; the next request must read back
  // the new text.
  ASSERT_EQ(A->Ask(REQUEST_MODIFYPROC, Texts({"POST", "posting run"})), 0);
  ASSERT_EQ(A->Ask(REQUEST_GETPROC, Texts({"post"})), 0);
  EXPECT_EQ(A->Items().ReadText(), "posting run");
  ASSERT_EQ(A->Ask(REQUEST_ADDPROCUSER, TextsAndRights({"post", "b*"}, 1)), 0);
  ASSERT_EQ(A->Ask(REQUEST_GETPROCUSER, Texts({"post", "b*"})), 0);
  EXPECT_EQ(A->Items().ReadU32(), 1u);
  ASSERT_EQ(A->Ask(REQUEST_GETPROCUSERNAMES, Texts({"post"})), 0);
  TReplyReader names = A->Items();
  EXPECT_EQ(A->ReadNames(names), std::vector<std::string>{"b*"});
  // An administrator sees every procedure.
  ASSERT_EQ(A->Ask(REQUEST_GETPROCNAMES), 0);
  names = A->Items();
  // "calc" comes from SetUp. Its only pattern is "bob", so it would be missing if the list were
  // limited to procedures that the administrator's own name matches.
  EXPECT_EQ(A->ReadNames(names), (std::vector<std::string>{"calc", "post"}));
  ASSERT_EQ(A->Ask(REQUEST_DELETEPROCUSER, Texts({"post", "b*"})), 0);
  ASSERT_EQ(A->Ask(REQUEST_DELETEPROC, Texts({"post"})), 0);
  // Deleting took the procedure itself away, so the refusal names the procedure, not a pattern.
  EXPECT_EQ(A->Ask(REQUEST_GETPROC, Texts({"post"})), TOLVAN_REMOTENOPROC);
}

TEST_F(AdminRequestTest, EventsKeepTheirFieldsAndLastRun) {
  // SetUp made "nightly" with default fields, so all values read below come from this request.
  ASSERT_EQ(A->Ask(REQUEST_MODIFYEVENT, Event("nightly", "changed")), 0);
  ASSERT_EQ(A->Ask(REQUEST_GETEVENT, Texts({"NIGHTLY"})), 0);
  TReplyReader r = A->Items();
  EXPECT_EQ(r.ReadText(), "changed");
  EXPECT_EQ(r.ReadByte(), 2);
  for (double d : {46000.0, 47000.0, 0.25, 0.75}) EXPECT_EQ(r.ReadDouble(), d);
  EXPECT_EQ(r.ReadU16(), 30);
  // Taken as raw bytes, because the days arrive as one item of seven.
  auto days = r.Next();
  EXPECT_EQ(std::vector<uint8_t>(days.begin(), days.end()),
            (std::vector<uint8_t>{0, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(r.ReadByte(), 15);
  EXPECT_EQ(r.ReadByte(), 3);
  // Only the width of the months item is checked here, not its twelve values.
  EXPECT_EQ(r.Next().size(), 12u);
  // One item more than Event() writes: the last run, which a client cannot set through these
  // items. It is 0.0 as the event has not run.
  EXPECT_EQ(r.ReadDouble(), 0.0);
  EXPECT_TRUE(r.AtEnd());
  ASSERT_EQ(A->Ask(REQUEST_ADDEVENT, Event("weekly")), 0);
  ASSERT_EQ(A->Ask(REQUEST_GETEVENTNAMES), 0);
  TReplyReader names = A->Items();
  EXPECT_EQ(A->ReadNames(names), (std::vector<std::string>{"nightly", "weekly"}));
  ASSERT_EQ(A->Ask(REQUEST_DELETEEVENT, Texts({"weekly"})), 0);
  // The second deletion finds nothing and must say so instead of passing quietly.
  EXPECT_EQ(A->Ask(REQUEST_DELETEEVENT, Texts({"weekly"})), TOLVAN_REMOTENOEVENT);
}

// The items of a settings change: a flag, five 16-bit numbers, a text and two lists of addresses.
// Only the second number and the first list vary between tests.
TFill ConfigItems(uint16_t timeout, std::vector<std::string> allowed) {
  return [timeout, allowed](TFrameWriter& w) {
    w.WriteByte(1);
    // The five numbers differ from one another, so two settings stored in each other's place would
    // show when read back.
    for (uint16_t v : {uint16_t(50), timeout, uint16_t(5), uint16_t(600), uint16_t(4)})
      w.WriteU16(v);
    w.WriteText("/tmp/lumen-admin-test");
    // A list is a 32-bit count followed by that many texts. The count must match, or the reader
    // takes the next list's items for names.
    w.WriteU32(static_cast<uint32_t>(allowed.size()));
    for (const auto& a : allowed) w.WriteText(a);
    w.WriteU32(1);
    w.WriteText("10.9.*");
  };
}

TEST_F(AdminRequestTest, SettingsRoundTripAndAShortTimeoutBecomes60) {
  ASSERT_EQ(A->Ask(REQUEST_MODIFYCONFIG, ConfigItems(10, {"127.0.0.1", "10.*"})), 0);
  ASSERT_EQ(A->Ask(REQUEST_GETCONFIG), 0);
  TReplyReader r = A->Items();
  EXPECT_EQ(r.ReadByte(), 1);
  EXPECT_EQ(r.ReadU16(), 50);
  EXPECT_EQ(r.ReadU16(), 60);
  EXPECT_EQ(r.ReadU16(), 5);
  EXPECT_EQ(r.ReadU16(), 600);
  EXPECT_EQ(r.ReadU16(), 4);
  EXPECT_EQ(r.ReadText(), "/tmp/lumen-admin-test");
  // Both lists are read from the same reader, each call taking one count and its names, so the
  // order of these two lines matters.
  EXPECT_EQ(A->ReadNames(r), (std::vector<std::string>{"127.0.0.1", "10.*"}));
  EXPECT_EQ(A->ReadNames(r), std::vector<std::string>{"10.9.*"});
  EXPECT_TRUE(r.AtEnd());
  // The next connection meets the new address rules.
  ASSERT_EQ(A->Ask(REQUEST_MODIFYCONFIG, ConfigItems(300, {"10.*"})), 0);
  EXPECT_EQ(AdminClient()->ConnectAdmin(), TOLVAN_REMOTEADDRESSBLOCK);
}

TEST_F(AdminRequestTest, ServerFigures) {
  // Stopped first so that the uptime can be seen without a running main port: it is -1, which
  // differs from the 0 of a server just started.
  Server->StopServer();
  ASSERT_EQ(A->Ask(REQUEST_GETUPTIME), 0);
  EXPECT_EQ(A->Items().ReadI64(), -1);
  ASSERT_EQ(A->Ask(REQUEST_STARTSERVER), 0);
  Advance(std::chrono::seconds(3));
  ASSERT_EQ(A->Ask(REQUEST_GETUPTIME), 0);
  // Exactly 3 after moving the clock by 3 seconds, counted from the start request and not from the
  // first start in SetUp.
  EXPECT_EQ(A->Items().ReadI64(), 3);
  ASSERT_EQ(A->Ask(REQUEST_GETMEMORYUSAGE), 0);
  EXPECT_EQ(A->Items().ReadDouble(), 0.0);
  ASSERT_EQ(A->Ask(REQUEST_GETSERVERNAME), 0);
  EXPECT_EQ(A->Items().ReadText(), "TESTSRV");
  ASSERT_EQ(A->Ask(REQUEST_GETSERVERDESC), 0);
  EXPECT_EQ(A->Items().ReadText(), "test server");
  ASSERT_EQ(A->Ask(REQUEST_GETMAINPORT), 0);
  EXPECT_EQ(A->Items().ReadU32(), Server->MainPort());
  ASSERT_EQ(A->Ask(REQUEST_GETADMINPORT), 0);
  EXPECT_EQ(A->Items().ReadU32(), Server->AdminPort());
  ASSERT_EQ(A->Ask(REQUEST_GETMAINADDRESS), 0);
  EXPECT_EQ(A->Items().ReadText(), "127.0.0.1");
  ASSERT_EQ(A->Ask(REQUEST_GETADMINADDRESS), 0);
  EXPECT_EQ(A->Items().ReadText(), "127.0.0.1");
  for (uint16_t code : {REQUEST_GETDATETIME, REQUEST_GETUTCDATETIME}) {
    ASSERT_EQ(A->Ask(code), 0);
    // The time moves on while the test runs, so only a lower bound is checked.
    EXPECT_GT(A->Items().ReadDouble(), 45000.0);
  }
  // The host keeps no log here: no records, and a record asked for is zeros.
  ASSERT_EQ(A->Ask(REQUEST_GETLOGCOUNT), 0);
  EXPECT_EQ(A->Items().ReadU32(), 0u);
  ASSERT_EQ(A->Ask(REQUEST_GETLOGRECORD, [](TFrameWriter& w) { w.WriteU32(1); }), 0);
  auto record = A->Items().Next();
  // One record is 416 bytes. Asking for record 1 of an empty log still succeeds and gives a
  // full-sized item of zeros.
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.end()), std::vector<uint8_t>(416, 0));
  ASSERT_EQ(A->Ask(REQUEST_STOPSERVER), 0);
  auto main = Client();
  // Either outcome proves the stop: the socket does not open, or it opens and the connect request
  // gets no success. The && keeps Connect from being tried on a socket that never opened.
  EXPECT_FALSE(main->Connected() && main->Connect() == 0);
}

TEST_F(AdminRequestTest, SessionsOfTheMainPort) {
  // Asks by position in the list, counted from 1, not by session ID.
  auto info = [&](uint32_t n) {
    return A->Ask(REQUEST_GETSESSIONINFO, [n](TFrameWriter& w) { w.WriteU32(n); });
  };
  // None yet: 0 and 1 are both outside the list.
  for (uint32_t n : {0u, 1u}) {
    ASSERT_EQ(info(n), 0);
    // Outside the list the reply is still a success, with a single 0 byte and none of the
    // session's fields.
    EXPECT_EQ(A->ItemCount(), 1u);
    EXPECT_EQ(A->Items().ReadByte(), 0);
  }
  auto bob = LoggedIn();
  auto fresh = Client();
  // Connected but never logged in, the other kind of session this test needs. It comes after bob,
  // so bob is at position 1 and position 3 is the first one outside.
  ASSERT_EQ(fresh->Connect(kTestClientVersion, "freshpc"), 0);
  ASSERT_EQ(info(1), 0);
  TReplyReader r = A->Items();
  EXPECT_EQ(r.ReadByte(), 1);
  EXPECT_EQ(r.ReadU32(), bob->SessionID);
  const double created = r.ReadDouble();
  // Times are in days, so the tolerance of 5 seconds is 5/86400, about 0.00006.
  EXPECT_NEAR(created, LocalNow(), 1.0 / 86400 * 5);
  // Read only to step over the second time and reach the user name.
  r.ReadDouble();
  EXPECT_EQ(r.ReadText(), "bob");
  EXPECT_EQ(r.ReadText(), "127.0.0.1");
  EXPECT_EQ(r.ReadByte(), 0);
  EXPECT_EQ(r.ReadText(), "127.0.0.1");
  EXPECT_TRUE(r.AtEnd());
  ASSERT_EQ(info(3), 0);
  EXPECT_EQ(A->Items().ReadByte(), 0);

  // Replies 1 when the session was found and 0 when it was not. It uses EXPECT because an ASSERT
  // cannot return from a lambda that yields a value.
  auto byID = [&](uint16_t code, uint32_t id) {
    EXPECT_EQ(A->Ask(code, [id](TFrameWriter& w) { w.WriteU32(id); }), 0);
    return A->Items().ReadByte();
  };
  // A logged-in session stays, dead; one that never logged in goes.
  EXPECT_EQ(byID(REQUEST_DISCONNECTSESSION, bob->SessionID), 1);
  EXPECT_TRUE(bob->ClosedByServer());
  EXPECT_EQ(byID(REQUEST_DISCONNECTSESSION, fresh->SessionID), 1);
  EXPECT_TRUE(fresh->ClosedByServer());
  ASSERT_EQ(A->Ask(REQUEST_GETSESSIONS), 0);
  // Two sessions existed and both were disconnected; bob's is the one that remains, and the next
  // request shows that it counts as not connected.
  EXPECT_EQ(A->Items().ReadU32(), 1u);
  ASSERT_EQ(A->Ask(REQUEST_GETCONNECTEDSESSIONS), 0);
  EXPECT_EQ(A->Items().ReadU32(), 0u);
  // Disconnecting a session that is already dead still answers 1, since the session exists. Only
  // removal takes it away, so the second removal answers 0.
  EXPECT_EQ(byID(REQUEST_DISCONNECTSESSION, bob->SessionID), 1);
  EXPECT_EQ(byID(REQUEST_REMOVESESSION, bob->SessionID), 1);
  EXPECT_EQ(byID(REQUEST_REMOVESESSION, bob->SessionID), 0);
  EXPECT_EQ(byID(REQUEST_DISCONNECTSESSION, 12345), 0);
  EXPECT_EQ(Server->GetSessionCount(), 0u);
}

TEST_F(AdminRequestTest, RemovingALiveSessionGivesBackItsUserCount) {
  // A limit of 1 makes the count visible: while the old connection still holds bob's only place, a
  // second login is refused.
  Server->Config().ModifyUser("bob", "Secret1", "", false, 1);
  auto bob = LoggedIn();
  ASSERT_EQ(A->Ask(REQUEST_REMOVESESSION, [&](TFrameWriter& w) { w.WriteU32(bob->SessionID); }), 0);
  EXPECT_TRUE(bob->ClosedByServer());
  // Bob's one connection is free again once his old connection has ended.
  EXPECT_TRUE(Eventually([&] {
    // Each try takes a new connection and a new cipher. Early tries may be refused until the old
    // connection has let go, so the whole sequence is repeated rather than just the login.
    auto again = Client();
    auto cipher = LoginCipher();
    return again->Connect() == 0 && again->Login(*cipher, "bob", "Secret1") == 0;
  }));
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

TEST_F(AdminRequestTest, ANewCheckIntervalTakesEffectAtOnce) {
  // The sweep waits 30 s by default; the change must not wait for that.
  auto bob = LoggedIn();
  // Closing without a logout leaves the session behind without a connection, which is what the
  // sweep is there to remove.
  bob->Close();
  EXPECT_TRUE(Eventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  // Makes sure the session is still there before the change; otherwise the final check would pass
  // without any sweep.
  ASSERT_EQ(Server->GetSessionCount(), 1u);
  ASSERT_EQ(A->Ask(REQUEST_MODIFYCONFIG,
                   [](TFrameWriter& w) {
                     w.WriteByte(0);
                     // The third and fourth numbers are 1 and 2, against 5 and 600 in ConfigItems,
                     // so that the 3 seconds advanced below go past both.
                     for (uint16_t v : {100, 300, 1, 2, 64}) w.WriteU16(v);
                     w.WriteText("");
                     w.WriteU32(1);
                     w.WriteText("*");
                     // A count of 0 leaves the second list empty, so no names follow.
                     w.WriteU32(0);
                   }),
            0);
  Advance(std::chrono::seconds(3));
  EXPECT_TRUE(Eventually([&] { return Server->GetSessionCount() == 0; }));
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

TEST_F(AdminRequestTest, ForgedItemsAreRefusedAndTheConnectionServesOn) {
  // Every request of the table with items of random count, width and
  // bytes; the folders of database requests and stopping the main port are
  // left out, as they would act on the machine.
  const std::set<uint16_t> skipped = {REQUEST_ADDDB, REQUEST_MODIFYDB, REQUEST_STOPSERVER};
  std::vector<uint16_t> codes = {REQUEST_SESSIONPARAMS};
  // Request codes are 10 apart, so the loop also reaches a request later added between the two
  // ends. The procedure requests form a range of their own, and REQUEST_SESSIONPARAMS is put in by
  // hand.
  for (uint16_t code = REQUEST_GETUSERNAMES; code <= REQUEST_GETUTCDATETIME; code += 10)
    codes.push_back(code);
  for (uint16_t code = REQUEST_GETPROCNAMES; code <= REQUEST_GETPROCUSER; code += 10)
    codes.push_back(code);
  // The fixed seed gives the same items on every run, so a failure can be repeated.
  std::mt19937 random(52);
  int answered = 0;
  for (uint16_t code : codes) {
    if (skipped.count(code)) continue;
    for (int round = 0; round < 30; ++round) {
      // From 0 to 13 items, one more than the twelve that Event() writes, so requests meet too few
      // items as well as too many.
      const int count = static_cast<int>(random() % 14);
      const uint16_t reply = A->Ask(code, [&](TFrameWriter& w) {
        for (int i = 0; i < count; ++i) {
          // The widths include those of real fields, 1, 2, 4 and 8 bytes and the 7 and 12 of an
          // event's days and months, along with the longest text of 255 and the first too long,
          // 256. The 10 in the next line must equal the number of widths.
          static constexpr size_t kWidths[] = {0, 1, 2, 4, 7, 8, 12, 255, 256, 300};
          std::vector<uint8_t> bytes(kWidths[random() % 10]);
          for (auto& b : bytes) b = static_cast<uint8_t>(random());
          w.WriteItem(bytes.data(), bytes.size());
        }
      });
      // The code itself is not judged, as random items may happen to be valid; only 0xFFFF fails
      // the test.
      ASSERT_NE(reply, 0xFFFF) << "code " << code;
      ++answered;
    }
  }
  // At 30 rounds for each request, passing 1000 takes at least 34 requests (34 * 30 = 1020), so a
  // range that shrank by mistake would be noticed.
  EXPECT_GT(answered, 1000);
  EXPECT_EQ(A->Ask(REQUEST_GETSERVERNAME), 0);
  // The random user requests must not have touched the root login.
  EXPECT_TRUE(Server->Config().CheckLogin("root", kRootPassword));
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

TEST_F(AdminRequestTest, TwoAdministratorsStartAndStopTheMainPortAtOnce) {
  auto other = Admin(kTestClientVersion, "otherpc");
  // Every stop and start must answer 0, also when the other administrator has just done the same.
  auto work = [](TAdminTestClient& c) {
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(c.Ask(REQUEST_STOPSERVER), 0);
      EXPECT_EQ(c.Ask(REQUEST_STARTSERVER), 0);
    }
  };
  // Each thread works on its own connection, so the threads meet only inside the server.
  std::thread t([&] { work(*other); });
  work(*A);
  // Both threads finish with a start, so whatever the interleaving, no stop comes after the last
  // start and the main port must be open once both are done.
  t.join();
  ASSERT_EQ(A->Ask(REQUEST_GETUPTIME), 0);
  // A stopped server would give -1 here.
  EXPECT_GE(A->Items().ReadI64(), 0);
  // The uptime alone could mislead, so a real login and request on the main port follow.
  auto c = LoggedIn();
  EXPECT_EQ(c->Request(REQUEST_GETSERVERNAME), 0);
}

}  // namespace
}  // namespace tolvan
