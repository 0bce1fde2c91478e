/*
 * Exercises component ownership, naming, free notification and the loading state, then the
 * application's exception handler, the login dialog hook and the events of a connection. A probe
 * class counts destructions through a pointer to the test's own counter and records the components
 * reported to it as removed, so a test can inspect the outcome after the objects are gone. The
 * exception handler and the dialog hook are process-wide, so a test that sets one clears it again
 * before it ends.
 */
#include "engine/datasets/component.h"

#include <gtest/gtest.h>

#include "engine/datasets/arraydataset_fixture.h"
#include "engine/datasets/connection.h"
#include "engine/datasets/dberrors.h"

namespace tolvan {
namespace {

// Counts its destructions and what it hears.
class TProbe : public TComponent {
 public:
  TProbe(TComponent* owner, int* freed) : TComponent(owner), Freed_(freed) {}
  ~TProbe() override { ++*Freed_; }
  std::vector<TComponent*> Removed;

 protected:
  // Calls the base first, then records removals alone; insertions reach the base but leave no
  // trace in Removed.
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove) Removed.push_back(component);
  }

 private:
  // Points at a counter that must outlive the probe, since the destructor writes through it.
  int* Freed_;
};

TEST(Component, OwnerFreesWhatItOwnsAndFreedOnesLeaveTheOwner) {
  int freed = 0;
  auto owner = std::make_unique<TProbe>(nullptr, &freed);
  auto* a = new TProbe(owner.get(), &freed);
  new TProbe(owner.get(), &freed);
  a->SetName("a");
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->FindComponent("A"), a);
  delete a;  // freed by hand: leaves its owner
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(freed, 1);
  // One probe is already gone, so the owner and its remaining child bring the count from 1 to 3.
  owner.reset();
  EXPECT_EQ(freed, 3);
}

TEST(Component, NamesAreIdentifiersUniqueWithinTheOwner) {
  int freed = 0;
  TProbe owner(nullptr, &freed);
  auto* a = new TProbe(&owner, &freed);
  auto* b = new TProbe(&owner, &freed);
  a->SetName("tblEmp");
  EXPECT_THROW(b->SetName("TBLEMP"), EDatabaseError);
  EXPECT_THROW(b->SetName("1abc"), EDatabaseError);
  // Neither refused name was stored: one differs from a taken name only by case, the other starts
  // with a digit.
  EXPECT_EQ(b->Name(), "");
  b->SetName("tblPay");
  EXPECT_EQ(b->Name(), "tblPay");
}

TEST(Component, FreeNotificationTellsTheOtherComponent) {
  int freed = 0;
  TProbe watcher(nullptr, &freed);
  auto watched = std::make_unique<TProbe>(nullptr, &freed);
  watched->FreeNotification(&watcher);
  // Kept for the comparison below, which uses only the address and does not read the freed object.
  TComponent* raw = watched.get();
  watched.reset();
  EXPECT_EQ(watcher.Removed, (std::vector<TComponent*>{raw}));
}

TEST(Component, FreeNotificationIsDroppedWhenTheWatcherGoesFirst) {
  int freed = 0;
  TProbe watched(nullptr, &freed);
  {
    TProbe watcher(nullptr, &freed);
    watched.FreeNotification(&watcher);
  }
  SUCCEED();  // freeing `watched` later must not reach the freed watcher
}

TEST(Component, ADataSetOpenedWhileLoadingOpensWhenLoaded) {
  TArrayDataSet data(nullptr, {{"n", ftInteger}});
  data.Loading();
  data.Open();
  // Open only stored the request; Loaded carries it out.
  EXPECT_FALSE(data.Active());
  data.Loaded();
  EXPECT_TRUE(data.Active());
}

TEST(Component, ErrorsCarryTheComponentsNameAndEngineErrorsAreDataErrors) {
  int freed = 0;
  TProbe probe(nullptr, &freed);
  probe.SetName("tblEmp");
  try {
    DatabaseErrorFmt(dbmsg::FieldNotFound, {"eno"}, &probe);
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "tblEmp: Field 'eno' not found");
  }
  try {
    RaiseError(TOLVAN_EOF);
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(GetErrorCode(e), TOLVAN_EOF);
  }
}

TEST(Component, TheApplicationHandlerShowsErrorsButNotASilentAbort) {
  std::vector<std::string> shown;
  SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  HandleApplicationException(EDatabaseError("boom"));
  HandleApplicationException(EAbort());
  // The handler captures `shown` by reference, so it is cleared before that vector goes out of
  // scope.
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"boom"}));
  EXPECT_THROW(Abort(), EAbort);
}

TEST(Component, AbsentDialogsAnswerFalse) {
  std::string user = "u", password = "p";
  EXPECT_FALSE(HasLoginDialog());
  EXPECT_FALSE(LoginDialog("MyData", user, password));
  SetLoginDialog([](const std::string&, std::string& u, std::string&) {
    u = "admin";
    return true;
  });
  EXPECT_TRUE(LoginDialog("MyData", user, password));
  EXPECT_EQ(user, "admin");
  SetLoginDialog(nullptr);
}

// The smallest connection: connecting only flips Up, which a test can read directly, without going
// through Connected.
class TTestConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  bool Up = false;

 protected:
  bool GetConnected() override { return Up; }
  void DoConnect() override { Up = true; }
  void DoDisconnect() override { Up = false; }
};

TEST(Component, ConnectionRunsItsEventsAndClosesItsDataSets) {
  TTestConnection connection;
  std::vector<std::string> heard;
  connection.BeforeConnect = [&](TCustomConnection&) { heard.push_back("before connect"); };
  connection.AfterConnect = [&](TCustomConnection&) { heard.push_back("after connect"); };
  connection.AfterDisconnect = [&](TCustomConnection&) { heard.push_back("after disconnect"); };
  TArrayDataSet data(nullptr, {{"n", ftInteger}});
  connection.RegisterClient(&data);
  connection.Open();
  data.Open();
  connection.Open();  // already connected: nothing
  connection.Close();
  EXPECT_FALSE(data.Active());
  EXPECT_EQ(heard,
            (std::vector<std::string>{"before connect", "after connect", "after disconnect"}));
  // Closing ends no registration; the dataset stays on the list for the next connect.
  EXPECT_EQ(connection.DataSetCount(), 1);
}

TEST(Component, ConnectionForgetsAFreedDataSet) {
  TTestConnection connection;
  {
    TArrayDataSet data(nullptr, {{"n", ftInteger}});
    connection.RegisterClient(&data);
  }
  // The dataset's destruction reached the connection's Notification with opRemove, which erased it
  // from the list.
  EXPECT_EQ(connection.DataSetCount(), 0);
}

TEST(Component, ConnectionSetWhileLoadingConnectsWhenLoaded) {
  TTestConnection connection;
  connection.Loading();
  connection.Open();
  EXPECT_FALSE(connection.Up);
  connection.Loaded();
  EXPECT_TRUE(connection.Up);
}

}  // namespace
}  // namespace tolvan
