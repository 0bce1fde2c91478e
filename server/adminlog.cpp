/*
 * Converts a log record between its in-memory form and the fixed 416-byte form, one function for
 * each direction. Both functions spell out the same offsets and slot sizes by hand, so a field
 * moved or resized in one has to change in the other too.
 */
#include "server/adminlog.h"

#include "engine/storage/datafilebytes.h"

namespace tolvan {

TPackedLogRecord PackLogRecord(const TLogRecord& r) {
  TPackedLogRecord b{};
  uint8_t* p = b.data();
  PutLEDouble(p, r.DateTime);
  p[8] = r.EventType;
  p[9] = r.Category;
  // The slot size counts the length byte: 256 bytes from offset 10 hold up to 255 characters and
  // end at 266, where the server version starts.
  PutShortString(p + 10, 256, r.Message);
  PutLE64(p + 266, static_cast<uint64_t>(r.ServerVersion));
  PutLE64(p + 274, static_cast<uint64_t>(r.ClientVersion));
  PutShortString(p + 282, 61, r.ClientAddress);
  p[343] = r.Encrypted ? 1 : 0;
  PutShortString(p + 344, 31, r.UserName);
  PutLE16(p + 375, r.RequestCode);
  PutShortString(p + 377, 31, r.RequestName);
  PutLE32(p + 408, r.ThreadID);
  PutLE32(p + 412, r.SessionID);
  return b;
}

TLogRecord UnpackLogRecord(const TPackedLogRecord& b) {
  const uint8_t* p = b.data();
  TLogRecord r;
  r.DateTime = GetLEDouble(p);
  r.EventType = p[8];
  r.Category = p[9];
  r.Message = GetShortString(p + 10, 256);
  r.ServerVersion = static_cast<int64_t>(GetLE64(p + 266));
  r.ClientVersion = static_cast<int64_t>(GetLE64(p + 274));
  r.ClientAddress = GetShortString(p + 282, 61);
  r.Encrypted = p[343] != 0;
  r.UserName = GetShortString(p + 344, 31);
  r.RequestCode = GetLE16(p + 375);
  r.RequestName = GetShortString(p + 377, 31);
  r.ThreadID = GetLE32(p + 408);
  r.SessionID = GetLE32(p + 412);
  return r;
}

}  // namespace tolvan
