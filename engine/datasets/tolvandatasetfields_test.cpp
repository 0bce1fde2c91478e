// Fields of the engine dataset over real tables: BLOB fields of each kind
// written through their fields and streams, posted and read back after a
// reopen; calculated and lookup fields as the payroll's data modules define
// them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/datasets/fieldclasses.h"
#include "engine/datasets/tolvanblobstream.h"
#include "engine/datasets/tolvantable_fixture.h"

namespace tolvan {
namespace {

using TolvanDataSetFieldsTest = TolvanTableTest;

std::vector<uint8_t> BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(TolvanDataSetFieldsTest, EveryBlobKindIsPostedAndReadBack) {
  TPayTable& table = MakeTable(
      "slips", {MakeField(1, "num", fldINTEGER), MakeField(2, "note", fldBLOB, fldstMEMO),
                MakeField(3, "photo", fldBLOB, fldstGRAPHIC), MakeField(4, "raw", fldBLOB)});
  table.Open();
  EXPECT_NE(dynamic_cast<TMemoField*>(table.FieldByName("note")), nullptr);
  EXPECT_NE(dynamic_cast<TGraphicField*>(table.FieldByName("photo")), nullptr);
  EXPECT_NE(dynamic_cast<TBlobField*>(table.FieldByName("raw")), nullptr);
  // A value of several BLOB blocks, with zero bytes in it.
  std::vector<uint8_t> picture(3000);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7);
  const std::string longNote(1500, 'n');

  table.Append();
  table.FieldByName("num")->SetAsInteger(1);
  table.FieldByName("note")->SetAsString("Gaji bulan Januari");
  table.FieldByName("photo")->SetValue(TVariant(picture));
  {
    auto* raw = static_cast<TBlobField*>(table.FieldByName("raw"));
    TTOLVANBlobStream stream(*raw, bmWrite);
    stream.WriteBuffer(longNote.data(), static_cast<int32_t>(longNote.size()));
  }
  table.Post();
  table.Append();  // every BLOB NULL
  table.FieldByName("num")->SetAsInteger(2);
  table.Post();
  EXPECT_EQ(table.Cursor()->OpenBlobCount(), 0u);
  table.Close();

