// Field data of the engine dataset: table fields in the cursor's record
// image, calculated fields in the calculated-field area, and the states
// whose buffers have none. Records are kept as record images the test made
// through the cursor; the test dataset moves among them.
#include "engine/datasets/tolvandataset.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "engine/datasets/fieldclasses.h"
#include "engine/tables/cursor_fixture.h"

namespace tolvan {
namespace {

class TImageDataSet : public TTOLVANDataSet {
 public:
  TImageDataSet(TDataCursor& cursor, std::vector<std::vector<uint8_t>> rows)
      : Rows(std::move(rows)), Cursor(cursor) {}
  ~TImageDataSet() override {
    Destroying();
    Close();
  }

  std::vector<std::vector<uint8_t>> Rows;
  std::vector<uint8_t> KeyBuffer;  // the record image a key is edited in
  std::vector<uint8_t> FilterBuffer;

  bool BookmarkValid(const TBookmark& bookmark) override {
    return bookmark.size() == Layout().BookmarkSize;
  }

  // Runs `action` in a temporary state, as key editing and filters do.
  void InState(TDataSetState state, const std::function<void()>& action) {
    const TSavedState saved = SetTempState(state);
    try {
      action();
    } catch (...) {
      RestoreState(saved);
      throw;
    }
    RestoreState(saved);
  }

 protected:
  std::span<uint8_t> KeyRecordBuffer() override { return KeyBuffer; }
  std::span<uint8_t> FilterRecordBuffer() override { return FilterBuffer; }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override {
    if (mode == gmNext) ++Cur_;
    if (mode == gmPrior) --Cur_;
    if (Cur_ < 0) {
      Cur_ = -1;
      return grBOF;
    }
    if (Cur_ >= static_cast<int>(Rows.size())) {
      Cur_ = static_cast<int>(Rows.size());
      return grEOF;
    }
    const std::vector<uint8_t>& row = Rows[static_cast<size_t>(Cur_)];
    std::memcpy(buffer, row.data(), row.size());
    Layout().SetRecordNumber(buffer, static_cast<uint32_t>(Cur_ + 1));
    Layout().SetBookmarkFlag(buffer, bfCurrent);
    Layout().SetBookmark(buffer, BookmarkOf(Cur_));
    GetCalcFields(buffer);
    return grOK;
  }
  void OpenCursor(bool infoQuery) override {
    Cursor_ = &Cursor;
    TTOLVANDataSet::OpenCursor(infoQuery);
  }
  void DestroyCursor() override {}
  void InternalOpen() override {
    Cursor_ = &Cursor;
    Open_ = true;
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    InitBufferLayout();
  }
  void InternalClose() override {
    BindFields(false);
    DestroyFields();
    Open_ = false;
  }
  bool IsCursorOpen() override { return Open_; }
  void InternalFirst() override { Cur_ = -1; }
  void InternalLast() override { Cur_ = static_cast<int>(Rows.size()); }
  void InternalSetToRecord(TRecordBuffer buffer) override {
    Cur_ = static_cast<int>(Layout().RecordNumber(buffer)) - 1;
  }
  // Records live in Rows, not in the cursor's table: edits stay in memory.
  void InternalEdit() override {}
  void InternalCancel() override {}
  void InternalPost() override {
    TDataSet::InternalPost();
    Rows[static_cast<size_t>(Cur_)].assign(ActiveBuffer(), ActiveBuffer() + Layout().RecordSize);
  }

 private:
  TBookmark BookmarkOf(int row) const {
    TBookmark mark(Layout().BookmarkSize, 0);
    mark[0] = static_cast<uint8_t>(row);
    return mark;
  }

