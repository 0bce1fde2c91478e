// The statement handle on a database: creation (and the remote refusal),
// handlers, and parameter values bound from their engine form.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/fielddesc.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {
namespace {

using SqlHandleTest = TablesTest;

TEST_F(SqlHandleTest, HandleOnALocalDatabaseNamesIt) {
  TDataDirectory& db = OpenDatabase(*Session);
  // Construction alone must attach the database: the two checks below run before anything is
  // prepared.
  TQueryStatement statement(db);
  EXPECT_EQ(statement.Directory, &db);
  EXPECT_EQ(statement.GetDisplayLocation(), db.GetDisplayLocation());
  try {
    // The select list is missing, so Prepare has to throw. If it returns, FAIL ends the test; an
    // exception of another type passes this catch and fails the test as well. The error's context
    // must name the database, so the caller can tell where the statement was headed.
    statement.Prepare("SELECT FROM t");
    FAIL() << "no error";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_SQLPARSE);
    EXPECT_EQ(e.Context().Database, db.GetDisplayLocation());
  }
}

TEST_F(SqlHandleTest, HandleOnARemoteSessionIsRefusedAtCreate) {
  TDataSession& remote = NewSession();
  remote.SetRemote(true);
  // The host name is set on the session, not on the database, and must come back as the Server of
  // the error's context.
  remote.RemoteHost = "payroll-server";
  // The remote database object as the client would hold it; opening one by
  // name is itself refused until the remote client exists.
  TDataDirectory db(remote, *remote.HandleTable(), "", "", "MyData");
  try {
    // The constructor itself must throw, since no other call is made on the statement before FAIL.
    TQueryStatement statement(db);
    FAIL() << "no error";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_REMOTECONNECT);
    EXPECT_EQ(e.Context().Server, "payroll-server");
  }
}

TEST_F(SqlHandleTest, HandlersAreCalledWhenSet) {
  // A statement can be built from a database name alone, without a database object. That is enough
  // for calling handlers here and for preparing text in the tests below.
  TQueryStatement statement("MyData");
  EXPECT_FALSE(statement.DoQueryProgress(10));  // no handler: nothing happens
  // The start values are the opposite of what the handler set later answers, so a call that
  // changes nothing can be told from one that reaches the handler.
  bool keepGoing = true, stopAsking = false;
  statement.DoDataLost(1, "x", keepGoing, stopAsking);
  EXPECT_TRUE(keepGoing);
  std::string log;
  uint16_t seen = 0;
  // The handler answers through its abort reference, and DoQueryProgress returns that answer: 20
  // gives false, 50 gives true because the bound is inclusive.
  statement.QueryProgressHandler = [&](uint16_t percent, bool& abort) {
    seen = percent;
    abort = percent >= 50;
  };
  statement.LogHandler = [&](const std::string& line) { log = line; };
  statement.DataLostHandler = [](uint8_t, const std::string&, bool& go, bool& stop) {
    go = false;
    stop = true;
  };
  EXPECT_FALSE(statement.DoQueryProgress(20));
  EXPECT_TRUE(statement.DoQueryProgress(50));
  EXPECT_EQ(seen, 50);
  statement.DoLog("step done");
  EXPECT_EQ(log, "step done");
  statement.DoDataLost(1, "x", keepGoing, stopAsking);
  EXPECT_FALSE(keepGoing);
  EXPECT_TRUE(stopAsking);
}

TEST_F(SqlHandleTest, SetMaxRowCountReachesThePreparedSelectOnly) {
  TQueryStatement select("MyData");
  // The limit is given before Prepare, so the statement has to keep it and pass it to the query
  // that Prepare leaves in Query. For the UPDATE the query's own value stays at -1, although the
  // same limit was set.
  select.SetMaxRowCount(5);
  select.Prepare("SELECT a FROM t");
  EXPECT_EQ(select.Query->MaxRowCount, 5);
  TQueryStatement update("MyData");
  update.SetMaxRowCount(5);
  update.Prepare("UPDATE t SET a = 1");
  EXPECT_EQ(update.Query->MaxRowCount, -1);
}

