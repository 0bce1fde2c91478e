// What a data request handler works with: the request's items, the reply it
// writes, the session's objects, the user's rights and the client's version,
// and the shared item groups (cursor state, table structure, position
// prefix). Each request family registers its handlers by code.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/replyreader.h"
#include "engine/storage/requestframe.h"
#include "server/sessionobjects.h"

namespace tolvan {

class TConfiguration;

// The eleven database rights, by bit.
enum TDatabaseRight : uint8_t {
  drRead = 0,
  drInsert = 1,
  drUpdate = 2,
  drDelete = 3,
  drCreate = 4,
  drAlter = 5,
  drDrop = 6,
  drRename = 7,
  drMaintain = 8,
  drBackup = 9,
  drRestore = 10,
};

class TDataRequest {
 public:
  template <typename T>
  T& Named(T& object) {
    NamedObjects.push_back(&object);
    return object;
  }

  TDataRequest(TReplyReader& items, TFrameWriter& reply, TSessionObjects& objects,
               TConfiguration& config, std::string user, int64_t clientVersion, uint32_t frameCap)
      : Items(items),
        Reply(reply),
        Objects(objects),
        Config(config),
        User(std::move(user)),
        ClientVersion(clientVersion),
        FrameCap(frameCap) {}

  TReplyReader& Items;
  TFrameWriter& Reply;
  TSessionObjects& Objects;
  TConfiguration& Config;
  const std::string User;
  const int64_t ClientVersion;
  const uint32_t FrameCap;

  void Begin() { Reply.Begin(0); }

  // ---- Reading ----
  uint32_t ReadHandle() { return Items.ReadU32(); }
  TDataDirectory& ReadDatabase() { return Named(Objects.Database(ReadHandle())); }
  // A cursor in any state: for the requests that open, close or free it or
  // work on its table by name.
  TDataCursor& ReadCursor() { return Named(Objects.Cursor(ReadHandle())); }
  // A cursor that must be open (records, positions, BLOBs, filters, locks):
  // 11308 when it was never opened or has been closed, since the engine
  // reaches its table through it.
  TDataCursor& ReadOpenCursor();
  // The same for a change of its records: the right is checked first, so
  // that a user lacking it learns nothing more of the cursor.
  TDataCursor& ReadOpenCursor(TDatabaseRight right);
  // The objects this request named; a callback wait holds them busy.
  std::vector<const void*> NamedObjects;
  bool ReadFlag() { return Items.ReadByte() != 0; }
  // A count of items that follow, each at least `itemWidth` bytes with its
  // length: 15002 when the payload cannot hold that many, so that nothing
  // is ever sized from a count the payload does not back.
  uint32_t ReadCount(size_t itemWidth, uint32_t limit);
  // `count` texts of at most 255 characters.
  std::vector<std::string> ReadTexts(uint32_t count);
  // A record of exactly the cursor's record buffer length.
  std::vector<uint8_t> ReadRecord(const TDataCursor& cursor);
  // A bookmark of exactly the cursor's bookmark size.
  std::vector<uint8_t> ReadBookmark(const TDataCursor& cursor);
  // The position prefix, applied to the cursor.
  void SyncPosition(TDataCursor& cursor);

  // ---- Rights ----
  // 11288 with the user and the database unless the right's bit is set.
  void CheckRight(const TDataDirectory& database, TDatabaseRight right) const;
  // The same for a change of a cursor's records (every right on a result
  // that is not live).
  void CheckCursorRight(const TDataCursor& cursor, TDatabaseRight right) const;

  // ---- Callbacks that need no answer, through the connection serving
  // the session at the time: percent (kind 2), a step (kind 4), a log line
  // (kind 5). ----
  std::function<void(uint16_t)> ProgressCallback();
  std::function<void(const std::string&, uint16_t)> StepCallback();
  std::function<void(const std::string&)> LogCallback();

  // ---- Callbacks that wait for the client's answer, through the same
  // connection (see TConnection for the answers taken without one): query
  // progress (kind 3), a question before data is lost (kind 6, in the
  // statement's and in the cursor's argument order), and the session's
  // handler of stream errors (kind 8), which cursors keep. ----
  std::function<void(uint16_t, bool&)> QueryProgressCallback();
  using TDataLostAnswer = std::function<void(uint8_t cause, const std::string& context,
                                             bool& keepGoing, bool& stopAsking)>;
  TDataLostAnswer DataLostCallback();
  TCursorDataLostHandler CursorDataLostCallback();
  IStreamErrorHandler* StreamErrorCallback();

  // ---- Shared reply groups ----
  void WriteCursorState(TDataCursor& cursor);
  void WriteTableStructure(TDataCursor& cursor, bool readOnly);
};

using TDataHandler = void (*)(TDataRequest& request);
struct TDataRoute {
  uint16_t Code;
  TDataHandler Handler;
};

// The handler of a data request code; null when none is installed.
TDataHandler FindDataHandler(uint16_t code);

// The routes of each family (one unit each).
std::span<const TDataRoute> DatabaseRoutes();
std::span<const TDataRoute> CursorRoutes();
std::span<const TDataRoute> RecordRoutes();
std::span<const TDataRoute> TableRoutes();
std::span<const TDataRoute> BlockRoutes();
std::span<const TDataRoute> FilterRoutes();
std::span<const TDataRoute> BlobRoutes();
std::span<const TDataRoute> StatementRoutes();
std::span<const TDataRoute> ServerInfoRoutes();

}  // namespace tolvan
