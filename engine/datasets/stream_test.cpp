/*
 * Exercises the memory stream and the string list that saves itself to it. A table of seeks covers
 * each origin and the limits of a position; the plain tests cover negative counts, access past the
 * end, copying, and the change event of TStrings. Refused calls are expected to throw
 * EDatabaseError.
 */
#include "engine/datasets/stream.h"

#include <gtest/gtest.h>

#include "engine/base/engineerror.h"
#include "engine/datasets/stringlist.h"

namespace tolvan {
namespace {

// Valid positions start at 0, which leaves -1 free to mark a refusal.
struct SeekCase {
  const char* Name;
  int64_t Offset;
  TSeekOrigin Origin;
  int64_t Expected;  // -1: refused
};
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.Name; }

class StreamSeek : public ::testing::TestWithParam<SeekCase> {};

// A 10-byte stream positioned at 4.
TEST_P(StreamSeek, TakesPositionsWithin32BitsOnly) {
  TMemoryStream stream;
  stream.WriteBuffer("0123456789", 10);
  stream.SetPosition(4);
  const SeekCase& c = GetParam();
  if (c.Expected < 0) {
    EXPECT_THROW(stream.Seek(c.Offset, c.Origin), EDatabaseError);
    // Still being at 4 shows that the new position is checked before it is stored.
    EXPECT_EQ(stream.Position(), 4);
  } else {
    EXPECT_EQ(stream.Seek(c.Offset, c.Origin), c.Expected);
  }
}

// From position 4, an offset of -4 gives 0 and is taken, while -5 gives -1 and is refused.
// INT32_MAX from the end passes the limit by 10. In the INT64_MAX row, adding before checking
// would overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamSeek,
    ::testing::Values(SeekCase{"FromStart", 7, TSeekOrigin::soBeginning, 7},
                      SeekCase{"FromCurrent", -4, TSeekOrigin::soCurrent, 0},
                      SeekCase{"FromEnd", -3, TSeekOrigin::soEnd, 7},
                      SeekCase{"PastTheEnd", 50, TSeekOrigin::soEnd, 60},
                      SeekCase{"LargestPosition", INT32_MAX, TSeekOrigin::soBeginning, INT32_MAX},
                      SeekCase{"Negative", -1, TSeekOrigin::soBeginning, -1},
                      SeekCase{"NegativeFromCurrent", -5, TSeekOrigin::soCurrent, -1},
                      SeekCase{"Past32Bits", int64_t{INT32_MAX} + 1, TSeekOrigin::soBeginning, -1},
                      SeekCase{"Past32BitsFromEnd", INT32_MAX, TSeekOrigin::soEnd, -1},
                      SeekCase{"HugeOffset", INT64_MAX, TSeekOrigin::soCurrent, -1},
                      SeekCase{"HugeNegativeOffset", INT64_MIN, TSeekOrigin::soEnd, -1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Stream, NegativeCountsReadAndWriteNothing) {
  TMemoryStream stream;
  char buffer[4] = {};
  // The count has to be stopped before it is cast to size_t, where -3 would turn into a huge
  // length.
  EXPECT_EQ(stream.Write("abc", -3), 0);
  EXPECT_EQ(stream.Size(), 0);
  stream.WriteBuffer("abc", 3);
  stream.SetPosition(0);
  EXPECT_EQ(stream.Read(buffer, -1), 0);
  EXPECT_EQ(stream.Position(), 0);
  stream.ReadBuffer(buffer, -2);  // nothing, and no error
}

TEST(Stream, ReadingPastTheEndGivesNothing) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  stream.Seek(10, TSeekOrigin::soBeginning);
  char buffer[4] = {};
  EXPECT_EQ(stream.Read(buffer, 4), 0);
  // Both failed reads leave the position at 10, so the write below puts 'z' at index 10 and the
  // stream grows to 11 bytes.
  EXPECT_THROW(stream.ReadBuffer(buffer, 1), EDatabaseError);
  stream.WriteBuffer("z", 1);  // the gap fills with zeros
  EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 'z'}));
}

TEST(Stream, CopiesAndPersistsStrings) {
  TStrings lines;
  lines.SetText("select *\r\nfrom empdata\nwhere eno = :eno");
  // "\r\n" counts as one line break; taken as two it would give an empty fourth line.
  ASSERT_EQ(lines.Count(), 3);
  EXPECT_EQ(lines[1], "from empdata");
  TMemoryStream stream;
  lines.SaveToStream(stream);
  // Loading starts at the current position, which is the end after saving; without this the copy
  // would be empty.
  stream.SetPosition(0);
  TStrings copy;
  copy.LoadFromStream(stream);
  // Saving ends each line with "\n", so the "\r\n" is not kept and the last line gains a break.
  EXPECT_EQ(copy.Text(), "select *\nfrom empdata\nwhere eno = :eno\n");
  TMemoryStream other;
  // Count 0 rewinds the source itself, so it does not matter that loading left the stream at its
  // end.
  EXPECT_EQ(other.CopyFrom(stream, 0), stream.Size());
  EXPECT_EQ(other.Bytes(), stream.Bytes());
}

TEST(Stream, StringListChangeEventWaitsForTheUpdateToEnd) {
  TStrings lines;
  int changes = 0;
  lines.OnChange = [&](TStrings&) { ++changes; };
  lines.BeginUpdate();
  lines.Add("a=1");
  lines.Add("b=2");
  EXPECT_EQ(changes, 0);
  lines.EndUpdate();
  EXPECT_EQ(changes, 1);
  // Names are matched ignoring case, whereas IndexOf below compares the whole line "a=1".
  EXPECT_EQ(lines.Values("B"), "2");
  EXPECT_EQ(lines.IndexOf("A=1"), 0);
  EXPECT_THROW(lines.Strings(5), EDatabaseError);
}

}  // namespace
}  // namespace tolvan