// ---- Parameter values ----

TTOLVANParam* AddParam(TTOLVANParams& params, const std::string& name) {
  // The parameter is returned so that its value can be set in the same expression. Parameters are
  // matched to nodes by position, so the order of the calls decides which node gets which value;
  // the names play no part in these tests.
  TTOLVANParam* param = params.AddParam();
  param->SetName(name);
  return param;
}

// A statement with `count` parameters.
std::unique_ptr<TQueryStatement> WithParams(int count) {
  // The first marker is already in the text, so the loop starts at 1: a count of 3 gives "IN (?,
  // ?, ?)". A count of 0 would still give one marker.
  std::string text = "SELECT * FROM t WHERE a IN (?";
  for (int i = 1; i < count; ++i) text += ", ?";
  auto statement = std::make_unique<TQueryStatement>("MyData");
  statement->Prepare(text + ")");
  return statement;
}

TEST(SqlBindParams, ValuesReachTheirNodesWithTypeSizeScaleAndNull) {
  TTOLVANParams params;
  AddParam(params, "i")->SetAsInteger(42);
  AddParam(params, "s")->SetAsString("Aminah");
  AddParam(params, "b")->SetAsBCD(Currency(int32_t{12}));
  // A type without a value makes a NULL parameter. Its node must still receive the integer type,
  // which is checked apart from IsNull below.
  AddParam(params, "n")->SetDataType(ftInteger);  // NULL
  AddParam(params, "m")->SetAsMemo("line one");
  // The explicit length of 3 keeps the zero byte and the 'b'; built from the bare literal, the
  // string would end after 'a'.
  AddParam(params, "g")->SetAsBlob(std::string("a\0b", 3));
  TEngineParams form;
  // The values travel from the collection into the engine form, and from there into the nodes of a
  // prepared statement. The counts are asserted, not just expected, because the checks below index
  // six nodes.
  ASSERT_EQ(params.BuildEngineValues(form), 6);

  auto statement = WithParams(6);
  ASSERT_EQ(statement->ParamCount, 6);
  statement->BindParams(form, 6);
  const auto& nodes = statement->Params;

  EXPECT_EQ(nodes[0]->DataType, fldINTEGER);
  EXPECT_EQ(nodes[0]->Size, INTEGER_SIZE);
  EXPECT_FALSE(nodes[0]->IsNull);
  int32_t i = 0;
  // Value() gives raw bytes, so the number is copied out instead of being read through a cast
  // pointer, which would depend on alignment.
  std::memcpy(&i, nodes[0]->Value(), sizeof i);
  EXPECT_EQ(i, 42);

  EXPECT_EQ(nodes[1]->DataType, fldSTRING);
  EXPECT_EQ(nodes[1]->StringValue(), "Aminah");

  EXPECT_EQ(nodes[2]->DataType, fldBCD);
  EXPECT_EQ(nodes[2]->Size, BCD_SIZE);
  EXPECT_EQ(nodes[2]->Scale, 4);

  EXPECT_EQ(nodes[3]->DataType, fldINTEGER);
  EXPECT_TRUE(nodes[3]->IsNull);

  // A memo keeps its terminating zero.
  EXPECT_EQ(nodes[4]->DataType, fldBLOB);
  EXPECT_EQ(nodes[4]->SubType, fldstMEMO);
  // "line one" has 8 characters and the terminating zero makes 9, so the zero is at index 8.
  // StringValue() leaves it out. The plain blob below gets no such byte and keeps its size of 3.
  EXPECT_EQ(nodes[4]->Size, 9);
  EXPECT_EQ(nodes[4]->Scale, 0);
  EXPECT_EQ(nodes[4]->Value()[8], 0);
  EXPECT_EQ(nodes[4]->StringValue(), "line one");

  EXPECT_EQ(nodes[5]->DataType, fldBLOB);
  EXPECT_EQ(nodes[5]->Size, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nodes[5]->Value()), 3),
            std::string("a\0b", 3));
}