  TDataCursor& Cursor;
  int Cur_ = -1;
  bool Open_ = false;
};

class TolvanDataSetTest : public CursorTest {
 protected:
  TolvanDataSetTest() : Cursor(KindsCursor()) {
    Data = std::make_unique<TImageDataSet>(
        *Cursor, std::vector<std::vector<uint8_t>>{Image("Aminah", 10), Image("Ravi", 21)});
    Data->SetName("tblPay");
    Name = new TStringField(Data.get());
    Name->SetFieldName("name");
    Name->SetSize(10);
    Num = new TIntegerField(Data.get());
    Num->SetFieldName("num");
    Twice = new TIntegerField(Data.get());
    Twice->SetFieldName("twice");
    Twice->SetFieldKind(fkCalculated);
    for (TField* field :
         {static_cast<TField*>(Name), static_cast<TField*>(Num), static_cast<TField*>(Twice)})
      field->SetDataSet(Data.get());
    Data->OnCalcFields = [this](TDataSet&) { Twice->SetAsInteger(Num->AsInteger() * 2); };
    Data->Open();
    // Key and filter buffers hold a record image only, filled with bytes
    // that are no value, so that a read past the image shows.
    Data->KeyBuffer = Image("key", 1);
    Data->FilterBuffer = Image("filter", 2);
  }

  std::vector<uint8_t> Image(const std::string& name, int32_t num) {
    std::vector<uint8_t> image(Cursor->GetRecordBufferLength());
    Cursor->ClearRecord(image);
    Cursor->SetFieldText(kName, image, name);
    Cursor->SetFieldData(kNum, image, reinterpret_cast<const uint8_t*>(&num), 4);
    return image;
  }

  std::string ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EDatabaseError& e) {
      return e.what();
    }
    return "(no error)";
  }

  std::unique_ptr<TDataCursor> Cursor;
  std::unique_ptr<TImageDataSet> Data;
  TStringField* Name = nullptr;
  TIntegerField* Num = nullptr;
  TIntegerField* Twice = nullptr;
};

TEST_F(TolvanDataSetTest, ReadsTableFieldsFromTheImageAndCalculatedOnesFromTheCalcArea) {
  const TTOLVANRecordLayout& layout = Data->Layout();
  EXPECT_EQ(layout.RecordSize, Cursor->GetRecordBufferLength());
  EXPECT_EQ(layout.CalcFieldsSize, Twice->DataSize() + 1);
  EXPECT_EQ(layout.BookmarkSize, Cursor->GetKeySize());
  EXPECT_EQ(Name->AsString(), "Aminah");
  EXPECT_EQ(Twice->AsInteger(), 20);
  EXPECT_EQ(Data->RecNo(), 1);
  Data->Next();
  EXPECT_EQ(Name->AsString(), "Ravi");
  EXPECT_EQ(Twice->AsInteger(), 42);
  EXPECT_EQ(Data->RecNo(), 2);
  EXPECT_EQ(Data->GetBookmark().size(), layout.BookmarkSize);
}

// Key and filter buffers have no calculated-field area: a calculated field
// reads NULL there, while table fields read the buffer's image.
TEST_F(TolvanDataSetTest, ACalculatedFieldIsNullWhereTheBufferHasNoCalcArea) {
  for (TDataSetState state : {dsSetKey, dsFilter}) {
    Data->InState(state, [&] {
      EXPECT_TRUE(Twice->IsNull()) << int(state);
      EXPECT_EQ(Twice->AsInteger(), 0);
      EXPECT_EQ(Num->AsInteger(), state == dsSetKey ? 1 : 2);
    });
  }
  EXPECT_EQ(Twice->AsInteger(), 20);
}