  table.Open();
  table.First();
  EXPECT_EQ(table.FieldByName("note")->AsString(), "Gaji bulan Januari");
  EXPECT_EQ(table.FieldByName("photo")->Value().AsBytes(), picture);
  EXPECT_EQ(table.FieldByName("raw")->Value().AsBytes(), BytesOf(longNote));
  EXPECT_EQ(static_cast<TBlobField*>(table.FieldByName("raw"))->BlobSize(), 1500);
  // An edit replaces one BLOB and leaves the others.
  table.Edit();
  table.FieldByName("note")->SetAsString("Gaji bulan Februari");
  table.Post();
  table.Next();
  for (const char* name : {"note", "photo", "raw"}) {
    EXPECT_TRUE(table.FieldByName(name)->IsNull()) << name;
    EXPECT_EQ(table.FieldByName(name)->AsString(), "") << name;
  }
  table.Close();
  table.Open();
  EXPECT_EQ(table.FieldByName("note")->AsString(), "Gaji bulan Februari");
  EXPECT_EQ(table.FieldByName("photo")->Value().AsBytes(), picture);
  EXPECT_EQ(table.Cursor()->OpenBlobCount(), 0u);
}

// The employee name and number looked up by record number, the salary range
// of a tax table built from two integers.
TEST_F(TolvanDataSetFieldsTest, CalculatedAndLookupFieldsOverRealTables) {
  TPayTable& employees = MakeTable(
      "empdata",
      {MakeField(1, "record", fldINTEGER), MakeField(2, "ename", fldSTRING, fldstVARCHAR, 50),
       MakeField(3, "eno", fldSTRING, fldstVARCHAR, 20)},
      1);
  employees.Open();
  for (auto [record, name, eno] :
       {std::tuple{1, "Ahmad bin Ali", "E001"}, std::tuple{2, "Tan Mei Ling", "E002"}}) {
    employees.Append();
    employees.FieldByName("record")->SetAsInteger(record);
    employees.FieldByName("ename")->SetAsString(name);
    employees.FieldByName("eno")->SetAsString(eno);
    employees.Post();
  }

  TPayTable& pay =
      MakeTable("payin", {MakeField(1, "erecno", fldINTEGER), MakeField(2, "salfrom", fldINTEGER),
                          MakeField(3, "salto", fldINTEGER)});
  // Persistent fields: the data fields, then the lookups and the range.
  for (const char* name : {"erecno", "salfrom", "salto"}) {
    auto* field = new TIntegerField(&pay);
    field->SetFieldName(name);
    field->SetDataSet(&pay);
  }
  for (auto [name, result, size] :
       {std::tuple{"Ename", "ename", 50}, std::tuple{"Eno", "eno", 20}}) {
    auto* lookup = new TStringField(&pay);
    lookup->SetFieldName(name);
    lookup->SetSize(size);
    lookup->SetFieldKind(fkLookup);
    lookup->SetLookupDataSet(&employees);
    lookup->SetKeyFields("erecno");
    lookup->SetLookupKeyFields("record");
    lookup->SetLookupResultField(result);
    lookup->SetDataSet(&pay);
  }
  auto* salrange = new TStringField(&pay);
  salrange->SetFieldName("Salrange");
  salrange->SetSize(13);
  salrange->SetFieldKind(fkCalculated);
  salrange->SetDataSet(&pay);
  pay.OnCalcFields = [](TDataSet& d) {
    d.FieldByName("Salrange")
        ->SetAsString(d.FieldByName("salfrom")->AsString() + " - " +
                      d.FieldByName("salto")->AsString());
  };
  pay.Open();
  for (int erecno : {2, 9}) {
    pay.Append();
    pay.FieldByName("erecno")->SetAsInteger(erecno);
    pay.FieldByName("salfrom")->SetAsInteger(1000);
    pay.FieldByName("salto")->SetAsInteger(1100);
    pay.Post();
  }
  pay.Close();
  pay.Open();
  EXPECT_EQ(pay.FieldByName("Ename")->AsString(), "Tan Mei Ling");
  EXPECT_EQ(pay.FieldByName("Eno")->AsString(), "E002");
  EXPECT_EQ(pay.FieldByName("Salrange")->AsString(), "1000 - 1100");
  pay.Next();
  EXPECT_EQ(pay.FieldByName("Ename")->AsString(), "");  // no employee 9
  EXPECT_TRUE(pay.FieldByName("Eno")->IsNull());
  EXPECT_EQ(pay.FieldByName("Salrange")->AsString(), "1000 - 1100");
  // A changed key looks up again at once; the lookup does not move the
  // employees.
  employees.Last();
  pay.Edit();
  pay.FieldByName("erecno")->SetAsInteger(1);
  pay.FieldByName("salto")->SetAsInteger(1200);
  EXPECT_EQ(pay.FieldByName("Ename")->AsString(), "Ahmad bin Ali");
  EXPECT_EQ(pay.FieldByName("Salrange")->AsString(), "1000 - 1200");
  EXPECT_EQ(employees.FieldByName("record")->AsInteger(), 2);
  pay.Post();
  EXPECT_EQ(pay.FieldByName("Eno")->AsString(), "E001");
  // In a key edit the calculated field has no area to read: NULL.
  pay.SetKeyBuffer(kiLookup, true);
  EXPECT_TRUE(pay.FieldByName("Salrange")->IsNull());
  pay.Cancel();
}

// A field reads the record of the state it is read in: none in an empty
// table, the new record while inserting, the edited one while editing with
// the old value beside it, the key being typed in set-key state, and the
// stored record again once the edit ends. Each step acts, then reads "num"
// and "name" ("-" for NULL).
TEST_F(TolvanDataSetFieldsTest, FieldsReadTheRecordOfEachState) {
  TPayTable& table = MakeTable(
      "states",
      {MakeField(1, "num", fldINTEGER), MakeField(2, "name", fldSTRING, fldstVARCHAR, 20)}, 1);
  table.Open();
  const auto text = [&](const char* name) {
    TField* field = table.FieldByName(name);
    return field->IsNull() ? std::string("-") : field->AsString();
  };
  struct TStep {
    const char* Label;
    std::function<void()> Act;
    TDataSetState State;
    std::string Num, Name;
  };
  const std::vector<TStep> steps = {
      {"EmptyTable", [] {}, dsBrowse, "-", "-"},
      {"Inserting", [&] { table.Insert(); }, dsInsert, "-", "-"},
      {"InsertTyped",
       [&] {
         table.FieldByName("num")->SetAsInteger(7);
         table.FieldByName("name")->SetAsString("Siti");
       },
       dsInsert, "7", "Siti"},
      {"Posted", [&] { table.Post(); }, dsBrowse, "7", "Siti"},
      {"Editing", [&] { table.Edit(); }, dsEdit, "7", "Siti"},
      {"EditTyped", [&] { table.FieldByName("name")->SetAsString("Siti Aminah"); }, dsEdit, "7",
       "Siti Aminah"},
      {"EditCancelled", [&] { table.Cancel(); }, dsBrowse, "7", "Siti"},
      {"SetKey", [&] { table.SetKeyBuffer(kiLookup, true); }, dsSetKey, "-", "-"},
      {"KeyTyped", [&] { table.FieldByName("num")->SetAsInteger(9); }, dsSetKey, "9", "-"},
      {"KeyCancelled", [&] { table.Cancel(); }, dsBrowse, "7", "Siti"},
      {"Appending", [&] { table.Append(); }, dsInsert, "-", "-"},
      {"AppendCancelled", [&] { table.Cancel(); }, dsBrowse, "7", "Siti"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Label);
    step.Act();
    EXPECT_EQ(table.State(), step.State);
    EXPECT_EQ(text("num"), step.Num);
    EXPECT_EQ(text("name"), step.Name);
  }
  // The old value of an edit is the stored record's, the field the edit's.
  table.Edit();
  table.FieldByName("name")->SetAsString("Aminah");
  EXPECT_EQ(table.FieldByName("name")->OldValue().AsString(), "Siti");
  EXPECT_EQ(table.FieldByName("name")->AsString(), "Aminah");
  table.Cancel();
  // Emptied again, the table reads no record.
  table.Delete();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_TRUE(table.FieldByName("num")->IsNull());
  EXPECT_EQ(table.FieldByName("name")->AsString(), "");
}

TEST_F(TolvanDataSetFieldsTest, ValuesWrittenAgainAreStoredAsTheCursorStoresThem) {
  // Numbers, dates and bytes go straight into their kept slots from the
  // second write on; a flag and a text always through the cursor.
  struct TCase {
    const char* Name;
    TFieldDescriptor Desc;
    TVariant First, Second;
  };
  const std::vector<TCase> cases = {
      {"date", MakeField(0, "date", fldDATE), TVariant::FromDate(45658.0),
       TVariant::FromDate(1.0)},
      {"small", MakeField(0, "small", fldSMALLINT), TVariant(int16_t{-1234}), TVariant(int16_t{7})},
      {"whole", MakeField(0, "whole", fldINTEGER), TVariant(int32_t{2000000000}),
       TVariant(int32_t{-5})},
      {"real", MakeField(0, "real", fldFLOAT), TVariant(1234.5), TVariant(-0.25)},
      {"bcd", Decimal(0, "bcd", 10, 2), TVariant(Currency(2.5)), TVariant(Currency(-99.95))},
      {"bytes", MakeField(0, "bytes", fldBYTES, fldstNONE, 4),
       TVariant(std::vector<uint8_t>{1, 2, 0, 4}), TVariant(std::vector<uint8_t>{9})},
      {"varbytes", MakeField(0, "varbytes", fldVARBYTES, fldstNONE, 6),
       TVariant(std::vector<uint8_t>{9, 8, 7}), TVariant(std::vector<uint8_t>{5})},
      {"stamp", MakeField(0, "stamp", fldTIMESTAMP), TVariant::FromDate(45658.25),
       TVariant::FromDate(2.5)},
      {"large", MakeField(0, "large", fldLARGEINT), TVariant(int64_t{9000000000}),
       TVariant(int64_t{-3})},
      {"flag", MakeField(0, "flag", fldBOOLEAN), TVariant(true), TVariant(false)},
      {"text", MakeField(0, "text", fldSTRING, fldstVARCHAR, 20), TVariant("Siti"),
       TVariant("Kumar")},
  };
  std::vector<TFieldDescriptor> fields;
  for (const TCase& c : cases) {
    fields.push_back(c.Desc);
    fields.back().FieldNo = static_cast<uint16_t>(fields.size());
  }
  TPayTable& table = MakeTable("again", fields);
  const auto expectValues = [&](bool second, const char* step) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(step) + " " + c.Name);
      const TVariant& value = second ? c.Second : c.First;
      const TVariant read = table.FieldByName(c.Name)->Value();
      ASSERT_FALSE(read.IsNull());
      if (value.Type() == TVarType::Bytes) {
        std::vector<uint8_t> expected = value.AsBytes();
        if (c.Desc.FieldType == fldBYTES) expected.resize(4, 0);
        EXPECT_EQ(read.AsBytes(), expected);
      } else {
        EXPECT_EQ(read.AsString(), value.AsString());
      }
    }
  };
  const auto writeAll = [&](bool second) {
    for (const TCase& c : cases) {
      TField* field = table.FieldByName(c.Name);
      field->SetValue(second ? c.First : c.Second);
      field->Clear();
      field->SetValue(second ? c.Second : c.First);
    }
  };
  table.Open();
  table.Append();
  writeAll(false);
  expectValues(false, "Inserting");
  table.Post();
  table.Edit();
  writeAll(true);
  expectValues(true, "Editing");
  table.Post();
  table.Close();
  table.Open();
  expectValues(true, "Reopened");
  // Cleared after a straight write, every value is NULL again.
  table.Edit();
  for (const TCase& c : cases) {
    table.FieldByName(c.Name)->SetValue(c.First);
    table.FieldByName(c.Name)->Clear();
  }
  table.Post();
  for (const TCase& c : cases) EXPECT_TRUE(table.FieldByName(c.Name)->IsNull()) << c.Name;
}