TEST(SqlBindParams, FewerValuesThanNodesAreRefusedAndMoreAreIgnored) {
  TTOLVANParams params;
  AddParam(params, "a")->SetAsInteger(1);
  AddParam(params, "b")->SetAsInteger(2);
  TEngineParams form;
  params.BuildEngineValues(form);
  // Three nodes are offered 0, 1 and 2 values. Each count must be refused before a node is
  // written: with 2 values the first two nodes could have been filled, yet their type must still
  // be 0.
  for (size_t count : {size_t{0}, size_t{1}, size_t{2}}) {
    auto statement = WithParams(3);
    // A code of 0 stands for "nothing was thrown", so the check after the catch also fails when
    // BindParams accepts the short count.
    uint16_t code = 0;
    try {
      statement->BindParams(form, count);
    } catch (const ETOLVANEngineError& e) {
      code = e.ErrorCode();
    }
    EXPECT_EQ(code, TOLVAN_SQLEXEC) << count << " values";
    for (TExpToken* node : statement->Params) EXPECT_EQ(node->DataType, 0);
    EXPECT_FALSE(statement->ParamsBound);
  }
  auto one = WithParams(1);
  one->BindParams(form, 2);  // only one node
  EXPECT_EQ(one->Params[0]->DataType, fldINTEGER);
  EXPECT_TRUE(one->ParamsBound);
}

// One way of spoiling a well-made form.
struct TBadForm {
  const char* Label;
  // Changes a form in place after it was built correctly, so the one alteration is what the
  // refusal is due to.
  std::function<void(TEngineParams&)> Spoil;
};

// Lets GoogleTest print the label of a failing case instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const TBadForm& c) { return out << c.Label; }

void ChangeDescriptor(TEngineParams& form, size_t index,
                      const std::function<void(TFieldDescriptor&)>& change) {
  // Descriptors are kept in encoded form, so one is decoded, changed and encoded back into the
  // same place. The value buffer is not adjusted, which is how a descriptor comes to disagree with
  // its data. The index is not checked and must be below the number of descriptors.
  TFieldDescriptor desc = DecodeFieldDescriptor(form.Descriptors[index].data());
  change(desc);
  EncodeFieldDescriptor(desc, form.Descriptors[index].data());
}

class SqlBindBadForm : public testing::TestWithParam<TBadForm> {};

TEST_P(SqlBindBadForm, IsRefusedAndNoNodeChanges) {
  TTOLVANParams params;
  // The cases below address these values by position: 0 is the integer, 1 the string, 2 the memo.
  // Changing the order here would make them spoil a value of another type.
  AddParam(params, "i")->SetAsInteger(7);
  AddParam(params, "s")->SetAsString("abc");
  AddParam(params, "m")->SetAsMemo("memo text");
  TEngineParams form;
  ASSERT_EQ(params.BuildEngineValues(form), 3);
  GetParam().Spoil(form);
  auto statement = WithParams(3);
  try {
    statement->BindParams(form, 3);
    FAIL() << "no error";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_SQLEXEC);
  }
  // No node may be written before the whole form has been checked. When the memo at position 2 is
  // the spoiled one, the integer and the string before it are still well formed, and their nodes
  // must stay empty too.
  for (TExpToken* node : statement->Params) EXPECT_EQ(node->DataType, 0);
}