TEST_F(TolvanDataSetTest, WritesFollowTheState) {
  EXPECT_EQ(ErrorOf([&] { Name->SetAsString("x"); }),
            "tblPay: Table is not in edit or insert mode");
  // A calculated field is written in calculation state by OnCalcFields.
  Data->Edit();
  Num->SetAsInteger(50);
  Name->SetAsString("Ahmad bin Abu");
  Data->Post();
  EXPECT_EQ(Twice->AsInteger(), 100);
  // Cut to the field's 10 characters and trimmed by the cursor.
  EXPECT_EQ(Cursor->GetFieldText(kName, Data->Rows[0]), "Ahmad bin");

  // In set-key state the key fields only; a calculated one is none.
  Data->InState(dsSetKey, [&] {
    Num->SetAsInteger(5);
    EXPECT_EQ(ErrorOf([&] { Twice->SetAsInteger(1); }),
              "tblPay: Field 'twice' is not in the current index");
  });
  int32_t key = 0;
  Cursor->GetFieldData(kNum, Data->KeyBuffer, {reinterpret_cast<uint8_t*>(&key), 4});
  EXPECT_EQ(key, 5);
}

TEST_F(TolvanDataSetTest, AReadOnlyFieldIsWrittenInSetKeyAndFilterStatesOnly) {
  Num->SetReadOnly(true);
  Data->Edit();
  EXPECT_EQ(ErrorOf([&] { Num->SetAsInteger(1); }), "tblPay: Field 'num' cannot be modified");
  Data->Cancel();
  for (TDataSetState state : {dsSetKey, dsFilter})
    Data->InState(state, [&] { EXPECT_NO_THROW(Num->SetAsInteger(9)); });
  EXPECT_EQ(ErrorOf([&] { Data->SetStateFieldValue(dsOldValue, Name, TVariant("x")); }),
            "tblPay: Field 'name' cannot be modified");
}

TEST_F(TolvanDataSetTest, LabelsAndOriginsComeFromTheCursorFields) {
  TFieldDescriptor desc = Cursor->GetFieldDesc(kName);
  desc.Description = "Employee name";
  Cursor->UpdateFieldDescriptor(kName, desc);
  Data->SetDisplayLabels();
  EXPECT_EQ(Name->DisplayLabel(), "name");  // only with AutoDisplayLabels
  Data->SetAutoDisplayLabels(true);
  EXPECT_EQ(Name->DisplayLabel(), "Employee name");
  EXPECT_EQ(Num->DisplayLabel(), "num");  // no description: unchanged
  Data->SetFieldOrigins();
  EXPECT_EQ(Name->Origin(), Cursor->GetCursorField(kName).Origin);
  EXPECT_EQ(Twice->Origin(), "");
}

TEST_F(TolvanDataSetTest, BookmarksCarryTheActiveIndexsLength) {
  const TBookmark b = Data->GetBookmark();
  EXPECT_EQ(Data->CompareBookmarks({}, {}), 0);
  EXPECT_EQ(Data->CompareBookmarks({}, b), 1);
  EXPECT_EQ(Data->CompareBookmarks(b, {}), -1);
  EXPECT_TRUE(Data->BookmarkValid(b));
  TBookmark longer = b;
  longer.push_back(0);  // one taken under an index with a longer key
  EXPECT_FALSE(Data->BookmarkValid(longer));
}

// A field read keeps where the value lies in the cursor's record; a change
// of the cursor's layout under the open dataset moves it, and every read
// after the change finds the value where the cursor does.
struct TLayoutChange {
  const char* Name;
  std::function<void(TDataCursor&, TDataDirectory&)> Change;
};

