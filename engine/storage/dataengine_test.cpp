/*
 * Follows an engine object through its life: it checks default settings, the limits and lock
 * positions worked out on activation, the locale list, in-memory files, and the sessions and
 * server that come from factories the caller installs. Each test builds its own engine, so no
 * state passes from one test to another. Order matters within a test: settings and factories go in
 * first, Activate closes the settings to change, and Deactivate opens them again and ends the
 * server and the in-memory files.
 */
#include "engine/storage/dataengine.h"

#include <gtest/gtest.h>

#include "engine/storage/openfiles.h"

namespace tolvan {
namespace {

TEST(DataEngine, FreshEngineAnswersEveryDefault) {
  TDataEngine engine;
  const TEngineSettings& s = engine.Settings();
  EXPECT_FALSE(engine.Active());
  EXPECT_EQ(s.EngineType, etClient);
  EXPECT_FALSE(engine.IsServer());
  EXPECT_EQ(engine.Server(), nullptr);
  EXPECT_EQ(s.EngineSignature, "LUMENDBSIG");
  EXPECT_TRUE(SameDigest(engine.SignatureDigest(), MD5OfString("LUMENDBSIG")));
  EXPECT_FALSE(s.LargeFileSupport);
  EXPECT_EQ(s.LockFileName, "tolvan.lck");
  EXPECT_EQ(s.MaxTableDataBufferSize, 32768);
  EXPECT_EQ(s.MaxTableDataBufferCount, 8192);
  EXPECT_EQ(s.MaxTableIndexBufferSize, 65536);
  EXPECT_EQ(s.MaxTableIndexBufferCount, 8192);
  EXPECT_EQ(s.MaxTableBlobBufferSize, 32768);
  EXPECT_EQ(s.MaxTableBlobBufferCount, 8192);
  const std::string extensions[] = {
      s.TableDataExtension,        s.TableIndexExtension,        s.TableBlobExtension,
      s.TableDataBackupExtension,  s.TableIndexBackupExtension,  s.TableBlobBackupExtension,
      s.TableDataUpgradeExtension, s.TableIndexUpgradeExtension, s.TableBlobUpgradeExtension,
      s.TableDataTempExtension,    s.TableIndexTempExtension,    s.TableBlobTempExtension};
  // The order is that of the array above, row by row. The last three entries repeat the first
  // three, because temporary files take the same extensions as ordinary tables; the backup and
  // upgrade files have their own.
  const std::string expected[] = {".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk",
                                  ".dup", ".iup", ".bup", ".dat", ".idx", ".blb"};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(extensions[i], expected[i]) << i;
  EXPECT_FALSE(s.CreateTempTablesInDatabase);
  EXPECT_EQ(s.TableFilterIndexThreshhold, 1);
  for (uint16_t wait :
       {s.TableReadLockWaitTime, s.TableWriteLockWaitTime, s.TableTransLockWaitTime})
    EXPECT_EQ(wait, 3);
  // The loop variable has to stay unsigned 16-bit: 32768 is one more than an int16_t can hold.
  for (uint16_t retries :
       {s.TableReadLockRetryCount, s.TableWriteLockRetryCount, s.TableTransLockRetryCount})
    EXPECT_EQ(retries, 32768);
  EXPECT_EQ(s.TableMaxReadLockCount, 100);
  EXPECT_TRUE(engine.FunctionTable().empty());
}

TEST(DataEngine, ActivationComputesLimitsAndLockBases) {
  const struct {
    bool Large;
    int64_t MaxSize;
    int32_t MaxRecords;
    int64_t Base;
  } cases[] = {
      {false, 4000000000LL, 200000000, 4294967295LL},
      {true, 128000000000LL, 1000000000, 9223372036854775807LL},
  };
  for (const auto& c : cases) {
    // A new engine for each case, because LargeFileSupport can't be changed once the engine is
    // active.
    TDataEngine engine;
    engine.ChangeSettings([&](TEngineSettings& s) { s.LargeFileSupport = c.Large; });
    engine.Activate("my.lck");
    const TEngineLimits& l = engine.Limits();
    EXPECT_EQ(engine.Settings().LockFileName, "my.lck");
    EXPECT_EQ(l.MaxTableFileSize, c.MaxSize);
    EXPECT_EQ(l.MaxRecordCount, c.MaxRecords);
    EXPECT_EQ(l.Locks.LockFileBase, c.Base);
    EXPECT_EQ(l.Locks.DataFileBase, c.Base);
    // The positions are counted down from the base. With small files the base is 4294967295, so
    // TransBase is 4294901760, ReadWriteBase is 4294897664 and the all-write range starts at
    // 4026466304, ending where ReadWriteBase begins.
    EXPECT_EQ(l.Locks.TransBase, c.Base - 65535);
    EXPECT_EQ(l.Locks.ReadWriteBase, c.Base - 65535 - 4096);
    EXPECT_EQ(l.Locks.AllWriteStart + l.Locks.AllWriteLength, l.Locks.ReadWriteBase);
    EXPECT_EQ(l.Locks.AllWriteLength, 268431360);
    EXPECT_EQ(l.Locks.SemaphoreBase, c.Base - c.MaxRecords);
    EXPECT_EQ(l.Locks.TableLockStart + l.Locks.TableLockLength, c.Base);
  }
}

TEST(DataEngine, SettingsAreRefusedWhileActive) {
  TDataEngine engine;
  engine.Activate("tolvan.lck");
  EXPECT_THROW(engine.ChangeSettings([](TEngineSettings& s) { s.LargeFileSupport = true; }),
               EEngineActive);
  EXPECT_THROW(engine.SetSignature("OTHERSIGNA"), EEngineActive);
  // The refusal must come before the change takes hold, so the flag still has its default after
  // the throw.
  EXPECT_FALSE(engine.Settings().LargeFileSupport);
  engine.Deactivate();
  engine.SetSignature("OTHERSIGNA");
  EXPECT_TRUE(SameDigest(engine.SignatureDigest(), MD5OfString("OTHERSIGNA")));
  EXPECT_TRUE(SameDigest(TDataEngine::DefaultSignatureDigest(), MD5OfString("LUMENDBSIG")));
  // Readers take the current signature's files and the built-in one's only.
  EXPECT_TRUE(engine.AcceptsSignatureDigest(MD5OfString("OTHERSIGNA")));
  EXPECT_TRUE(engine.AcceptsSignatureDigest(MD5OfString("LUMENDBSIG")));
  EXPECT_FALSE(engine.AcceptsSignatureDigest(MD5OfString("THIRDSIGNA")));
}

TEST(DataEngine, OwnsItsLocaleListFromTheStart) {
  TDataEngine engine;
  const TDataLocales& locales = engine.Locales();
  ASSERT_GT(locales.Count(), 1u);
  EXPECT_EQ(locales.Item(0).Name(), "ANSI Standard");
  // A table's locale sorts by its own order, not by bytes.
  EXPECT_EQ(locales.GetLocaleID("English (United Kingdom)"), 2057u);
  // Compares addresses, not contents: the two locale IDs must lead to separate table objects.
  EXPECT_NE(&locales.GetCollationTable(2057), &locales.GetCollationTable(0));
  engine.LoadLocales();  // building it again gives the same list
  // The list is fetched again, so the check doesn't lean on a reference taken before the rebuild.
  EXPECT_EQ(engine.Locales().GetLocaleID("English (United Kingdom)"), 2057u);
}

TEST(DataEngine, InMemoryFilesDoNotSurviveDeactivation) {
  TDataEngine engine;
  engine.Activate("tolvan.lck");
  const auto created = engine.Files().CreateFile("memory/pay.dat", true, false, false);
  // Stops the test here if creation failed, since the check after reactivation would then pass for
  // the wrong reason.
  ASSERT_GE(created.Handle, 0);
  EXPECT_TRUE(engine.Files().FileExists("memory/pay.dat", true));
  engine.Deactivate();
  engine.Activate("tolvan.lck");
  EXPECT_FALSE(engine.Files().FileExists("memory/pay.dat", true));
}

TEST(DataEngine, TableVersionTextsAndValidity) {
  const struct {
    uint8_t Version;
    const char* Text;
    bool Valid;
  } cases[] = {
      {0, "1.00", true}, {3, "1.08", true}, {6, "4.00", true}, {7, "", false}, {255, "", false}};
  // An unknown version gives an empty text, not an exception; 7 directly follows the highest valid
  // version tried here, and 255 is the largest a uint8_t holds.
  for (const auto& c : cases) {
    EXPECT_EQ(TDataEngine::GetTableVersionText(c.Version), c.Text);
    EXPECT_EQ(TDataEngine::IsValidTableVersion(c.Version), c.Valid);
  }
}

TEST(DataEngine, SessionsComeFromTheSessionLayer) {
  TDataEngine engine;
  EXPECT_THROW(engine.CreateSession(), std::logic_error);
  engine.SetSessionFactory([](TDataEngine& e) { return std::make_unique<TDataSessionBase>(e); });
  TDataSessionBase& a = engine.CreateSession();
  engine.CreateSession();
  EXPECT_EQ(&a.Engine, &engine);
  // Built on the same engine but not by CreateSession. Freeing it must leave the count at 2 and
  // must not delete it, as it lives on the stack.
  TDataSessionBase stranger(engine);
  engine.FreeSession(&stranger);
  EXPECT_EQ(engine.SessionCount(), 2u);
  engine.FreeSession(&a);
  EXPECT_EQ(engine.SessionCount(), 1u);
  engine.FreeSessions();
  EXPECT_EQ(engine.SessionCount(), 0u);
}

// Records server calls in a log owned by the test. It keeps a reference, so the log has to outlive
// the server; the destructor writes too, which makes the moment of destruction visible.
class TFakeServer : public TDataServerBase {
 public:
  explicit TFakeServer(std::vector<std::string>& log) : Log(log) {}
  ~TFakeServer() override { Log.push_back("stop"); }
  void StartAdminServer() override { Log.push_back("admin"); }
  void StartServer() override { Log.push_back("main"); }
  std::vector<std::string>& Log;
};

TEST(DataEngine, ServerEngineCreatesStartsAndFreesItsServer) {
  // Declared before the engine so that it is destroyed after it, and a server still held by the
  // engine could write its "stop" entry.
  std::vector<std::string> log;
  TDataEngine engine;
  engine.ChangeSettings([](TEngineSettings& s) { s.EngineType = etServer; });
  // A server engine without a factory can't activate, and the failed attempt must leave it
  // inactive so that a second Activate can succeed.
  EXPECT_THROW(engine.Activate("tolvan.lck"), std::logic_error);
  EXPECT_FALSE(engine.Active());
  int port = 0;
  engine.SetServerFactory([&](TDataEngine&, const TServerSettings& settings) {
    port = settings.ServerMainPort;
    return std::make_unique<TFakeServer>(log);
  });
  TServerSettings settings;
  settings.ServerMainPort = 12005;
  engine.Activate("tolvan.lck", settings);
  engine.StartAdminServer();
  engine.StartServer();
  engine.Deactivate();
  EXPECT_EQ(port, 12005);
  // The "stop" entry shows that Deactivate destroyed the server, because the engine itself is
  // still alive at this point.
  EXPECT_EQ(log, (std::vector<std::string>{"admin", "main", "stop"}));
  EXPECT_EQ(engine.Server(), nullptr);
}

TEST(DataEngine, ErrorAndRequestNamesPassThrough) {
  EXPECT_EQ(TDataEngine::GetErrorName(0), "TOLVAN_NONE");
  EXPECT_EQ(TDataEngine::GetErrorName(11300), "");
  EXPECT_EQ(TDataEngine::GetRequestName(20), "REQUEST_LOGIN");
}

}  // namespace
}  // namespace tolvan