// The labels become test names through the function at the end, so they must be unique and hold
// just letters, digits or underscores. Blob copies are counted apart from the descriptors: the
// memo is descriptor 2, but its copy is BlobCopies[0].
INSTANTIATE_TEST_SUITE_P(
    Descriptors, SqlBindBadForm,
    testing::Values(
        TBadForm{
            "UnknownType",
            [](TEngineParams& f) { ChangeDescriptor(f, 0, [](auto& d) { d.FieldType = 13; }); }},
        TBadForm{
            "TypeZero",
            [](TEngineParams& f) { ChangeDescriptor(f, 0, [](auto& d) { d.FieldType = 0; }); }},
        TBadForm{"BadSubtype",
                 [](TEngineParams& f) { ChangeDescriptor(f, 1, [](auto& d) { d.SubType = 99; }); }},
        TBadForm{
            "FixedSizeWrong",
            [](TEngineParams& f) { ChangeDescriptor(f, 0, [](auto& d) { d.PhysicalSize = 2; }); }},
        TBadForm{"StringLargerThanItsBuffer",
                 [](TEngineParams& f) {
                   ChangeDescriptor(f, 1, [](auto& d) { d.PhysicalSize = 600; });
                   // The buffer grows along with the claimed size, so that a slot of 600 bytes
                   // does not run past its end and the size itself is what must be refused.
                   f.Buffer.resize(4000);
                 }},
        TBadForm{"ScaleOnInteger",
                 [](TEngineParams& f) {
                   ChangeDescriptor(f, 0, [](auto& d) { d.PhysicalDecimals = 2; });
                 }},
        TBadForm{"SlotPastTheBuffer",
                 [](TEngineParams& f) {
                   ChangeDescriptor(f, 1, [&](auto& d) {
                     // The slot now starts two bytes before the end of the buffer, too few for the
                     // three characters of "abc".
                     d.Offset = static_cast<uint16_t>(f.Buffer.size() - 2);
                   });
                 }},
        TBadForm{"BadPresenceFlag", [](TEngineParams& f) { f.Buffer[0] = 7; }},
        TBadForm{
            "BlobSlotOfOtherSize",
            [](TEngineParams& f) { ChangeDescriptor(f, 2, [](auto& d) { d.PhysicalSize = 4; }); }},
        TBadForm{"BlobCopyMissing", [](TEngineParams& f) { f.BlobCopies.clear(); }},
        TBadForm{"BlobLengthDiffers", [](TEngineParams& f) { f.BlobCopies[0].push_back('x'); }},
        TBadForm{"DescriptorMissing", [](TEngineParams& f) { f.Descriptors.pop_back(); }}),
    [](const testing::TestParamInfo<TBadForm>& info) { return std::string(info.param.Label); });

// One run's values of three parameters, set on the collection in turn.
struct TBindRun {
  const char* Label;
  // A run changes just the parameters it names; the others keep what the run before left in them.
  // The order of the runs is therefore part of the test.
  std::function<void(TTOLVANParams&)> Set;
  bool Direct;  // bound straight from the collection
};

// What a node holds: type, subtype, scale, NULL state, size and the bytes of
// its size.
std::string NodeImage(const TExpToken& node) {
  // Bytes are written as numbers so that zeros and unprintable values show in a failure: a
  // three-byte value "a\0b" ends the image with "3:97 0 98 ". Bytes beyond Size are left out, so
  // leftovers of an earlier, longer value do not count as a difference.
  std::string image = std::to_string(node.DataType) + "/" + std::to_string(node.SubType) + "/" +
                      std::to_string(node.Scale) + (node.IsNull ? "/null/" : "/value/") +
                      std::to_string(node.Size) + ":";
  for (int i = 0; i < node.Size; ++i) image += std::to_string(node.Value()[i]) + " ";
  return image;
}

