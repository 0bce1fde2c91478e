/*
 * These tests drive custom functions through the engine itself: definitions put in Functions must
 * show up in the engine's function table, and a call to DoCustomFunction must reach
 * OnCustomFunction and come back as bytes of the wanted type. All of them work on DefaultEngine(),
 * so whatever a test installs there has to be removed again in TearDown.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/fieldtypes.h"
#include "engine/datasets/components_fixture.h"
#include "engine/datasets/tolvanengine.h"
#include "engine/datasets/tolvanfunctions.h"
#include "engine/datasets/tolvanparams.h"

namespace tolvan {
namespace {

class EngineFunctionsTest : public ComponentsTest {
 protected:
  // A test's handler may hold references to that test's locals, so it is taken out, and the
  // functions cleared, before the base fixture cleans up.
  void TearDown() override {
    DefaultEngine().SetOnCustomFunction(nullptr);
    DefaultEngine().Functions().Clear();
    ComponentsTest::TearDown();
  }

  static void Define(const std::string& name, TFieldType result,
                     std::initializer_list<TFieldType> params) {
    TTOLVANFunction* f = DefaultEngine().Functions().AddFunction();
    f->SetName(name);
    f->SetResultType(result);
    for (TFieldType t : params) f->EditParams().AddParam()->SetDataType(t);
  }

  // Builds an argument as the engine would hand it over: the four raw bytes of the integer in
  // native order, which LoadArguments passes on unchanged.
  static TEngineParam IntegerArg(int32_t value) {
    TEngineParam arg;
    arg.Type = {fldINTEGER, 0};
    arg.IsNull = false;
    arg.Value.resize(4);
    std::memcpy(arg.Value.data(), &value, 4);
    return arg;
  }
};

TEST_F(EngineFunctionsTest, TheEngineReadsItsFunctionTableFromFunctions) {
  Define("NetPay", ftCurrency, {ftInteger, ftString});
  TTOLVANEngine& engine = DefaultEngine();
  engine.SetActive(true);
  // The lookup ignores case, while the entry keeps the name as it was defined.
  const TCustomFunctionEntry* entry = engine.DataEngine().FindCustomFunction("netpay");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Name, "NetPay");
  // A currency result is listed under the engine's float type; the engine has no separate currency
  // type in the table entry's Type.
  EXPECT_EQ(entry->Result.Type, fldFLOAT);
  ASSERT_EQ(entry->Params.size(), 2u);
  EXPECT_EQ(entry->Params[0].Type, fldINTEGER);
  EXPECT_EQ(entry->Params[1].Type, fldSTRING);
}

TEST_F(EngineFunctionsTest, TheEventGetsTheArgumentsAndItsResultIsConverted) {
  TTOLVANEngine& engine = DefaultEngine();
  std::string seenName;
  engine.SetOnCustomFunction(
      [&](TTOLVANEngine&, const std::string& name, TTOLVANParams& params, TVariant& result) {
        seenName = name;
        if (name == "TWICE") result = TVariant(params.Items(0)->AsInteger() * 2);
        if (name == "TEXT") result = TVariant("42");
        if (name == "WORDS") result = TVariant("not a number");
      });
  const std::vector<TEngineParam> args{IntegerArg(21)};
  // The argument 21 becomes parameter 0, the event doubles it, and the four bytes returned read as
  // 42.
  auto value = engine.DataEngine().DoCustomFunction("TWICE", args, {fldINTEGER, 0});
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->size(), 4u);
  int32_t got = 0;
  std::memcpy(&got, value->data(), 4);
  EXPECT_EQ(got, 42);
  EXPECT_EQ(seenName, "TWICE");

  // A text result of an integer function: the number it reads as, or NULL.
  value = engine.DataEngine().DoCustomFunction("TEXT", {}, {fldINTEGER, 0});
  ASSERT_TRUE(value.has_value());
  std::memcpy(&got, value->data(), 4);
  EXPECT_EQ(got, 42);
  // A text that does not read as a number fails the conversion, and the call yields no value
  // instead of zero.
  EXPECT_FALSE(engine.DataEngine().DoCustomFunction("WORDS", {}, {fldINTEGER, 0}).has_value());
  // No result (Null) is NULL; a BLOB takes only a text, with its zero byte.
  EXPECT_FALSE(engine.DataEngine().DoCustomFunction("OTHER", {}, {fldINTEGER, 0}).has_value());
  value = engine.DataEngine().DoCustomFunction("TEXT", {}, {fldBLOB, fldstMEMO});
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, (std::vector<uint8_t>{'4', '2', 0}));
  // The event does set a result here, but it is a number, and a BLOB function accepts only a text.
  EXPECT_FALSE(engine.DataEngine().DoCustomFunction("TWICE", args, {fldBLOB, 0}).has_value());

  engine.SetOnCustomFunction(nullptr);
  // Without an event the same call that gave 42 above has no value.
  EXPECT_FALSE(engine.DataEngine().DoCustomFunction("TWICE", args, {fldINTEGER, 0}).has_value());
}

}  // namespace
}  // namespace tolvan
