// The server log record as administrators read it: 416 bytes, little-endian,
// texts with a length byte and zeros after them:
//
// | offset | size | field                                  |
// |--------|------|----------------------------------------|
// | 0      | 8    | date-time (double, local)              |
// | 8      | 1    | event type (0 info, 1 warning, 2 error)|
// | 9      | 1    | category                               |
// | 10     | 256  | message                                |
// | 266    | 8    | server version                         |
// | 274    | 8    | client version                         |
// | 282    | 61   | client address                         |
// | 343    | 1    | encrypted                              |
// | 344    | 31   | user name                              |
// | 375    | 2    | request code                           |
// | 377    | 31   | request name                           |
// | 408    | 4    | thread                                 |
// | 412    | 4    | session                                |
#pragma once

#include <array>
#include <cstdint>

#include "server/serverlog.h"

namespace tolvan {

constexpr size_t kLogRecordSize = 416;
using TPackedLogRecord = std::array<uint8_t, kLogRecordSize>;

TPackedLogRecord PackLogRecord(const TLogRecord& record);
TLogRecord UnpackLogRecord(const TPackedLogRecord& bytes);

}  // namespace tolvan