// Runs of one prepared statement whose parameters change type, length and
// NULL state from run to run: the nodes bound straight from the collection
// hold, after every run, what the nodes bound from the collection's engine
// form hold; a value the collection does not give that way leaves every
// node as it was, for the engine form to bind.
TEST(SqlBindParams, ValuesBoundFromTheCollectionAreThoseOfTheEngineForm) {
  const std::vector<TBindRun> runs = {
      {"NumberTrimmedTextFloat",
       [](TTOLVANParams& p) {
         p.Items(0)->SetAsInteger(42);
         // The trailing blanks are there to show that both ways of binding treat them alike.
         p.Items(1)->SetAsString("Aminah  ");
         p.Items(2)->SetAsFloat(2.5);
       },
       true},
      {"BlanksLongerTextNull",
       [](TTOLVANParams& p) {
         // The first parameter was an integer in the run before, so its node has to change type as
         // well as value.
         p.Items(0)->SetAsString("   ");
         p.Items(1)->SetAsString("Chong Wei Ling");
         p.Items(2)->Clear();
       },
       true},
      {"SmallEmptyLarge",
       [](TTOLVANParams& p) {
         p.Items(0)->SetAsSmallInt(-3);
         p.Items(1)->SetAsString("");
         // 2 to the power of 40 has its low 32 bits all zero, so a value cut to 32 bits would show
         // up as 0. The shift is done on int64_t because a 32-bit int cannot hold the result.
         p.Items(2)->SetAsLargeInt(int64_t{1} << 40);
       },
       true},
      {"WordFixedCharBoolean",
       [](TTOLVANParams& p) {
         // 65535 is the largest 16-bit unsigned value; taken as signed it would turn into -1.
         p.Items(0)->SetAsWord(65535);
         p.Items(1)->SetDataType(ftFixedChar);
         p.Items(1)->SetValue(TVariant("AB  "));
         p.Items(2)->SetAsBoolean(true);
       },
       true},
      {"NullTextEmptyFixedCharIntegerAsFloat",
       [](TTOLVANParams& p) {
         p.Items(0)->SetDataType(ftString);
         p.Items(1)->SetDataType(ftFixedChar);
         p.Items(1)->SetValue(TVariant(""));
         p.Items(2)->SetDataType(ftFloat);
         // An integer given to a float parameter is still bound directly, and must give the same
         // bytes as the engine form. Text given to an integer parameter, in a later run, is left
         // to the engine form.
         p.Items(2)->SetValue(TVariant(int32_t{-7}));
       },
       true},
      {"BCD",
       [](TTOLVANParams& p) { p.Items(0)->SetAsBCD(Currency(int32_t{12})); }, false},
      {"Date", [](TTOLVANParams& p) { p.Items(0)->SetAsDate(45000); }, false},
      {"Memo", [](TTOLVANParams& p) { p.Items(0)->SetAsMemo("memo"); }, false},
      {"TextOverFiveHundredTwelve",
       [](TTOLVANParams& p) { p.Items(1)->SetAsString(std::string(513, 'x')); }, false},
      {"TextWithAZero",
       [](TTOLVANParams& p) { p.Items(1)->SetAsString(std::string("a\0b", 3)); }, false},
      {"NumberAsText",
       [](TTOLVANParams& p) {
         p.Items(0)->SetDataType(ftInteger);
         p.Items(0)->SetValue(TVariant("12"));
       },
       false},
      {"LastRunAgain",
       [](TTOLVANParams& p) {
         // All three parameters are set anew, so nothing of the refused runs remains and direct
         // binding must work again on the same statement.
         p.Items(0)->SetAsInteger(-1);
         p.Items(1)->SetAsString("Ben");
         p.Items(2)->SetAsFloat(0.125);
       },
       true},
  };
  TTOLVANParams params;
  AddParam(params, "a");
  AddParam(params, "b");
  AddParam(params, "c");
  // Two statements with the same text are compared: one tries the collection first, the other is
  // bound through the engine form in every run. Both are kept for all runs, so nodes are reused
  // with values of other types and lengths.
  auto direct = WithParams(3);
  auto formed = WithParams(3);
  for (const TBindRun& run : runs) {
    SCOPED_TRACE(run.Label);
    run.Set(params);
    std::vector<std::string> before;
    // The images are taken before the attempt, because a refused run has to leave the nodes
    // exactly as the previous run bound them.
    for (const TExpToken* node : direct->Params) before.push_back(NodeImage(*node));
    ASSERT_EQ(direct->BindParamValues(params), run.Direct);
    TEngineParams form;
    const uint16_t count = params.BuildEngineValues(form);
    formed->BindParams(form, count);
    if (!run.Direct) {
      for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(NodeImage(*direct->Params[i]), before[i]) << "node " << i;
      // After a refusal the engine form takes over, as a caller would do it. This also brings both
      // statements to the same state, so the comparison below holds for refused runs too.
      direct->BindParams(form, count);
    }
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(NodeImage(*direct->Params[i]), NodeImage(*formed->Params[i])) << "node " << i;
  }
}

