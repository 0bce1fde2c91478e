// Randomized robustness of the reply readers: damaged or cut open replies of
// a remote table are refused with an engine error, or give a mirror whose
// record layout stays inside its records; random bytes never read past the
// reply.
#include <gtest/gtest.h>

#include <random>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/datafile.h"
#include "engine/storage/datafile_fixture.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/recordlayout.h"
#include "engine/storage/replyreader.h"

namespace tolvan {
namespace {

// Builds one good open reply and loads variants of it into a mirror. A load may end in an engine
// error or in a mirror whose fields fit its records; another kind of exception is not caught and
// fails the test.
class ReplyRobust : public TableFilesTest {
 protected:
  // The open reply of a two-field table as a server of version 41600 sends it.
  std::vector<uint8_t> DataReply() {
    std::vector<TFieldDescriptor> fields(2);
    fields[0].FieldNo = 1;
    fields[0].Name = "name";
    fields[0].FieldType = fldSTRING;
    fields[0].Size = 30;
    fields[1].FieldNo = 2;
    fields[1].Name = "pay";
    fields[1].FieldType = fldBCD;
    fields[1].Size = 2;
    AssignFieldOffsets(fields);
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path("t.dat"));
    file.CreateFile();
    file.SetTableInfo(0, 1, 0, 0, 512, 4096, "remote", false, MD5OfString(""));
    file.SetFieldDescriptors(fields);
    file.WriteFieldDescriptors();
    file.WriteHeader(true);
    // Closed before ReadAll takes the bytes from disk, as the reply is cut out of the finished
    // file.
    file.Close();
    const std::vector<uint8_t> bytes = ReadAll("t.dat");
    std::vector<uint8_t> reply;
    AddReplyParam(reply, bytes.data(), TableHeaderSize);
    const TDigest password{};
    // The reply's order is header, password digest, then the two descriptors, each behind its own
    // 4-byte length. The target positions in the damage test depend on this order.
    AddReplyParam(reply, password.data(), password.size());
    for (size_t i = 0; i < 2; ++i)
      AddReplyParam(reply, bytes.data() + TableHeaderSize + i * FieldDescriptorSize,
                    FieldDescriptorSize);
    return reply;
  }

  // A mirror that loads must describe records it can read: every field
  // inside the record length.
  void LoadData(const std::vector<uint8_t>& reply) {
    TDataFile mirror(Engine.Files(), nullptr, Context);
    TReplyReader reader(reply.data(), reply.size());
    TDigest digest{};
    try {
      mirror.LoadFromReply(reader, 41600, digest);
    } catch (const ETOLVANEngineError&) {
      // Refusing a damaged reply is a valid outcome, so there is nothing more to check.
      return;
    }
    // The 1 added below is the not-null byte in front of each value; without it a field could end
    // one byte past the record and still pass.
    EXPECT_LE(reader.Position(), reply.size());
    for (const auto& f : mirror.Fields())
      EXPECT_LE(static_cast<uint32_t>(f.Offset) + f.PhysicalSize + 1u, mirror.GetRecordLength())
          << f.Name;
  }
};

TEST_F(ReplyRobust, DamagedOpenRepliesAreRefusedOrSound) {
  const std::vector<uint8_t> good = DataReply();
  // Runs the undamaged reply through the same checks before any byte is changed.
  LoadData(good);
  // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 random(404);
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> reply = good;
    const int flips = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < flips; ++i) {
      // The header's layout fields, the descriptors' type, size and offset
      // words, and the parameter lengths are where damage matters.
      const size_t targets[] = {4 + 45,
                                4 + 46,
                                4 + 47,
                                4 + 49,
                                0,
                                1,
                                3,
                                516,
                                536,
                                540 + 164,
                                540 + 166,
                                540 + 172,
                                540 + 772 + 164,
                                540 + 772 + 166,
                                540 + 772 + 172,
                                540 + 772 + 173};
      // About half the changes go to a listed position and the rest anywhere in the reply.
      // Position 540 is the first byte of the first descriptor, and 772 is the step to the next
      // one: its 768 bytes and a 4-byte length.
      const size_t at =
          random() % 2 ? targets[random() % std::size(targets)] : random() % reply.size();
      reply[at] = static_cast<uint8_t>(random());
    }
    LoadData(reply);
    // The cut length runs from 0 to one less than the full size, so at least one byte is always
    // missing, on top of the changed ones.
    LoadData(std::vector<uint8_t>(reply.begin(),
                                  reply.begin() + static_cast<long>(random() % reply.size())));
  }
}

