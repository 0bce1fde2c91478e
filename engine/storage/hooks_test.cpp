/*
 * Checks how the engine object's call-outs behave when a hook is missing, installed, nested or
 * throwing. Each test installs lambdas on the fixture's engine and calls the Do, Filter or Extract
 * methods directly, with null database and cursor pointers where these are asked for, so no table
 * is opened. The session's server-event mark is the state watched most closely: it must be set
 * inside a hook and be gone after the outermost call. The server tests first switch the engine
 * type, because a non-server engine keeps its server hooks silent.
 */
#include "engine/storage/hooks.h"

#include <gtest/gtest.h>

#include "engine/storage/dataengine.h"

namespace tolvan {
namespace {

// Session is built from Engine, so Engine must stay declared before it; members are constructed in
// this order and destroyed in reverse.
class Hooks : public ::testing::Test {
 protected:
  TDataEngine Engine;
  TDataSessionBase Session{Engine};
  std::vector<uint8_t> Record = std::vector<uint8_t>(32);
};

TEST_F(Hooks, NestedTriggerKeepsTheOuterMarkUntilItReturns) {
  std::vector<bool> marks;
  Engine.SetTriggerHandler([&](TTriggerKind kind, TDataSessionBase& session, TDataDirectory*,
                               TDataCursor*, int32_t, std::span<const uint8_t>,
                               std::span<uint8_t> record) {
    marks.push_back(session.InServerEvent());
    // Only the insert kind calls again, and with the update kind, so the nesting stops at depth
    // two.
    if (kind == tkBeforeInsert)  // the trigger changes another record
      Engine.DoTrigger(tkBeforeUpdate, session, nullptr, nullptr, 7, {}, record);
    marks.push_back(session.InServerEvent());
  });
  Engine.DoTrigger(tkBeforeInsert, Session, nullptr, nullptr, -1, {}, Record);
  // The order is outer entry, inner entry, inner end, outer end. The fourth value is the telling
  // one: it would be false if the inner call cleared the mark instead of leaving it to the outer
  // call.
  EXPECT_EQ(marks, (std::vector<bool>{true, true, true, true}));
  EXPECT_FALSE(Session.InServerEvent());
}

TEST_F(Hooks, MarkIsRestoredWhenTheHookThrowsAndNeverSetWithoutHook) {
  Engine.DoTrigger(tkAfterDelete, Session, nullptr, nullptr, 3, {}, Record);
  EXPECT_FALSE(Session.InServerEvent());
  // The handler never returns normally, so only the destructor of the mark, run during unwinding,
  // can clear it.
  Engine.SetTriggerHandler([](auto&&...) { throw std::runtime_error("trigger"); });
  EXPECT_THROW(Engine.DoTrigger(tkAfterDelete, Session, nullptr, nullptr, 3, {}, Record),
               std::runtime_error);
  EXPECT_FALSE(Session.InServerEvent());
}

TEST_F(Hooks, RecordErrorHookDecidesTheAction) {
  TDataAction action = daFail;
  const std::runtime_error error("x");
  Engine.DoRecordError(ekUpdate, Session, nullptr, nullptr, 1, Record, error, action);
  // With no handler the caller's own daFail comes back unchanged.
  EXPECT_EQ(action, daFail);
  Engine.SetRecordErrorHandler([](TRecordErrorKind kind, TDataSessionBase& session, TDataDirectory*,
                                  TDataCursor*, int32_t, std::span<uint8_t>, const std::exception&,
                                  TDataAction& act) {
    EXPECT_TRUE(session.InServerEvent());
    // The action changes for one kind only, so daRetry below also shows that the kind reached the
    // handler.
    if (kind == ekDelete) act = daRetry;
  });
  Engine.DoRecordError(ekDelete, Session, nullptr, nullptr, 1, Record, error, action);
  EXPECT_EQ(action, daRetry);
}

TEST_F(Hooks, FunctionTableIsLoadedOnActivationCutToBoundsAndFoundInAnyCase) {
  EXPECT_FALSE(Engine.DoCustomFunction("MYFUNC", {}, {}).has_value());
  Engine.SetFunctionListHandler([](std::vector<TCustomFunctionEntry>& table, size_t) {
    table.push_back({"MyFunc", {6, 0}, {{1, 0}}});
    // 200 characters is over the bound of 128, so this entry shows the cut and the first one shows
    // that a short name is kept whole.
    table.push_back({std::string(200, 'f'), {6, 0}, {}});
  });
  Engine.Activate("tolvan.lck");
  ASSERT_NE(Engine.FindCustomFunction("MYFUNC"), nullptr);
  EXPECT_EQ(Engine.FindCustomFunction("MYFUNC")->Name, "MyFunc");
  EXPECT_EQ(Engine.FindCustomFunction("OTHER"), nullptr);
  EXPECT_EQ(Engine.FunctionTable()[1].Name.size(), 128u);
  Engine.SetCustomFunctionHandler([](const std::string& name, const std::vector<TEngineParam>&,
                                     TParamType, std::optional<std::vector<uint8_t>>& result) {
    // This comparison is exact, so the call below must pass the name in upper case; unlike
    // FindCustomFunction, DoCustomFunction does no matching of its own.
    if (name == "MYFUNC") result = std::vector<uint8_t>{42, 0, 0, 0};
  });
  EXPECT_EQ(Engine.DoCustomFunction("MYFUNC", {}, {6, 0}), (std::vector<uint8_t>{42, 0, 0, 0}));
  Engine.Deactivate();
  EXPECT_TRUE(Engine.FunctionTable().empty());
}

TEST_F(Hooks, ServerEventsOnlyInAServerEngine) {
  Engine.SetServerLogCountHandler([] { return 5; });
  Engine.SetServerLogRecordHandler([](int32_t n, TServerLogRecord& r) { r[0] = uint8_t(n); });
  // The handlers are already installed, so the zero comes from the engine type and not from a
  // missing hook.
  EXPECT_EQ(Engine.DoServerLogCount(), 0);
  Engine.ChangeSettings([](TEngineSettings& s) { s.EngineType = etServer; });
  EXPECT_EQ(Engine.DoServerLogCount(), 5);
  TServerLogRecord record;
  // The non-zero filler makes the later check meaningful: the handler writes only byte 0, so a
  // zero in byte 415, the last of 416, must come from the clearing.
  record.fill(0xEE);
  Engine.DoServerLogRecord(9, record);
  EXPECT_EQ(record[0], 9);
  EXPECT_EQ(record[415], 0);  // cleared before the hook fills it
}

TEST_F(Hooks, ServerProcedureClearsOutputAndMarksSession) {
  Engine.ChangeSettings([](TEngineSettings& s) { s.EngineType = etServer; });
  // Three entries go in and no handler is set, so the empty vector afterwards shows that clearing
  // does not depend on a hook.
  std::vector<TEngineParam> output(3);
  Engine.DoServerProcedure(Session, "p", {}, output);
  EXPECT_TRUE(output.empty());
  bool marked = false;
  Engine.SetServerProcedureHandler([&](TDataSessionBase& s, const std::string&,
                                       const std::vector<TEngineParam>&,
                                       std::vector<TEngineParam>&) { marked = s.InServerEvent(); });
  Engine.DoServerProcedure(Session, "p", {}, output);
  EXPECT_TRUE(marked);
  EXPECT_FALSE(Session.InServerEvent());
}

TEST_F(Hooks, TextIndexFiltersFallBackWhenHooksThrow) {
  EXPECT_EQ(Engine.FilterTextIndexText("t", "f", "Text"), "Text");
  Engine.SetTextIndexFilterHandler([](auto&, auto&, std::string& text) { text += "!"; });
  EXPECT_EQ(Engine.FilterTextIndexText("t", "f", "Text"), "Text!");
  // An int is thrown, not a std::exception, so the fallback has to hold for exceptions of any
  // type. The text comes back as it was passed in.
  Engine.SetTextIndexFilterHandler([](auto&, auto&, std::string&) { throw 1; });
  EXPECT_EQ(Engine.FilterTextIndexText("t", "f", "Text"), "Text");
  Engine.SetTextIndexTokenFilterHandler(
      [](auto&, auto&, const std::string& w) { return w != "the"; });
  EXPECT_FALSE(Engine.FilterTextIndexToken("t", "f", "the"));
  // A throwing token filter counts as accepting the word: the same "the" that the previous handler
  // refused is now indexed.
  Engine.SetTextIndexTokenFilterHandler([](auto&, auto&, auto&) -> bool { throw 1; });
  EXPECT_TRUE(Engine.FilterTextIndexToken("t", "f", "the"));
}

TEST_F(Hooks, TextIndexWordsPassThroughTheTokenHook) {
  TCharSet space, include;
  GetDefaultSpaceChars(space);
  GetDefaultIncludeChars(include);
  TLocaleStringList words;
  Engine.SetTextIndexTokenFilterHandler(
      [](const std::string& table, const std::string& field, const std::string& word) {
        // A word passes only if the table and field names arrive intact, so the count below checks
        // the arguments along with the filter.
        return table == "staff" && field == "notes" && word != "skip";
      });
  Engine.ExtractTextIndexWords("staff", "notes", "keep skip this", words, space, include,
                               TTextIndexWordMode::Count, false);
  // Three words go in and "skip" is refused, which leaves "keep" and "this".
  ASSERT_EQ(words.Count(), 2u);
  EXPECT_GE(words.IndexOf("keep"), 0);
  EXPECT_LT(words.IndexOf("skip"), 0);
}

}  // namespace
}  // namespace tolvan