// Values the engine form refuses are left to it: fewer values than nodes,
// a number out of its type's range and a GUID text over its size.
TEST(SqlBindParams, ValuesTheEngineFormRefusesAreNotBoundFromTheCollection) {
  TTOLVANParams params;
  AddParam(params, "a")->SetAsInteger(1);
  auto statement = WithParams(2);
  // One value for two nodes: a shortage is reported here by returning false, whereas BindParams
  // throws for it.
  EXPECT_FALSE(statement->BindParamValues(params));
  // The count now fits, so the refusal comes from the number: 70000 is above 32767, the largest
  // 16-bit signed value. The setter accepts it, and the range matters when binding.
  AddParam(params, "b")->SetAsSmallInt(70000);
  EXPECT_FALSE(statement->BindParamValues(params));
  params.Items(1)->SetDataType(ftGuid);
  // A GUID written with braces and hyphens takes 38 characters; this text has 45.
  params.Items(1)->SetValue(TVariant(std::string(45, '0')));
  EXPECT_FALSE(statement->BindParamValues(params));
  // The first parameter held a valid integer throughout, yet its node is still empty: a value
  // refused later must keep earlier nodes from being written.
  for (TExpToken* node : statement->Params) EXPECT_EQ(node->DataType, 0);
  EXPECT_FALSE(statement->ParamsBound);
  // Replacing the offending value is enough; the refusals leave nothing behind that would stop the
  // same statement from binding.
  params.Items(1)->SetAsWord(7);
  EXPECT_TRUE(statement->BindParamValues(params));
  EXPECT_TRUE(statement->ParamsBound);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// A stand-in for a server session that serves a remote client.
class TServingSession : public TDataSession {
 public:
  using TDataSession::TDataSession;
  bool IsRemoteClientSession() const override { return true; }
};

TEST_F(SqlHandleTest, OnAServerTablesOpenThroughTheSessionHandlers) {
  {
    // The block ends the cursor's life before another session opens the table, which was created
    // with Exclusive set.
    TDataCursor maker(OpenDatabase(*Session));
    maker.SetTableName("emp");
    maker.Exclusive = true;
    maker.CreateTable(SmallDefinition(), {}, false);
  }
  TServingSession serving(Engine);
  std::vector<std::string> asked;
  // The handler gets the database name and returns the folder through its second argument. The
  // names are recorded to show later that "Pay" was asked for exactly once, with opening the table
  // included.
  serving.SetDatabaseDirectoryHandler([&](const std::string& name, std::string& folder) {
    asked.push_back(name);
    folder = Dir;
  });
  // 99 differs from the right expected below, so a 0 there proves that the handler was called.
  uint32_t checkedRight = 99;
  bool refuse = false;
  serving.SetCheckRightsHandler([&](TDataDirectory&, uint32_t right) {
    checkedRight = right;
    // The flag is captured by reference, so the same handler can allow the first statement and
    // refuse the second. The refusal is an exception that must reach the caller of
    // OpenSourceTables.
    if (refuse) RaiseError(TOLVAN_REMOTENOTAUTH);
  });
  TDataDirectory& db = serving.OpenDataDirectory("Pay", Dir);
  {
    TQueryStatement statement(db);
    // With the check on Prepare turned off, the test opens the source tables itself and can tell
    // errors of opening from errors of preparing.
    statement.CheckOnPrepare = false;
    statement.Prepare("SELECT * FROM emp");
    statement.Query->OpenSourceTables();
    EXPECT_TRUE(statement.Query->SourceTables[0]->IsOpen());
    // Field numbers start at 1, RecordID has a number of its own, and 0 means that there is no
    // such field.
    EXPECT_EQ(statement.Query->SourceTables[0]->GetFieldNumber("num"), 2);
    EXPECT_EQ(statement.Query->SourceTables[0]->GetFieldNumber("RecordID"), RecordIDFieldNo);
    EXPECT_EQ(statement.Query->SourceTables[0]->GetFieldNumber("none"), 0);
    EXPECT_EQ(asked, std::vector<std::string>{"Pay"});
    EXPECT_EQ(checkedRight, 0u);
    // The table holds its own reference on the database.
    EXPECT_EQ(db.References(), 2);
  }
  // The statement is gone at the end of the block, and the reference held by its table must have
  // gone with it.
  EXPECT_EQ(db.References(), 1);
  refuse = true;
  TQueryStatement statement(db);
  statement.CheckOnPrepare = false;
  statement.Prepare("SELECT * FROM emp");
  EXPECT_EQ(ErrorCodeOf([&] { statement.Query->OpenSourceTables(); }), TOLVAN_REMOTENOTAUTH);
}

TEST_F(SqlHandleTest, TableInAnotherFolderOpensThatDatabase) {
  ScratchDir other{"lumen_sqlother"};
  // The folder is opened without a name, and the object is kept to be compared by address later.
  TDataDirectory& there = Session->OpenDataDirectory("", other.Path().string());
  {
    TDataCursor maker(there);
    maker.SetTableName("far");
    maker.Exclusive = true;
    maker.CreateTable(SmallDefinition(), {}, false);
  }
  TQueryStatement statement(OpenDatabase(*Session));
  statement.CheckOnPrepare = false;
  // The quotes let a whole path stand as the table name; its last part is the table and the rest
  // is the folder.
  statement.Prepare("SELECT * FROM \"" + other.Path().string() + "/far\"");
  statement.Query->OpenSourceTables();
  // The addresses are compared: the table must use the object already open in this session for
  // that folder, neither a second one nor the statement's own database.
  EXPECT_EQ(statement.Query->SourceTables[0]->Database, &there);
  EXPECT_EQ(statement.Query->SourceTables[0]->GetFieldNumber("name"), 1);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

class TRightsSession : public TDataSession {
 public:
  using TDataSession::TDataSession;
  bool IsRemoteClientSession() const override { return true; }
};

TEST_F(SqlHandleTest, TableStatementsAskForTheRightOfTheirKind) {
  {
    TDataCursor maker(OpenDatabase(*Session));
    maker.SetTableName("emp");
    maker.Exclusive = true;
    maker.CreateTable(SmallDefinition(), {}, false);
  }
  TRightsSession serving(Engine);
  serving.SetDatabaseDirectoryHandler(
      [&](const std::string&, std::string& folder) { folder = Dir; });
  std::vector<uint32_t> rights;
  // Every right asked for is recorded and none is refused, so a surplus request shows up as an
  // extra element.
  serving.SetCheckRightsHandler([&](TDataDirectory&, uint32_t right) { rights.push_back(right); });
  TDataDirectory& db = serving.OpenDataDirectory("Pay", Dir);
  // The statements are prepared but not executed, so emp is still there for the cases that follow
  // DROP TABLE. Creating an index asks for the same right as creating a table, 4.
  const std::pair<const char*, uint32_t> cases[] = {{"CREATE TABLE fresh (a INTEGER)", 4},
                                                    {"ALTER TABLE emp DESCRIPTION 'x'", 5},
                                                    {"DROP TABLE emp", 6},
                                                    {"RENAME TABLE emp TO other", 7},
                                                    {"VERIFY TABLE emp", 8},
                                                    {"EMPTY TABLE emp", 3},
                                                    {"CREATE INDEX byname ON emp (name)", 4}};
  for (const auto& [text, right] : cases) {
    // The list is shared by the cases, so it is emptied before each Prepare.
    rights.clear();
    TQueryStatement statement(db);
    statement.Prepare(text);
    // The braces make a list holding the one expected right; with parentheses it would be that
    // many zeros. Exactly one request is allowed during Prepare.
    EXPECT_EQ(rights, std::vector<uint32_t>{right}) << text;
  }
  rights.clear();
  TQueryStatement start(db);
  start.Prepare("START TRANSACTION");
  // Starting a transaction names no table, so no right may be asked for.
  EXPECT_TRUE(rights.empty());
}

}  // namespace
}  // namespace tolvan
