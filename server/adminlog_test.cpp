// The 416-byte log record: every field at its offset, long texts cut.
#include "server/adminlog.h"

#include <gtest/gtest.h>

#include "engine/storage/datafilebytes.h"

namespace tolvan {
namespace {

// Checks each field straight from the packed bytes before unpacking them. A round trip alone would
// still pass if both directions used the same wrong offset.
TEST(AdminLogRecord, FieldsAtTheirOffsetsAndBack) {
  TLogRecord r;
  r.DateTime = 46000.5;
  r.EventType = letWarning;
  r.Category = lcInvalidLogin;
  r.Message = "Invalid admin login";
  r.ClientVersion = 42300;
  r.ClientAddress = "10.0.0.7";
  r.Encrypted = true;
  r.UserName = "root";
  r.RequestCode = 20;
  r.RequestName = "REQUEST_LOGIN";
  r.ThreadID = 7;
  // The four bytes all differ, so a wrong byte order or a truncated value would show.
  r.SessionID = 0xA1B2C3D4;
  const TPackedLogRecord b = PackLogRecord(r);
  EXPECT_EQ(GetLEDouble(b.data()), 46000.5);
  EXPECT_EQ(b[8], letWarning);
  EXPECT_EQ(b[9], lcInvalidLogin);
  EXPECT_EQ(GetShortString(b.data() + 10, 256), "Invalid admin login");
  // The record above never sets ServerVersion, so 42600 is the value a new TLogRecord starts with,
  // and this line has to follow when that default changes.
  EXPECT_EQ(GetLE64(b.data() + 266), 42600u);
  EXPECT_EQ(GetLE64(b.data() + 274), 42300u);
  EXPECT_EQ(GetShortString(b.data() + 282, 61), "10.0.0.7");
  EXPECT_EQ(b[343], 1);
  EXPECT_EQ(GetShortString(b.data() + 344, 31), "root");
  EXPECT_EQ(GetLE16(b.data() + 375), 20);
  EXPECT_EQ(GetShortString(b.data() + 377, 31), "REQUEST_LOGIN");
  EXPECT_EQ(GetLE32(b.data() + 408), 7u);
  EXPECT_EQ(GetLE32(b.data() + 412), 0xA1B2C3D4u);
  const TLogRecord back = UnpackLogRecord(b);
  EXPECT_EQ(back.Message, r.Message);
  EXPECT_EQ(back.SessionID, r.SessionID);
  EXPECT_EQ(back.ClientAddress, r.ClientAddress);
}

// Each text is longer than its slot, and one byte of the slot goes to the length: 300 characters
// in 256 bytes leave 255, 70 in 61 leave 60, and 40 in 31 leave 30.
TEST(AdminLogRecord, LongTextsStayInTheirSlots) {
  TLogRecord r;
  r.Message = std::string(300, 'm');
  r.ClientAddress = std::string(70, 'a');
  r.UserName = std::string(40, 'u');
  const TLogRecord back = UnpackLogRecord(PackLogRecord(r));
  EXPECT_EQ(back.Message, std::string(255, 'm'));
  EXPECT_EQ(back.ClientAddress, std::string(60, 'a'));
  EXPECT_EQ(back.UserName, std::string(30, 'u'));
  // The version sits directly behind the message slot, so a message running past its 256 bytes
  // would have overwritten it.
  EXPECT_EQ(back.ServerVersion, kServerVersion);
}

}  // namespace
}  // namespace tolvan
