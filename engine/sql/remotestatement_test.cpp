#include "engine/sql/remotestatement.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/replyreader.h"

namespace tolvan {
namespace {

// The items a writer holds, each as its bytes.
std::vector<std::vector<uint8_t>> ItemsOf(TFrameWriter& writer) {
  TDataEngine engine;
  const std::vector<uint8_t>& frame = writer.Pack(engine, 0, 42600, nullptr);
  const uint32_t length = GetLE32(frame.data() + 23);
  TReplyReader reader(frame.data() + kFrameHeaderSize, length);
  std::vector<std::vector<uint8_t>> items;
  while (!reader.AtEnd()) {
    auto item = reader.Next();
    items.emplace_back(item.begin(), item.end());
  }
  return items;
}

TEngineParams FormOf(const std::function<void(TTOLVANParams&)>& fill, uint16_t& count) {
  TTOLVANParams params;
  fill(params);
  TEngineParams form;
  count = params.BuildEngineValues(form);
  return form;
}

TEST(WriteStatementParams, EachValueFollowsTheDescriptorsAndABlobBringsItsBytes) {
  uint16_t count = 0;
  const TEngineParams form = FormOf(
      [](TTOLVANParams& p) {
        p.AddParam()->SetAsInteger(7);
        p.AddParam()->SetAsBlob(std::string("x\0y", 3));
        p.AddParam()->SetDataType(ftBlob);  // NULL
        p.AddParam()->SetAsString("abc");
      },
      count);
  ASSERT_EQ(count, 4);
  TFrameWriter writer;
  writer.Begin(810);
  WriteStatementParams(writer, form, count, "db");
  const auto items = ItemsOf(writer);
  // count, 4 descriptors, int slot, BLOB slot + bytes, NULL BLOB slot +
  // no bytes, string slot.
  ASSERT_EQ(items.size(), 1u + 4 + 1 + 2 + 2 + 1);
  EXPECT_EQ(GetLE16(items[0].data()), 4);
  for (size_t i = 1; i <= 4; ++i) EXPECT_EQ(items[i].size(), FieldDescriptorSize);
  EXPECT_EQ(items[5].size(), 5u);
  EXPECT_EQ(items[5][0], 1);
  EXPECT_EQ(GetLE32(items[5].data() + 1), 7u);
  ASSERT_EQ(items[6].size(), 9u);
  EXPECT_EQ(GetLE32(items[6].data() + 1), 3u);
  EXPECT_EQ(items[7], (std::vector<uint8_t>{'x', 0, 'y'}));
  ASSERT_EQ(items[8].size(), 9u);
  EXPECT_EQ(items[8][0], 0);
  EXPECT_EQ(GetLE32(items[8].data() + 1), 0u);
  EXPECT_TRUE(items[9].empty());
  EXPECT_EQ(items[10][0], 1);
}

struct TSpoiledForm {
  const char* Label;
  std::function<void(TEngineParams&)> Spoil;
};

class WriteStatementParamsRefuses : public testing::TestWithParam<TSpoiledForm> {};

TEST_P(WriteStatementParamsRefuses, ASpoiledFormWithoutWritingAnything) {
  uint16_t count = 0;
  TEngineParams form = FormOf(
      [](TTOLVANParams& p) {
        p.AddParam()->SetAsInteger(7);
        p.AddParam()->SetAsBlob("bytes");
      },
      count);
  GetParam().Spoil(form);
  TFrameWriter writer;
  writer.Begin(810);
  writer.WriteU32(1);
  const size_t before = writer.PayloadLength();
  try {
    WriteStatementParams(writer, form, count, "db");
    FAIL() << "no error";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_SQLEXEC);
  }
  EXPECT_EQ(writer.PayloadLength(), before);
}

void ChangeDescriptor(TEngineParams& form, size_t index,
                      const std::function<void(TFieldDescriptor&)>& change) {
  TFieldDescriptor desc = DecodeFieldDescriptor(form.Descriptors[index].data());
  change(desc);
  EncodeFieldDescriptor(desc, form.Descriptors[index].data());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WriteStatementParamsRefuses,
    testing::Values(
        TSpoiledForm{"SlotPastTheBuffer",
                     [](TEngineParams& f) {
                       ChangeDescriptor(f, 0, [](auto& d) { d.Offset = 60000; });
                     }},
        TSpoiledForm{"ValueSizePastTheBuffer",
                     [](TEngineParams& f) {
                       ChangeDescriptor(f, 1, [](auto& d) { d.FieldType = fldSTRING; });
                       ChangeDescriptor(f, 1, [](auto& d) { d.PhysicalSize = 512; });
                     }},
        TSpoiledForm{"BlobCopyMissing", [](TEngineParams& f) { f.BlobCopies.clear(); }},
        TSpoiledForm{"BlobCopyOfAnotherLength",
                     [](TEngineParams& f) { f.BlobCopies[0].push_back('!'); }},
        TSpoiledForm{"BlobCopyIndexOutside",
                     [](TEngineParams& f) {
                       const size_t offset =
                           DecodeFieldDescriptor(f.Descriptors[1].data()).Offset;
                       PutLE32(f.Buffer.data() + offset + 5, 9);
                     }}),
    [](const testing::TestParamInfo<TSpoiledForm>& info) { return info.param.Label; });

TEST(WriteStatementParams, MoreThanTheLimitIsRefused) {
  TEngineParams form;
  form.Descriptors.resize(MaxEngineParams + 1);
  TFrameWriter writer;
  writer.Begin(810);
  EXPECT_THROW(WriteStatementParams(writer, form, form.Descriptors.size(), "db"),
               ETOLVANEngineError);
  EXPECT_EQ(writer.PayloadLength(), 0u);
}

}  // namespace
}  // namespace tolvan
