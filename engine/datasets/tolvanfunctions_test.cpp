/*
 * Checks how a collection of functions is turned into the byte entries handed to the engine, and
 * when that collection refuses changes. Define fills a collection through its setters, and ErrorOf
 * turns a thrown EDatabaseError into text that can be compared whole. The table tests read entries
 * by fixed offsets: a length-prefixed name at 0, result type and subtype at 129 and 130, the
 * parameter count at 131, then two bytes per parameter. The others cover the lock that
 * EngineActive puts on changes, and functions whose names differ in letter case alone.
 */
#include "engine/datasets/tolvanfunctions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/datasets/component.h"

namespace tolvan {
namespace {

// Exceptions of other types pass through and fail the test; the marker text lets a test assert
// that nothing was thrown.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "(no error)";
}

// The setters obey the active-engine check, so a test must define its functions before it sets
// EngineActive.
TTOLVANFunction* Define(TTOLVANFunctions& functions, const std::string& name, TFieldType result,
                        std::initializer_list<TFieldType> params) {
  TTOLVANFunction* f = functions.AddFunction();
  f->SetName(name);
  f->SetResultType(result);
  for (TFieldType t : params) f->EditParams().AddParam()->SetDataType(t);
  return f;
}

TEST(TOLVANFunctions, BuildsOneEntryPerFunction) {
  TTOLVANFunctions functions;
  Define(functions, "NetPay", ftCurrency, {ftInteger, ftMemo, ftFixedChar});
  Define(functions, "Picture", ftGraphic, {});
  std::vector<TFunctionEntry> entries;
  ASSERT_EQ(functions.BuildFunctionTable(entries), 2);
  const TFunctionEntry& e = entries[0];
  EXPECT_EQ(e[0], 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&e[1]), 6), "NetPay");
  EXPECT_EQ(e[7], 0);
  EXPECT_EQ(e[129], fldFLOAT);
  EXPECT_EQ(e[130], fldstMONEY);
  EXPECT_EQ(e[131], 3);
  // Parameter i has its type at 132 + 2i and its subtype at 133 + 2i, so three parameters end at
  // 137 and byte 138 stays zero.
  EXPECT_EQ(e[132], fldINTEGER);
  EXPECT_EQ(e[133], 0);
  EXPECT_EQ(e[134], fldBLOB);
  EXPECT_EQ(e[135], fldstMEMO);
  EXPECT_EQ(e[136], fldSTRING);
  EXPECT_EQ(e[137], fldstCHAR);
  EXPECT_EQ(e[138], 0);
  EXPECT_EQ(entries[1][129], fldBLOB);
  EXPECT_EQ(entries[1][130], fldstGRAPHIC);
  EXPECT_EQ(entries[1][131], 0);
}

TEST(TOLVANFunctions, RefusesMissingTypesAndMoreThan64Parameters) {
  TComponent engine;
  engine.SetName("Engine");
  TTOLVANFunctions functions(&engine);
  TTOLVANFunction* f = Define(functions, "F", ftUnknown, {});
  std::vector<TFunctionEntry> entries;
  EXPECT_EQ(ErrorOf([&] { functions.BuildFunctionTable(entries); }),
            "Engine: No function result type for function 'F'");
  f->SetResultType(ftInteger);
  f->EditParams().AddParam();
  EXPECT_EQ(ErrorOf([&] { functions.BuildFunctionTable(entries); }),
            "Engine: Function parameter data type missing for function 'F'");
  f->EditParams().Clear();
  // 64 is the highest count accepted; the pair of the last parameter starts at 132 + 2 * 63 = 258.
  for (int i = 0; i < 64; ++i) f->EditParams().AddParam()->SetDataType(ftInteger);
  EXPECT_EQ(functions.BuildFunctionTable(entries), 1);
  EXPECT_EQ(entries[0][131], 64);
  EXPECT_EQ(entries[0][132 + 2 * 63], fldINTEGER);
  f->EditParams().AddParam()->SetDataType(ftInteger);
  EXPECT_EQ(ErrorOf([&] { functions.BuildFunctionTable(entries); }),
            "Engine: Too many parameters (65) for function 'F': a function takes at most 64");
}

TEST(TOLVANFunctions, ChangesAreRefusedWhileTheEngineIsActive) {
  TComponent engine;
  TTOLVANFunctions functions(&engine);
  TTOLVANFunction* f = Define(functions, "F", ftInteger, {ftString});
  bool active = true;
  functions.EngineActive = [&] { return active; };
  const std::string refused = "Cannot perform this operation when the engine is active";
  EXPECT_EQ(ErrorOf([&] { f->SetResultType(ftFloat); }), refused);
  EXPECT_EQ(ErrorOf([&] { f->SetResultType(ftInteger); }), "(no error)");  // no change
  EXPECT_EQ(ErrorOf([&] { f->SetName("G"); }), refused);
  EXPECT_EQ(ErrorOf([&] { f->EditParams().Items(0)->SetDataType(ftMemo); }), refused);
  TTOLVANFunctions other;
  EXPECT_EQ(ErrorOf([&] { functions.Assign(other); }), refused);
  EXPECT_EQ(f->ResultType(), ftInteger);
  EXPECT_EQ(functions.Count(), 1);

  // The engine still reports itself active here, so it is the loading state that lets the next
  // setter through.
  engine.Loading();  // read from a stream: allowed
  f->SetResultType(ftFloat);
  engine.Loaded();
  active = false;
  f->SetName("G");
  EXPECT_EQ(f->Name(), "G");
}

TEST(TOLVANFunctions, FindsByNameAndCopies) {
  TComponent engine;
  engine.SetName("Engine");
  TTOLVANFunctions functions(&engine);
  TTOLVANFunction* first = Define(functions, "Age", ftInteger, {ftDate});
  Define(functions, "AGE", ftString, {});
  EXPECT_EQ(functions.FindFunction("age"), first);
  // Items leads from the second entry to the first function of that name. Item gives the entry
  // itself, yet its result type reads ftInteger although ftString was set on it.
  EXPECT_EQ(functions.Items(1), first);
  EXPECT_EQ(static_cast<TTOLVANFunction*>(functions.Item(1))->ResultType(), ftInteger);
  EXPECT_EQ(ErrorOf([&] { functions.FunctionByName("Nope"); }),
            "Engine: Function 'Nope' not found");

  TTOLVANFunctions copy;
  copy.Assign(functions);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(0)->Name(), "Age");
  ASSERT_EQ(copy.Items(0)->Params().Count(), 1);
  EXPECT_EQ(copy.Items(0)->Params().Items(0)->DataType(), ftDate);
  EXPECT_EQ(copy.Items(0)->DisplayName(), "Age");
}

}  // namespace
}  // namespace tolvan
