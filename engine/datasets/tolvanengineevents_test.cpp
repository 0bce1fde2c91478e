/*
 * Drives the engine's trigger and record-error events through real writes to an employee table. A
 * test assigns handlers on the engine, posts a change, and checks both what the handlers were
 * given and what ended up in the table. Handlers live on the engine and not on the table, so they
 * have to be cleared after each test.
 */
#include <gtest/gtest.h>

#include "engine/base/errorcodes.h"
#include "engine/datasets/tablecomponent_fixture.h"
#include "engine/datasets/tolvanbasedataset.h"

namespace tolvan {
namespace {

class EngineEventsTest : public TableComponentTest {
 protected:
  // The row is added before a test assigns its handlers, so they do not hear it. Later tests rely
  // on it: its rate of 30, its key E01 as the duplicate, and a starting count of one.
  void SetUp() override {
    TableComponentTest::SetUp();
    Emp = &Employees();
    Emp->Open();
    AddEmployee(*Emp, "E01", "Ahmad", 30.00);
  }
  // Several handlers capture locals of the test body by reference, so they are dropped before the
  // base fixture is torn down and could call them.
  void TearDown() override {
    TTOLVANEngine& engine = DefaultEngine();
    for (auto* event :
         {&engine.BeforeInsertTrigger, &engine.AfterInsertTrigger, &engine.BeforeUpdateTrigger,
          &engine.AfterUpdateTrigger, &engine.BeforeDeleteTrigger, &engine.AfterDeleteTrigger})
      *event = nullptr;
    engine.OnInsertError = engine.OnUpdateError = engine.OnDeleteError = nullptr;
    TableComponentTest::TearDown();
  }
  TTOLVANTable* Emp = nullptr;
};

TEST_F(EngineEventsTest, BeforeUpdateHandlerRaisingFailsTheUpdateNamingTheTable) {
  DefaultEngine().BeforeUpdateTrigger = [](TTOLVANEngine&, TTOLVANSession&, TTOLVANDatabase&,
                                           const std::string&, TTOLVANRecord&) {
    // RunTrigger wraps a standard exception in an engine error that carries the trigger code, the
    // table name and this text as the message.
    throw std::runtime_error("rate frozen");
  };
  Emp->Edit();
  Emp->FieldByName("rate")->SetAsFloat(99);
  try {
    Emp->Post();
    FAIL() << "the update went through";
  } catch (const ETOLVANEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TOLVAN_TRIGGERERROR);
    EXPECT_EQ(error.Context().Table, "emp");
    EXPECT_EQ(error.Context().Message, "rate frozen");
  }
  Emp->Cancel();
  DefaultEngine().BeforeUpdateTrigger = nullptr;
  // Reads the row again, so the check sees the stored rate and not the 99 from the edit.
  Emp->Refresh();
  EXPECT_EQ(Emp->FieldByName("rate")->AsFloat(), 30.0);
}

TEST_F(EngineEventsTest, TriggersSeeTheRecordWithTheWritingComponents) {
  std::vector<std::string> heard;
  TTOLVANEngine& engine = DefaultEngine();
  engine.BeforeInsertTrigger = [&](TTOLVANEngine&, TTOLVANSession& session,
                                   TTOLVANDatabase& database, const std::string& table,
                                   TTOLVANRecord& record) {
    // The components are found by matching the engine session and the data directory of the write,
    // so the handler gets the very objects in use here and not ones made for the event.
    EXPECT_EQ(&session, &DefaultSession());
    EXPECT_EQ(&database, Database.get());
    EXPECT_TRUE(record.IsEditing());
    heard.push_back("before " + table + " " + record.DataSet().FieldByName("eno")->AsString());
    // What a before trigger writes is written to the table.
    record.DataSet().FieldByName("name")->SetAsString("checked");
  };
  engine.AfterInsertTrigger = [&](TTOLVANEngine&, TTOLVANSession&, TTOLVANDatabase&,
                                  const std::string& table, TTOLVANRecord& record) {
    // The record held in edit state for the before event is finished first, then attached afresh
    // without Edit for the after event.
    EXPECT_FALSE(record.IsEditing());
    heard.push_back("after " + table + " " + record.DataSet().FieldByName("name")->AsString());
  };
  AddEmployee(*Emp, "E02", "Mei Ling", 7.25);
  EXPECT_EQ(heard, (std::vector<std::string>{"before emp E02", "after emp checked"}));
  EXPECT_EQ(Emp->Lookup("eno", TVariant(std::string("E02")), "name").AsString(), "checked");
}

TEST_F(EngineEventsTest, InsertErrorAnsweredWithRetryKeepsTheRecordInEditAndSucceeds) {
  int calls = 0;
  DefaultEngine().OnInsertError = [&](TTOLVANEngine&, TTOLVANSession&, TTOLVANDatabase&,
                                      const std::string& table, TTOLVANRecord& record,
                                      const std::exception&, TDataAction& action) {
    ++calls;
    EXPECT_EQ(table, "emp");
    EXPECT_EQ(action, daFail);
    EXPECT_TRUE(record.IsEditing());
    // The key must change before the retry; with E01 again the insert would be refused again.
    record.DataSet().FieldByName("eno")->SetAsString("E99");
    action = daRetry;
  };
  bool editingAtRetry = false;
  DefaultEngine().BeforeInsertTrigger = [&](TTOLVANEngine&, TTOLVANSession&, TTOLVANDatabase&,
                                            const std::string&, TTOLVANRecord& record) {
    // The first run comes before any error and is skipped; only the run after daRetry, when calls
    // is 1, counts.
    if (calls > 0) editingAtRetry = record.IsEditing();
  };
  AddEmployee(*Emp, "E01", "Twin", 1.0);  // E01 exists: the key is refused once
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(editingAtRetry);
  EXPECT_EQ(Emp->Lookup("eno", TVariant(std::string("E99")), "name").AsString(), "Twin");
  // E01 from SetUp and the retried row, stored as E99.
  EXPECT_EQ(Emp->RecordCount(), 2);
}

TEST_F(EngineEventsTest, UnansweredErrorsFailTheWrite) {
  DefaultEngine().OnUpdateError = [](TTOLVANEngine&, TTOLVANSession&, TTOLVANDatabase&,
                                     const std::string&, TTOLVANRecord&, const std::exception&,
                                     TDataAction&) {};
  Emp->Append();
  Emp->FieldByName("eno")->SetAsString("E01");
  // The failing write is an insert and only the update event is assigned, so RunRecordError finds
  // no handler and leaves the action at daFail.
  EXPECT_NE(EngineCodeOf([&] { Emp->Post(); }), 0);
  Emp->Cancel();
  EXPECT_EQ(Emp->RecordCount(), 1);
}

}  // namespace
}  // namespace tolvan