TEST_F(ReplyRobust, DamagedIndexRepliesAreRefusedOrSound) {
  TIndexFile file(Engine.Files(), nullptr, Context, 1024);
  file.SetFileName(Path("t.idx"));
  file.CreateFile();
  file.SetIndexDescriptor(0, DefaultPrimaryIndex());
  file.SetIndexDescriptor(TextIndexSlot, EmptyTextIndex());
  std::vector<uint8_t> good;
  std::vector<uint8_t> slot(FieldDescriptorSize);
  AddReplyParam(good, file.GetHeader().data(), TableHeaderSize);
  // Slot 0 and the text index slot are the two that were filled above; their descriptors follow
  // the header in this order.
  for (uint8_t s : {uint8_t{0}, TextIndexSlot}) {
    EncodeIndexDescriptor(file.GetIndexDescriptor(s), slot.data());
    AddReplyParam(good, slot.data(), slot.size());
  }
  file.Close();
  std::mt19937 random(505);
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> reply = good;
    // Half the rounds change byte 33 of the header, which sits behind the 4-byte parameter length;
    // the others change any byte.
    reply[random() % 2 ? 4 + 33 : random() % reply.size()] = static_cast<uint8_t>(random());
    // Has to come before the reader is made, because the reader keeps the data pointer and size it
    // is given.
    if (random() % 4 == 0) reply.resize(random() % reply.size());
    TIndexFile mirror(Engine.Files(), nullptr, Context, 1024);
    TReplyReader reader(reply.data(), reply.size());
    try {
      mirror.ReadHeaderFromReply(reader);
    } catch (const ETOLVANEngineError&) {
      continue;
    }
    EXPECT_LE(mirror.GetIndexCount(), MaxSecondaryIndexes);
    // Asks for the parameters of each slot, used or not. This is outside the try block, so an
    // engine error here fails the test: a header that was accepted must serve all slots.
    for (uint8_t s = 0; s < IndexSlotCount; ++s) (void)mirror.PageParams(s);
  }
}

TEST(ReplyReaderRobust, RandomBytesNeverReadPastTheReply) {
  std::mt19937 random(606);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> reply(random() % 40);
    // Two bytes in three are drawn from 0 to 11. A length fits a reply this short only if its
    // upper three bytes are zero, and this makes a zero about 1 in 18 instead of 1 in 256, so more
    // reads get past the length check.
    for (auto& b : reply) b = static_cast<uint8_t>(random() % 3 ? random() % 12 : random());
    TReplyReader reader(reply.data(), reply.size());
    try {
      // Ends for any input: a successful read consumes at least the 4 length bytes, and a failed
      // one leaves the loop by exception. An empty reply is at its end at once.
      while (!reader.AtEnd()) {
        switch (random() % 6) {
          case 0: (void)reader.ReadByte(); break;
          case 1: (void)reader.ReadU16(); break;
          case 2: (void)reader.ReadU32(); break;
          case 3: (void)reader.ReadDouble(); break;
          case 4: (void)reader.ReadText(); break;
          default: (void)reader.Next(); break;
        }
        ASSERT_LE(reader.Position(), reply.size());
      }
    } catch (const ETOLVANEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TOLVAN_UNCOMPRESS);
    }
  }
}

}  // namespace
}  // namespace tolvan
