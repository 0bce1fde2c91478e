/*
 * Runs the tool's commands in-process on a scratch folder and checks the exit status, the messages
 * and what is really stored. The fixture creates an empty conames table and keeps its own database
 * name for the folder, so results are read independently of the tool's code for showing them. One
 * group of tests writes and reads back settings, a parameterized group goes through refusals, and
 * the last two cover a table with too many rows and the main-office marker.
 */
#include "app/ctrlstring/ctrlstringtool.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/controlstring.h"
#include "core/ctrlcipher.h"
#include "core/globals.h"
#include "engine/base/testsupport.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/datasets/tolvantable.h"
#include "schema/createtables.h"
#include "schema/tabledefs.h"

namespace lumen {
namespace {

using namespace tolvan;

// Conames stays closed between checks: tests open it to look at or add rows and close it again
// before the next run of the tool.
class CtrlStringToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DefaultSession().Open();
    DefaultSession().AddPassword(Globals().gTablePassword);
    Database = std::make_unique<TTOLVANDatabase>();
    Database->SetDatabaseName("ToolTestData");
    Database->SetDirectory(Dir.Path().string());
    Conames = std::make_unique<TTOLVANTable>();
    Conames->SetDatabaseName("ToolTestData");
    Conames->SetTableName("conames");
    ASSERT_TRUE(CreateTableIfMissing(*Conames, "ToolTestData", *FindTableDef("conames"), nullptr));
  }
  void TearDown() override {
    // The table goes before the database it belongs to.
    Conames.reset();
    Database.reset();
  }

  int Run(const std::vector<std::string>& args) {
    // Both streams are emptied first, so Out and Err hold the messages of the latest run alone.
    Out.str("");
    Err.str("");
    return RunCtrlStringTool(args, Out, Err);
  }
  std::string Folder() const { return Dir.Path().string(); }

  ScratchDir Dir{"ctrlstring"};
  std::unique_ptr<TTOLVANDatabase> Database;
  std::unique_ptr<TTOLVANTable> Conames;
  std::ostringstream Out, Err;
};

// Three runs of set on the same folder: a server without a port, one with a port and traffic
// password, then a local session. Each must replace the row of the one before.
TEST_F(CtrlStringToolTest, SetThenShowRoundTripsAndRewritesTheOneRow) {
  ASSERT_EQ(Run({"set", Folder(), "sessiontype=R", "remotedb=Pay Data", "remoteip=10.0.0.9",
                 "remoteuser=clerk", "remotepass=pw, 1"}),
            0)
      << Err.str();
  ASSERT_EQ(Run({"show", Folder()}), 0) << Err.str();
  // Passwords are shown as one asterisk a character, five for "pw, 1". An empty remotedbctrl still
  // gets its line, but trafficpass is listed only when it is set, as the second show below
  // confirms.
  EXPECT_EQ(Out.str(),
            "sessiontype=R\nremotedb=Pay Data\nremotedbctrl=\nremoteip=10.0.0.9\n"
            "remoteuser=clerk\nremotepass=*****\n");

  // What start-up reads: the one row's ctrl, deciphered with the program's
  // phrase, keys taken by ParseKeyValue.
  Conames->Open();
  ASSERT_EQ(Conames->RecordCount(), 1);
  const std::string plain =
      DecryptWithPassPhrase(Conames->FieldByName("ctrl")->AsString(), Globals().gPassPhrase);
  Conames->Close();
  EXPECT_EQ(ParseKeyValue(plain, " remoteip="), "10.0.0.9");
  // The comma and space inside the password must not be taken for the end of the value.
  EXPECT_EQ(ParseKeyValue(plain, "remotepass="), "pw, 1");

  // A server on its own port, reached with its traffic password.
  ASSERT_EQ(Run({"set", Folder(), "sessiontype=R", "remotedb=Pay Data", "remoteip=db.local:13005",
                 "remoteuser=clerk", "remotepass=pw", "trafficpass=wire"}),
            0)
      << Err.str();
  ASSERT_EQ(Run({"show", Folder()}), 0) << Err.str();
  EXPECT_EQ(Out.str(),
            "sessiontype=R\nremotedb=Pay Data\nremotedbctrl=\nremoteip=db.local:13005\n"
            "remoteuser=clerk\nremotepass=**\ntrafficpass=****\n");

  ASSERT_EQ(Run({"set", Folder(), "sessiontype=L"}), 0) << Err.str();
  Conames->Open();
  EXPECT_EQ(Conames->RecordCount(), 1) << "the row is changed, not added";
  Conames->Close();
  ASSERT_EQ(Run({"show", Folder()}), 0);
  // The first 14 characters are exactly the line "sessiontype=L" with its line break; the lines
  // after it are not compared.
  EXPECT_EQ(Out.str().substr(0, 14), "sessiontype=L\n");
}