const TLayoutChange kLayoutChanges[] = {
    {"DescriptorUpdated",
     [](TDataCursor& cursor, TDataDirectory&) {
       // "num" read from the name's slot.
       TFieldDescriptor num = cursor.GetFieldDesc(kNum);
       num.Offset = cursor.GetFieldDesc(kName).Offset;
       cursor.UpdateFieldDescriptor(kNum, num);
     }},
    {"FieldListSet",
     [](TDataCursor& cursor, TDataDirectory&) {
       std::vector<TFieldDescriptor> fields;
       for (int32_t i = 1; i <= cursor.GetFieldCount(); ++i)
         fields.push_back(cursor.GetFieldDescByIndex(i));
       std::swap(fields[kName - 1], fields[kNum - 1]);
       cursor.SetFieldDescriptors(fields);
     }},
    {"ReopenedOnAnotherTable",
     [](TDataCursor& cursor, TDataDirectory& database) {
       // The kinds fields without BLOBs, the flag first: every slot moves.
       TTableDefinition moved;
       const std::vector<TFieldDescriptor> kinds = KindsDefinition().Fields;
       moved.Fields = {kinds[kFlag - 1],  kinds[kName - 1], kinds[kCode - 1], kinds[kBig - 1],
                       kinds[kSmall - 1], kinds[kWide - 1], kinds[kNum - 1]};
       for (size_t i = 0; i < moved.Fields.size(); ++i)
         moved.Fields[i].FieldNo = static_cast<uint16_t>(i + 1);
       CreateTableIn(database, "moved", {}, moved, false);
       cursor.Close();
       cursor.SetTableName("moved");
       cursor.Open();
     }},
};

// The field's bytes and whether it has a value, as the dataset reads them
// and as the cursor reads them from the record.
struct TFieldBytes {
  bool HasValue = false;
  std::vector<uint8_t> Bytes;
  bool operator==(const TFieldBytes&) const = default;
};

void PrintTo(const TFieldBytes& read, std::ostream* out) {
  *out << (read.HasValue ? "value" : "NULL");
  for (uint8_t byte : read.Bytes) *out << ' ' << static_cast<int>(byte);
}

void PrintTo(const TLayoutChange& change, std::ostream* out) { *out << change.Name; }

TFieldBytes DataSetBytes(const TField& field) {
  TFieldBytes read{false, std::vector<uint8_t>(static_cast<size_t>(field.DataSize()), 0)};
  read.HasValue = field.GetData(read.Bytes.data());
  return read;
}

TFieldBytes CursorBytes(const TDataCursor& cursor, const TField& field,
                        const std::vector<uint8_t>& record) {
  TFieldBytes read{false, std::vector<uint8_t>(static_cast<size_t>(field.DataSize()), 0)};
  read.HasValue = !cursor.GetFieldData(field.FieldNo(), record, read.Bytes);
  return read;
}

class TolvanDataSetLayoutTest : public TolvanDataSetTest,
                                public testing::WithParamInterface<TLayoutChange> {};

TEST_P(TolvanDataSetLayoutTest, ReadsFollowTheCursorsLayoutChanges) {
  // Each field read twice, the second read through what the first one kept;
  // both as the cursor reads the record.
  auto readFields = [&] {
    std::vector<TFieldBytes> read;
    for (int pass = 0; pass < 2; ++pass) {
      read.clear();
      for (TField* field : {static_cast<TField*>(Name), static_cast<TField*>(Num)}) {
        read.push_back(DataSetBytes(*field));
        EXPECT_EQ(read.back(), CursorBytes(*Cursor, *field, Data->Rows[0]))
            << field->FieldName() << " pass " << pass;
      }
    }
    return read;
  };
  const std::vector<TFieldBytes> before = readFields();
  GetParam().Change(*Cursor, *Db);
  ASSERT_EQ(Data->State(), dsBrowse);
  EXPECT_NE(readFields(), before);  // the change moved what the fields read
}

INSTANTIATE_TEST_SUITE_P(Changes, TolvanDataSetLayoutTest, testing::ValuesIn(kLayoutChanges),
                         [](const testing::TestParamInfo<TLayoutChange>& info) {
                           return std::string(info.param.Name);
                         });

TEST_F(TolvanDataSetTest, ANewRecordStartsBlankWithoutARecordNumber) {
  Data->Append();
  EXPECT_EQ(Data->RecNo(), 0);
  EXPECT_TRUE(Name->IsNull());
  EXPECT_TRUE(Num->IsNull());
  Data->Cancel();
  EXPECT_EQ(Name->AsString(), "Ravi");  // back on the last record
}

}  // namespace
}  // namespace tolvan
