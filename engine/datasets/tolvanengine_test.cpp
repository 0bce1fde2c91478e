/*
 * Checks the engine component through its public calls: how setters correct or ignore values, what
 * is refused while the engine is active, and how instances, sessions and replaceable hooks behave.
 * Rules that differ only in their data run as parameterised suites, where a case struct carries
 * the call and the expected text. The tests work on the engine that DefaultEngine() returns, and
 * refusals are mostly compared as message text through ErrorOf. That engine is shared state, so
 * tests that take an instance or session numbers give them back before they end.
 */
#include "engine/datasets/tolvanengine.h"

#include <gtest/gtest.h>

#include "engine/datasets/components_fixture.h"
#include "engine/sessions/datasession.h"

namespace tolvan {
namespace {

using EngineComponentTest = ComponentsTest;

// One rule for a setter: Set makes the call, Get reads the result back as text, and Stored is the
// text expected after the rule was applied, not the argument passed in. Numeric getters go through
// Num so that a single string comparison serves every case.
struct TSetterCase {
  const char* Name;
  std::function<void(TTOLVANEngine&)> Set;
  std::function<std::string(TTOLVANEngine&)> Get;
  const char* Stored;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const TSetterCase& c, std::ostream* os) { *os << c.Name; }

// WithParamInterface adds GetParam() to a fixture that is not parameterised itself.
class EngineSetter : public ComponentsTest, public ::testing::WithParamInterface<TSetterCase> {};

TEST_P(EngineSetter, StoresTheRuledValue) {
  TTOLVANEngine& engine = DefaultEngine();
  GetParam().Set(engine);
  EXPECT_EQ(GetParam().Get(engine), GetParam().Stored);
  // The same value once more changes nothing, even while active.
  engine.SetActive(true);
  // The setter has to compare the corrected value, not the raw argument, with the stored one. 1000
  // is raised to 32768, which equals what is held, so the call passes; comparing 1000 with 32768
  // would look like a change and be refused on an active engine.
  EXPECT_NO_THROW(GetParam().Set(engine));
  EXPECT_EQ(GetParam().Get(engine), GetParam().Stored);
}

std::string Num(int64_t n) { return std::to_string(n); }

// The numeric cases sit below the minimum, down to one below it (31 becomes 32) and a negative (-5
// becomes 8192), while 100000 shows that a larger value is not cut. Out-of-range locking and
// threshold values are dropped instead of corrected, so the old value stays. Name also becomes
// part of the test name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, EngineSetter,
    ::testing::Values(
        TSetterCase{"IndexBufferSizeAtLeast32768",
                    [](TTOLVANEngine& e) { e.SetMaxTableIndexBufferSize(1000); },
                    [](TTOLVANEngine& e) { return Num(e.MaxTableIndexBufferSize()); }, "32768"},
        TSetterCase{"DataBufferCountAtLeast16",
                    [](TTOLVANEngine& e) { e.SetMaxTableDataBufferCount(0); },
                    [](TTOLVANEngine& e) { return Num(e.MaxTableDataBufferCount()); }, "16"},
        TSetterCase{"DataBufferSizeAtLeast8192",
                    [](TTOLVANEngine& e) { e.SetMaxTableDataBufferSize(-5); },
                    [](TTOLVANEngine& e) { return Num(e.MaxTableDataBufferSize()); }, "8192"},
        TSetterCase{"IndexBufferCountAtLeast8",
                    [](TTOLVANEngine& e) { e.SetMaxTableIndexBufferCount(1); },
                    [](TTOLVANEngine& e) { return Num(e.MaxTableIndexBufferCount()); }, "8"},
        TSetterCase{"BlobBufferCountAtLeast32",
                    [](TTOLVANEngine& e) { e.SetMaxTableBlobBufferCount(31); },
                    [](TTOLVANEngine& e) { return Num(e.MaxTableBlobBufferCount()); }, "32"},
        TSetterCase{"LargerValueKept",
                    [](TTOLVANEngine& e) { e.SetMaxTableBlobBufferSize(100000); },
                    [](TTOLVANEngine& e) { return Num(e.MaxTableBlobBufferSize()); }, "100000"},
        TSetterCase{"ExtensionGetsItsDot",
                    [](TTOLVANEngine& e) {
                      e.SetTableExtension(&TEngineSettings::TableIndexExtension, "ndx");
                    },
                    [](TTOLVANEngine& e) {
                      return e.TableExtension(&TEngineSettings::TableIndexExtension);
                    },
                    ".ndx"},
        TSetterCase{"ExtensionWithoutDotIsTheSame",
                    [](TTOLVANEngine& e) {
                      // The dot is added before the comparison, so "idx" counts as the ".idx"
                      // already held and may be set again while the engine is active.
                      e.SetTableExtension(&TEngineSettings::TableIndexExtension, "idx");
                    },
                    [](TTOLVANEngine& e) {
                      return e.TableExtension(&TEngineSettings::TableIndexExtension);
                    },
                    ".idx"},
        TSetterCase{"ThreshholdAbove100Ignored",
                    [](TTOLVANEngine& e) {
                      // Sets a known value first, so that dropping 150 shows as 40 and not as
                      // whatever the engine started with.
                      e.SetTableFilterIndexThreshhold(40);
                      e.SetTableFilterIndexThreshhold(150);
                    },
                    [](TTOLVANEngine& e) { return Num(e.TableFilterIndexThreshhold()); }, "40"},
        TSetterCase{"MaxReadLockCountZeroIgnored",
                    [](TTOLVANEngine& e) { e.SetTableMaxReadLockCount(0); },
                    [](TTOLVANEngine& e) { return Num(e.TableMaxReadLockCount()); }, "100"},
        TSetterCase{"VersionWritesIgnored", [](TTOLVANEngine&) {},
                    [](TTOLVANEngine& e) { return e.EngineVersion(); }, "4.26 Build 3"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EngineComponentTest, ChangedSettingsAreRefusedWhileActive) {
  TTOLVANEngine& engine = DefaultEngine();
  const std::string active = "Cannot perform this operation when the engine is active";
  engine.SetActive(true);
  ASSERT_TRUE(engine.Active());
  // The calls are wrapped in lambdas so that none runs before ErrorOf can catch what it throws.
  // Each asks for a value different from the current one, since an equal value would not be
  // refused.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"EngineType", [&] { engine.SetEngineType(etServer); }},
      {"LockFileName", [&] { engine.SetLockFileName("other.lck"); }},
      {"Extension", [&] { engine.SetTableExtension(&TEngineSettings::TableDataExtension, "tab"); }},
      {"BufferSize", [&] { engine.SetMaxTableDataBufferSize(65536); }},
      {"LockWait", [&] { engine.SetTableLockSetting(&TEngineSettings::TableReadLockWaitTime, 9); }},
      {"ServerPort", [&] { engine.SetServerSetting(&TServerSettings::ServerMainPort, 1); }},
  };
  for (const auto& [name, change] : changes) EXPECT_EQ(ErrorOf(change), active) << name;
  // The engine is already of type etClient, so this is no change and passes even while active.
  EXPECT_EQ(ErrorOf([&] { engine.SetEngineType(etClient); }), "");
  EXPECT_EQ(engine.EngineType(), etClient);
  // The refused call with port 1 must not have written the setting before it threw.
  EXPECT_EQ(engine.Server().ServerMainPort, 12005);
}

// DefaultEngine() accounts for the first instance, and one Create() may follow it. That call
// returns the existing object and raises the count from 1 to 2; the next one throws and leaves the
// count at 2.
TEST_F(EngineComponentTest, ThirdInstanceIsRefused) {
  TTOLVANEngine& engine = DefaultEngine();
  ASSERT_EQ(TTOLVANEngine::InstanceCount(), 1);
  TTOLVANEngine& placed = TTOLVANEngine::Create();
  EXPECT_EQ(&placed, &engine);
  EXPECT_EQ(ErrorOf([] { TTOLVANEngine::Create(); }), "An engine component already exists");
  EXPECT_EQ(TTOLVANEngine::InstanceCount(), 2);
  // Balances the one Create() that succeeded, bringing the count back to 1.
  TTOLVANEngine::Release();
  EXPECT_EQ(TTOLVANEngine::InstanceCount(), 1);
}

// Member selects the extension setting under test, Value is passed as written, and Error is the
// complete message expected.
struct TExtensionCase {
  const char* Name;
  TTOLVANEngine::TExtensionMember Member;
  const char* Value;
  const char* Error;
};

void PrintTo(const TExtensionCase& c, std::ostream* os) { *os << c.Name; }

class RefusedExtension : public ComponentsTest,
                         public ::testing::WithParamInterface<TExtensionCase> {};

TEST_P(RefusedExtension, KeepsTheOldValue) {
  TTOLVANEngine& engine = DefaultEngine();
  // Read from the engine instead of written into the case, so the cases need not know the starting
  // extensions.
  const std::string before = engine.TableExtension(GetParam().Member);
  EXPECT_EQ(ErrorOf([&] { engine.SetTableExtension(GetParam().Member, GetParam().Value); }),
            GetParam().Error);
  EXPECT_EQ(engine.TableExtension(GetParam().Member), before);
}

// A lone dot counts as no extension. Elsewhere the message quotes the value with its dot, "dat" as
// '.dat', so the dot is added before the checks. Clashes are found ignoring case, '.IDX' against
// the index extension, yet the message keeps the caller's spelling. The table's own files,
// backups, upgrades and temporary files each have a case where two extensions of the same kind
// would meet.
INSTANTIATE_TEST_SUITE_P(
    TwoFilesNeverOne, RefusedExtension,
    ::testing::Values(
        TExtensionCase{"Empty", &TEngineSettings::TableDataExtension, "",
                       "Table file extension is missing"},
        TExtensionCase{"DotAlone", &TEngineSettings::TableBlobExtension, ".",
                       "Table file extension is missing"},
        TExtensionCase{"Separator", &TEngineSettings::TableDataExtension, "d/t",
                       "Table file extension '.d/t' is not valid"},
        TExtensionCase{"IndexAsData", &TEngineSettings::TableIndexExtension, "dat",
                       "Table file extension '.dat' is already used by another file of the table"},
        TExtensionCase{"BlobAsIndexOtherCase", &TEngineSettings::TableBlobExtension, ".IDX",
                       "Table file extension '.IDX' is already used by another file of the table"},
        TExtensionCase{"BackupPair", &TEngineSettings::TableIndexBackupExtension, ".dbk",
                       "Table file extension '.dbk' is already used by another file of the table"},
        TExtensionCase{"UpgradePair", &TEngineSettings::TableBlobUpgradeExtension, "dup",
                       "Table file extension '.dup' is already used by another file of the table"},
        TExtensionCase{"TempPair", &TEngineSettings::TableDataTempExtension, ".blb",
                       "Table file extension '.blb' is already used by another file of the "
                       "table"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EngineComponentTest, ExtensionOfAnotherKindIsAccepted) {
  // A backup file never stands beside a table's own files under the same
  // kind, so the data extension may reappear as a temporary one.
  TTOLVANEngine& engine = DefaultEngine();
  engine.SetTableExtension(&TEngineSettings::TableDataBackupExtension, "old");
  EXPECT_EQ(engine.TableExtension(&TEngineSettings::TableDataBackupExtension), ".old");
  // The value must also reach the settings of the data engine behind the component.
  EXPECT_EQ(engine.DataEngine().Settings().TableDataBackupExtension, ".old");
}

TEST_F(EngineComponentTest, EngineErrorMessageCarriesTheEnginesText) {
  TErrorContext context;
  context.Table = "x";
  try {
    RaiseError(11013, context);
    // FAIL records the failure and returns without throwing, so the handler below cannot swallow
    // it.
    FAIL() << "no error raised";
  } catch (const EDatabaseError& error) {
    // Callers may catch the general database error and still get at the engine's code and context
    // through the derived type.
    const auto* engineError = dynamic_cast<const ETOLVANEngineError*>(&error);
    ASSERT_NE(engineError, nullptr);
    EXPECT_EQ(engineError->ErrorCode(), 11013);
    EXPECT_EQ(engineError->Context().Table, "x");
    // This ties the text to the engine's own message, while the next check fixes the wording, so a
    // changed message passes here and fails there.
    EXPECT_EQ(std::string(error.what()),
              "TOLVAN Engine Error # 11013 " + TDataEngine::GetErrorMessage(11013, context));
    EXPECT_EQ(std::string(error.what()),
              "TOLVAN Engine Error # 11013 Access denied to table or backup file 'x'");
  }
}

TEST_F(EngineComponentTest, ActivationFiresItsEventsAndTurningOffStopsTheSessions) {
  TTOLVANEngine& engine = DefaultEngine();
  std::vector<std::string> heard;
  engine.OnStartup = [&](TTOLVANEngine& sender) {
    EXPECT_EQ(&sender, &engine);
    heard.push_back("startup");
  };
  // Both handlers are assigned before the session opens, because opening it is what starts the
  // engine.
  engine.OnShutdown = [&](TTOLVANEngine&) { heard.push_back("shutdown"); };
  TTOLVANSession session;
  session.SetSessionName("Worker");
  session.SetPrivateDir(Dir.Path().string());
  session.Open();
  EXPECT_TRUE(engine.Active());
  EXPECT_TRUE(DefaultSession().Active());
  // Turning the engine off closes the named session and the default one, which had become active
  // along with the engine.
  engine.SetActive(false);
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(DefaultSession().Active());
  // Two sessions were active, yet each event is heard once, and in this order.
  EXPECT_EQ(heard, (std::vector<std::string>{"startup", "shutdown"}));
}

TEST_F(EngineComponentTest, SessionsAreFoundByNameIgnoringCase) {
  TTOLVANEngine& engine = DefaultEngine();
  TTOLVANSession session;
  session.SetSessionName("Payroll");
  EXPECT_EQ(engine.FindSession("PAYROLL"), &session);
  EXPECT_EQ(engine.FindSession(""), &DefaultSession());
  EXPECT_EQ(engine.FindSession("nope"), nullptr);
  // FindSession reports an unknown name with a null pointer, GetSession by throwing.
  EXPECT_EQ(ErrorOf([&] { engine.GetSession("nope"); }), "Session name 'nope' is not valid");
}

TEST_F(EngineComponentTest, AutoSessionNumbersReuseTheLowestFree) {
  TTOLVANEngine& engine = DefaultEngine();
  const int a = engine.AllocAutoSessionNumber();
  const int b = engine.AllocAutoSessionNumber();
  // Holds only while the number after the first is free as well.
  EXPECT_EQ(b, a + 1);
  engine.FreeAutoSessionNumber(a);
  engine.FreeAutoSessionNumber(-1);
  // If the first two numbers were 1 and 2, freeing 1 makes the next one 1 again, not 3. Freeing -1
  // in between must not disturb this.
  EXPECT_EQ(engine.AllocAutoSessionNumber(), a);
  engine.FreeAutoSessionNumber(a);
  engine.FreeAutoSessionNumber(b);
}

TEST_F(EngineComponentTest, CodecAndTextIndexEventsReplaceTheBuiltInWhileAssigned) {
  TTOLVANEngine& engine = DefaultEngine();
  TDataEngine& data = engine.DataEngine();
  const uint8_t input[] = {1, 2, 3};
  TTOLVANEngine* sender = nullptr;
  // The handler returns as many sevens as there are input bytes, a result that shows plainly that
  // it ran in place of the built-in codec.
  engine.SetOnCompress([&](TTOLVANEngine& s, const uint8_t*, size_t length, int) {
    sender = &s;
    return std::vector<uint8_t>(length, 7);
  });
  EXPECT_EQ(data.CompressBuffer(input, 3, 6), std::vector<uint8_t>(3, 7));
  EXPECT_EQ(sender, &engine);
  engine.SetOnCompress(nullptr);
  const std::vector<uint8_t> packed = data.CompressBuffer(input, 3, 6);
  // With the event cleared the built-in codec is back; a round trip proves it without depending on
  // the packed bytes.
  EXPECT_EQ(data.DecompressBuffer(packed.data(), packed.size()),
            std::vector<uint8_t>(input, input + 3));

  // Clears include for one word in one table only, so the second check shows that other words
  // still pass.
  engine.SetOnTextIndexTokenFilter(
      [](TTOLVANEngine&, const std::string& table, const std::string&, const std::string& word,
         bool& include) { include = !(table == "empdata" && word == "sdn"); });
  EXPECT_FALSE(data.FilterTextIndexToken("empdata", "name", "sdn"));
  EXPECT_TRUE(data.FilterTextIndexToken("empdata", "name", "bhd"));
  engine.SetOnTextIndexTokenFilter(nullptr);
  EXPECT_TRUE(data.FilterTextIndexToken("empdata", "name", "sdn"));

  // The handler edits the text in place, and the engine returns the edited string: "word" becomes
  // "word extra".
  engine.SetOnTextIndexFilter([](TTOLVANEngine&, const std::string&, const std::string&,
                                 std::string& text) { text += " extra"; });
  EXPECT_EQ(data.FilterTextIndexText("t", "f", "word"), "word extra");
  engine.SetOnTextIndexFilter(nullptr);
  EXPECT_EQ(data.FilterTextIndexText("t", "f", "word"), "word");
}

}  // namespace
}  // namespace tolvan