// One refused command line: status is 2 for wrong use and 1 for values or a folder the tool cannot
// work with, and errorPart is a piece of text the message must contain.
struct TToolRefusal {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* errorPart;
};

class CtrlStringToolRefusalTest : public CtrlStringToolTest,
                                  public ::testing::WithParamInterface<TToolRefusal> {};

// The row count of 0 afterwards proves that a refusal came before anything was written, for
// commands that passed the argument check as well.
TEST_P(CtrlStringToolRefusalTest, RefusesAndWritesNothing) {
  std::vector<std::string> args = GetParam().args;
  // The scratch folder does not exist yet when the cases are listed, so they write FOLDER and its
  // path is put in here.
  if (args.size() > 1 && args[1] == "FOLDER") args[1] = Folder();
  EXPECT_EQ(Run(args), GetParam().status);
  EXPECT_NE(Err.str().find(GetParam().errorPart), std::string::npos) << Err.str();
  Conames->Open();
  EXPECT_EQ(Conames->RecordCount(), 0);
  Conames->Close();
}

// The last two cases need sessiontype=R, because the server address is checked for that type
// alone: first with no address at all, then with port 70000, above the limit of 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, CtrlStringToolRefusalTest,
    ::testing::Values(
        TToolRefusal{"NoCommand", {}, 2, "usage"},
        TToolRefusal{"UnknownCommand", {"get", "FOLDER"}, 2, "usage"},
        TToolRefusal{"UnknownKey", {"set", "FOLDER", "remotehost=x"}, 2, "remotehost"},
        TToolRefusal{"Bracket", {"set", "FOLDER", "remotedb=a]"}, 1, "remotedb="},
        TToolRefusal{"KeyInValue", {"set", "FOLDER", "remoteuser=remotepass=x"}, 1, "key"},
        TToolRefusal{
            "TooLong", {"set", "FOLDER", "remotedb=" + std::string(120, 'x')}, 1, "at most 300"},
        TToolRefusal{"ShowOfNoRow", {"show", "FOLDER"}, 1, "0 rows"},
        TToolRefusal{"RemoteWithoutServer", {"set", "FOLDER", "sessiontype=R"}, 1, "remoteip"},
        TToolRefusal{"RemotePortOutOfRange",
                     {"set", "FOLDER", "sessiontype=R", "remoteip=db:70000"},
                     1,
                     "port from 1 to 65535"}),
    [](const ::testing::TestParamInfo<TToolRefusal>& info) { return info.param.name; });

// The settings are valid, so the command gets as far as the table, where two rows leave it open
// which one to change. The refusal comes back as status 1 with the number of rows.
TEST_F(CtrlStringToolTest, SeveralRowsAreRefused) {
  Conames->Open();
  for (int i = 0; i < 2; ++i) {
    Conames->Append();
    Conames->FieldByName("ctrl")->SetAsString("x");
    Conames->Post();
  }
  Conames->Close();
  EXPECT_EQ(Run({"set", Folder(), "sessiontype=R", "remoteip=10.0.0.9"}), 1);
  EXPECT_NE(Err.str().find("holds 2 rows"), std::string::npos) << Err.str();
}

// Checking the folder before the command as well shows that the marker is what makes the
// difference. A folder that does not exist is not created: the command fails with status 1.
TEST_F(CtrlStringToolTest, MarkerMakesTheFolderTheMainOffice) {
  EXPECT_FALSE(IsMainOfficeIn(Folder(), Globals().gMarkerPassPhrase, Globals().gMarkerText));
  ASSERT_EQ(Run({"marker", Folder()}), 0) << Err.str();
  EXPECT_TRUE(IsMainOfficeIn(Folder(), Globals().gMarkerPassPhrase, Globals().gMarkerText));
  EXPECT_EQ(Run({"marker", Dir.File("missing/deeper")}), 1);
  EXPECT_NE(Err.str().find("Unable to write"), std::string::npos);
}

}  // namespace
}  // namespace lumen