// Texts and dates read where they lie in the record (from the second read
// of a field on) read as the first read, which copies them, and as written:
// texts of the field's whole size, blank and NULL ones, fixed-width ones
// without their blanks, dates at the ends of the calendar, date-times at
// midnight, a millisecond past it and between, before 1900 and after.
TEST_F(TolvanDataSetFieldsTest, TextsAndDatesReadInPlaceAsCopied) {
  struct TRow {
    const char* Label;
    const char* Name;  // null: NULL
    const char* Code;  // fixed width, null: NULL
    double Day, Stamp, Clock;
    std::string NameRead, CodeRead;
  };
  constexpr double kMillisecond = 1.0 / MSECS_PER_DAY;
  const std::vector<TRow> rows = {
      {"Ordinary", "Siti Aminah", "AB", 45658.0, 45658.25, 0.75, "Siti Aminah", "AB"},
      {"WholeSize", "ABCDEFGHIJKLMNOPQRST", "ABCDEF", 2958465.0, 2958465.5, 0.5,
       "ABCDEFGHIJKLMNOPQRST", "ABCDEF"},
      {"Blanks", "", "AB  ", -693593.0, -693593.0, kMillisecond, "", "AB"},
      {"AllBlank", "  x", "      ", 0.0, -1.5, 0.25, "  x", ""},
      {"Nulls", nullptr, nullptr, 1.0, -2.0, 0.0, "", ""},
  };
  TPayTable& table = MakeTable(
      "inplace", {MakeField(1, "name", fldSTRING, fldstVARCHAR, 20),
                  MakeField(2, "code", fldSTRING, fldstCHAR, 6), MakeField(3, "day", fldDATE),
                  MakeField(4, "stamp", fldTIMESTAMP), MakeField(5, "clock", fldTIME)});
  table.Open();
  for (const TRow& row : rows) {
    table.Append();
    if (row.Name != nullptr) table.FieldByName("name")->SetAsString(row.Name);
    if (row.Code != nullptr) table.FieldByName("code")->SetAsString(row.Code);
    table.FieldByName("day")->SetAsDateTime(row.Day);
    table.FieldByName("stamp")->SetAsDateTime(row.Stamp);
    table.FieldByName("clock")->SetAsDateTime(row.Clock);
    table.Post();
  }
  for (const char* pass : {"Written", "Reopened"}) {
    table.Close();
    table.Open();
    table.First();
    for (const TRow& row : rows) {
      for (int read = 1; read <= 2; ++read) {
        SCOPED_TRACE(std::string(pass) + " " + row.Label + " read " + std::to_string(read));
        EXPECT_EQ(table.FieldByName("name")->AsString(), row.NameRead);
        if (row.Name == nullptr) {
          EXPECT_TRUE(table.FieldByName("name")->IsNull());
        }
        EXPECT_EQ(table.FieldByName("code")->AsString(), row.CodeRead);
        EXPECT_EQ(table.FieldByName("day")->AsDateTime(), row.Day);
        EXPECT_EQ(table.FieldByName("stamp")->AsDateTime(), row.Stamp);
        EXPECT_EQ(table.FieldByName("clock")->AsDateTime(), row.Clock);
      }
      table.Next();
    }
    EXPECT_TRUE(table.Eof());
  }
}

}  // namespace
}  // namespace tolvan
