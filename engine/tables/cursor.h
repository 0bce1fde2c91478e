// The cursor: one user's view of one table. It holds the user's position
// (active index, current key, BOF/EOF), the record buffers in which records
// are read and built, the field list with each field's origin and computed
// expression, the table's full-text parameters, the open BLOB buffers and
// the change counters that tell it when other users changed the table.
// Every operation has a local branch on the shared open table (TDataTable);
// the remote branch goes through the session's seam.
//
// Source files: cursor.cpp (life, open, close, change detection, full-text
// parameters), cursorfields.cpp (field access, record buffer header,
// counters, cached blocks, path stack), cursorblobs.cpp (open BLOB buffers),
// cursortable.cpp (table creation, data header, field lists), cursorindex.cpp
// (the active index and the cursor's place in its B-tree), cursorrecords.cpp
// and cursorwrite.cpp (reading and writing records, locks), cursornav.cpp
// and cursorblocks.cpp (navigation, bookmarks, record blocks),
// cursorfind*.cpp and cursorrange.cpp (find, locate, ranges),
// cursorfilter.cpp and filteroptimize.cpp (filters), fulltext*.cpp (the
// full-text index), keycounts.cpp and bitmaprecords.cpp (key counts and
// record bitmaps), tableinfo.cpp (table information, handlers),
// indexbuild*.cpp (index builds and drops), textimport*.cpp and
// textexport.cpp (text files), streamimage*.cpp (stream images),
// tablemaintenance*.cpp (data headers of closed tables, delete, rename,
// empty, copy, optimize), tableverify*.cpp (verify and repair),
// tablealter*.cpp (alter table), tableupgrade*.cpp (upgrade of old tables).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/charset.h"
#include "engine/base/collation.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/localestringlist.h"
#include "engine/base/recordsbitmap.h"
#include "engine/base/safeobject.h"
#include "engine/expressions/expevaluator.h"
#include "engine/expressions/exptree.h"
#include "engine/storage/blobfile.h"
#include "engine/storage/datafile.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/keylayout.h"
#include "engine/storage/rawchain.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/btree.h"
#include "engine/tables/btreenav.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tabledefinition.h"
#include "engine/tables/tableservices.h"
#include "engine/tables/textindexupkeep.h"

namespace tolvan {

class TBlobBuffer;
class TReplyReader;
class TRemoteBlockCache;
class TCursorRequest;
class TFrameWriter;
class TFilter;
class IStreamErrorHandler;

// Index slots of the active index besides 0..31.
constexpr uint8_t PhysicalOrderSlot = 255;
constexpr uint8_t OpeningSlot = 128;
constexpr size_t MaxCursorFields = 1024;
constexpr size_t MaxOpenBlobs = 128;
constexpr size_t MaxPathDepth = 64;
constexpr size_t MaxOriginLength = 100;
constexpr size_t MaxCursorTableName = 60;
// Kinds of index errors reported to the index-error handler.
constexpr uint8_t IndexErrorOther = 0;
constexpr uint8_t IndexErrorDuplicate = 1;
// The system fields by number.
constexpr int32_t RecordIDFieldNo = -1;
constexpr int32_t RecordHashFieldNo = -2;

// One field of a cursor: a private copy of the table's descriptor (or of a
// result column's) with what the cursor adds to it.
struct TCursorField {
  TFieldDescriptor Desc;
  TExpTree Expression;  // computed fields: the compiled expression
  std::string Origin;   // "table.field", at most 100 characters
  uint16_t OriginFieldNo = 0;
  std::string OriginDatabase;  // at most 100 characters
  bool Hidden = false;         // a result column that is not shown (left out of copies)
};

// A filter callback: whether the record (as read, physical record number
// `record`) passes. `dataset` is the caller's, handed back unchanged.
using TFilterRecordCallback =
    std::function<bool(void* dataset, std::span<const uint8_t> data, uint32_t record)>;
// The cursor's handlers of long operations (empty: none).
using TCursorStepProgressHandler = std::function<void(const std::string& step, uint16_t percent)>;
using TCursorLogHandler = std::function<void(const std::string& line)>;
using TCursorProgressHandler = std::function<void(uint16_t percent)>;
using TCursorIndexErrorHandler =
    std::function<bool(uint8_t kind, const std::string& index, bool& stopAsking, bool& keepGoing)>;
// Asked before an operation loses data: `keepGoing` false stops it,
// `stopAsking` true answers every later question the same way.
// The question before data is lost: cause, text, in/out do-not-ask-again
// (starts false), in/out continue (starts true).
using TCursorDataLostHandler = std::function<void(uint8_t cause, const std::string& context,
                                                  bool& stopAsking, bool& keepGoing)>;
// Operator code of an AND node, as the filter code passes its parent.
constexpr uint8_t FilterParentAnd = 10;

// A stored BLOB value's chain as a record slot names it.
struct TStoredBlobChain {
  uint32_t First = 0;
  uint32_t Stamp = 0;
};

// BLOB open modes.
constexpr uint8_t BlobRead = 1;
constexpr uint8_t BlobReadWrite = 2;
constexpr uint8_t BlobInternal = 3;

class TDataCursor : public TSafeObject {
 public:
  // Registers with `database` and takes a handle in its session's handle
  // table. A remote cursor asks the server for its handle unless
  // `handleFromStatement` (a statement reply supplies it later).
  explicit TDataCursor(TDataDirectoryBase& database, bool handleFromStatement = false);
  // Closes (discarding temporary files); errors of the close are dropped.
  ~TDataCursor() override;

  // ---- Options, set while closed (ReadOnly and NoLocks also by Open) ----
  bool Exclusive = false;
  bool ReadOnly = false;
  bool NoLocks = false;  // the table's files are read-only on disk
  bool StatementCursor = false;
  bool PhysicalOrder = false;  // opens in physical record order (slot 255)
  bool Temporary = false;
  bool ReuseOpenTable = false;  // takes the shared table as it is, uncounted
  bool ChangeTracking = false;
  bool OpenForRepair = false;
  bool FieldsByNumber = false;
  bool KeepRecordIDs = false;
  bool NoTriggers = false;
  // The table a repair's side table of colliding records is named after
  // ("<name>_collided"); empty: this cursor's table.
  std::string CollidedTableBase;
  bool RefreshSuspended = false;
  // Records a remote cursor fetches per read request; the dataset over the
  // cursor sets it (raised to its buffer count while it refills them).
  uint32_t RemoteReadSize = 1;

  // ---- Life and names ----
  // Without the data extension, cut to 60 characters; 10031 while open.
  void SetTableName(const std::string& name);
  const std::string& GetTableName() const { return TableName_; }
  void SetDisplayName(const std::string& name);
  // The display name, else the table name.
  std::string GetDisplayName() const;
  // While the scope lives, an error about damaged contents raised on this
  // thread without a table name names this cursor's table.
  TErrorTableScope TableErrorScope() const { return TErrorTableScope(this, &NameTableInError); }
  static void NameTableInError(const void* cursor, TErrorContext& context);
  // Empty once the database went away.
  std::string GetDatabaseName() const {
    return Database_ ? Database_->GetDisplayLocation() : std::string();
  }
  // The cursor's database; 11010 once it went away.
  TDataDirectoryBase& Database() const;
  TTableSessionBase& GetSession() const { return Database().Session; }
  bool IsRemote() const { return Database_ && Database_->IsRemote(); }
  // Called by a database that goes away: closes the cursor (errors dropped)
  // and forgets the database.
  void DetachFromDatabase();
  int32_t GetServerVersion() const { return GetSession().ServerVersion; }

  // ---- Remote cursors (remotecursor*.cpp) ----
  // The handle the server gave the cursor (0 for a local cursor).
  uint32_t GetRemoteHandle() const { return RemoteHandle_; }
  // A statement's result cursor: the handle, the table name and the
  // Exclusive, temporary, statement-cursor and physical-order flags from
  // the statement's reply; the caller then opens it with reply mode 1.
  void ReadCursorInfo(TReplyReader& reply);
  // A result set's field list from a statement's reply: a count (at most
  // 1023) and per field its descriptor and, for a computed one, its saved
  // expression tree.
  void ReadFieldDefs(TReplyReader& reply);
  // After the statement ran again: the records read ahead are dropped and
  // the state is read from the statement's reply.
  void ReadStatementState(TReplyReader& reply);
  // The code of the last request of this cursor that moved the server's
  // cursor (0: none yet).
  uint16_t GetLastRequestCode() const { return LastMoveCode_; }
  // The records of the cursor's set as the server last counted them.
  uint32_t GetRemoteRecordCount() const { return RemoteRecordCount_; }
  bool IsOpen() const { return Opened_; }
  TDataTable* Table() const { return Table_; }

  // ---- Open and close ----
  // A failure closes the cursor again and passes the error on. A remote
  // cursor's `replyMode`: 0 sends the open and reads its reply; 1 reads the
  // reply at hand (a statement's result); 2 as 0, but the session's request
  // lock stays held after a successful open until LeaveRequestLock.
  void Open(int replyMode = 0);
  void LeaveRequestLock();
  void Close(bool discardTemporary = false);

  // ---- Full-text parameters ----
  void LoadTextIndexParams();
  const std::vector<std::string>& GetTextIndexStopWords();
  const TCharSet& GetTextIndexSpaceChars();
  const TCharSet& GetTextIndexIncludeChars();
  // `stopWords` null keeps the stop words; marks the parameters changed.
  void SetTextIndexParams(const std::vector<std::string>* stopWords, const TCharSet& spaceChars,
                          const TCharSet& includeChars);
  void WriteTextIndexParams();
  // Drops the parameters held (changed or not): the next use reads the
  // index file's again.
  void ForgetTextIndexParams();

  // ---- Change detection ----
  void SaveChangeCounters();
  bool TableChanged() const;
  void RefreshIfChanged();
  // Start of every read operation, ended by ReleaseReadLock; read operations
  // nest, and only the outermost one takes and lets go of the read lock. A
  // nested one only counts, in line: a walk nests a read at every step. So
  // does the outermost read of a cursor whose reads are unwatched, which
  // takes no lock and finds no change there either.
  void BeginRead() {
    if (Table_ && (ReadDepth_ > 0 || ReadsUnwatched())) {
      ++ReadDepth_;
      return;
    }
    BeginOutermostRead();
  }
  // Whether the start of an outermost read takes no lock and looks for no
  // change: a table held exclusively or read-only on disk (TableChanged is
  // false), no visible set to keep and no strict change detection (which
  // read under the read lock), and a database to ask.
  bool ReadsUnwatched() const {
    return (Exclusive || NoLocks) && !BitmapNeeded_ && Database_ &&
           !Database_->Session.StrictChangeDetection;
  }
  void RefreshUnderReadLock();
  void ReleaseReadLock() {
    if (ReadDepth_ > 1) {
      --ReadDepth_;
      return;
    }
    // The end of an outermost read that holds no lock only counts.
    if (ReadDepth_ == 1 && !StrictReadLock_ && Table_ && !Table_->HoldsOnDemandReadLock()) {
      ReadDepth_ = 0;
      return;
    }
    EndOutermostRead();
  }
  void Resync();
  void Refresh();
  int32_t GetProgressPercentStep() const { return GetSession().GetProgressPercentStep(); }

  // ---- Position in the active index (cursorindex.cpp) ----
  uint8_t GetIndexSlot() const { return IndexSlot_; }
  const TKeyLayout* GetKeyLayout() const { return KeyLayout_.get(); }
  // The key layout of index `slot` as its descriptor stands now, under the
  // table's own locale: the one the cursor keeps for the slot, so that a
  // filter or a result built at every execution makes none anew.
  std::shared_ptr<const TKeyLayout> TableKeyLayout(uint8_t slot) const;
  uint16_t GetKeySize() const { return KeySize_; }
  bool IsBOF() const { return Bof_; }
  bool IsEOF() const { return Eof_; }
  uint32_t GetRangeStart() const { return RangeStart_; }
  uint32_t GetRangeEnd() const { return RangeEnd_; }
  uint32_t GetPosition() const { return Position_; }
  uint32_t GetPhysicalRecordNumber() const { return PhysicalRecord_; }
  // The tree of the active index and the cursor's place in it; null in
  // physical order.
  TBTree* Tree() const { return Tree_.get(); }
  TBTreeNavigator* Navigator() const { return Navigator_.get(); }
  // The records stand in the order of a key, so that positions number them
  // (false in physical order and on the text index), locally or remotely.
  bool HasKeyOrder() const;
  // A key range of the active index is in force.
  bool IsRangeActive() const;
  // Makes `slot` the active index (255: physical order).
  void SelectIndex(uint8_t slot);
  // Positions before the first key of the current set: BOF, and the first
  // key (if any) kept as the place the next step forward reaches.
  void SetToBegin();
  // Recomputes the range bounds and finds the current key again (the
  // nearest one when it went away) after a change or an index switch.
  void ResyncPosition();
  // Copies the navigator's place into the cursor's state (BOF, EOF,
  // position, current key, physical record).
  void SyncFromNavigator();

  // ---- Records and locks (cursorrecords.cpp, cursorwrite.cpp) ----
  // Full-text upkeep of writes; null leaves the full-text index alone.
  ITextIndexUpkeep* TextIndexUpkeep = nullptr;
  // Zeroes the buffer and writes the default values.
  void InitRecord(std::span<uint8_t> record);
  // 0, or (returned, not raised) 8705 BOF, 8706 EOF, 8709 no current record.
  // With `lock` an edit begins: the before-image is taken and (pessimistic
  // protocol) the record locked; 8708 when it changed since `record` was
  // read.
  uint16_t GetCurrentRecord(std::span<uint8_t> record, bool lock);
  // Re-reads the record at the cursor's place into the current record.
  void ReadCurrentRecord();
  // Reads physical record n into the current record, wherever the cursor
  // stands (a write checks the record it locked, even when a refresh moved
  // the cursor to another key or off every key); 8708 past the end. A walk
  // passes its direction and read-ahead, so that the records it visits next
  // come into the cache with this one.
  void ReadRecordAt(uint32_t n, int direction = TBufferedFile::kNoDirection,
                    bool readAhead = false);
  void AppendRecord(std::span<uint8_t> record, bool reposition = true,
                    bool keepRecordNumber = false, bool keepAutoInc = false,
                    bool skipKeyChecks = false, bool computeHash = true);
  // Whether an append (auto-increment values not kept) leaves the fields of
  // the record it is given as they are before it digests them, and digests
  // every byte after the header: no before-insert trigger wanted, no
  // auto-increment, computed or BLOB field. Its RecordHash may then be
  // worked out ahead (HashRecords) and the append told not to.
  bool AppendKeepsFields() const;
  // Sets the RecordHash of `count` records lying `stride` bytes apart, as an
  // append of each would where AppendKeepsFields(), side by side.
  void HashRecords(uint8_t* records, size_t stride, size_t count) const;
  // Appends `count` records lying `stride` bytes apart, in order, as
  // AppendRecord(record, false, false, false, false, computeHash) would
  // append one after another, where the steps around each write change
  // nothing but what the last one leaves (AppendsInRun): those are taken
  // once for the run. Stops before a record it leaves to AppendRecord (the
  // first, too). `appended` counts the records appended as it goes: when
  // the failure of one is passed on, those before it stand.
  void AppendRecords(uint8_t* records, size_t stride, size_t count, bool computeHash,
                     size_t& appended);
  void ModifyRecord(std::span<uint8_t> record, bool releaseEditLock = true,
                    bool skipKeyChecks = false, bool reposition = true);
  void CancelRecord();
  void DeleteRecord(std::span<uint8_t> record, bool reposition = true);
  // Required fields and limits: 9732, 9730, 9731.
  void ValidateRecord(std::span<const uint8_t> record) const;
  // Whether the field's value in `record` passes the limit text.
  bool CheckFieldLimit(const TFieldDescriptor& desc, const std::string& limit, bool minimum,
                       std::span<const uint8_t> record) const;
  // Before a write: gives every NULL auto-increment field the next value
  // (TOLVAN_MAXVALERR once the counter is spent) and keeps the given ones.
  // After it: moves the counter past the written values and notes it as the
  // session's last.
  void AssignAutoIncValues(std::span<uint8_t> record, bool afterWrite);
  // Moves the counter up to the largest positive value written (a modify
  // calls it once written too).
  void RaiseAutoIncCounter(std::span<const uint8_t> record);
  void AssignRecordID(std::span<uint8_t> record, bool afterWrite);
  TDigest ComputeRecordHash(std::span<const uint8_t> record) const;
  void FlushBuffers(bool force, bool trim, bool blobHeader, bool indexHeader, bool dataHeader);
  void FlushOSBuffers();
  // Locks; an Exclusive or no-locks cursor skips them.
  void LockRecord(uint32_t record);
  void UnlockRecord(uint32_t record);
  void LockTable();
  void UnlockTable();
  void AcquireWriteLock();
  void ReleaseWriteLock();
  bool LockSemaphore(int32_t n);
  bool UnlockSemaphore(int32_t n);

  // ---- Navigation and bookmarks (cursornav.cpp) ----
  // 0, or (returned, not raised) 8706 past the end / 8705 before the
  // beginning, with `record` zeroed. `record` may be empty. On 0 the
  // record's bookmark is written into `bookmark` as WriteBookmark writes it,
  // unless `bookmark` is empty.
  uint16_t GetNextRecord(std::span<uint8_t> record = {}, std::span<uint8_t> bookmark = {}) {
    return StepAndRead(true, record, bookmark);
  }
  uint16_t GetPriorRecord(std::span<uint8_t> record = {}, std::span<uint8_t> bookmark = {}) {
    return StepAndRead(false, record, bookmark);
  }
  // Positions after the last key: EOF, the last key kept.
  void SetToEnd();
  // The current key (physical order: the 4-byte record number); zeros when
  // there is no current record.
  std::vector<uint8_t> GetBookmark() const;
  // The same bytes written into `out`, which holds at least the bookmark
  // size: no allocation for a reader that keeps a bookmark per record.
  void WriteBookmark(std::span<uint8_t> out) const;
  size_t GetBookmarkSize() const { return HasKeyOrder() ? KeySize_ : 4; }
  int CompareBookmarks(std::span<const uint8_t> a, std::span<const uint8_t> b) const;
  // True when the cursor stands on that exact record (always with `restore`).
  bool SetToBookmark(std::span<const uint8_t> bookmark, bool restore = false,
                     bool noBeginRead = false);
  // Server side, first in every request that carries the client's place:
  // BOF, EOF and the bookmark become the client's.
  void SyncToBookmark(std::span<const uint8_t> bookmark, bool bof, bool eof);
  // Positions on the current record of `other`, a cursor of the same table;
  // 8710 when this cursor's set does not hold that record.
  void SetToCursor(TDataCursor& other);

  // GetNextRecord(record) for a reader that steps forward through a whole
  // index many times over (a statement's rows), with the bookkeeping of the
  // cursor's place left for later: Step takes the step where it stays
  // inside the current leaf of a walk of the whole index and reads the
  // record into `record` and the cursor as GetNextRecord does (the same
  // reads of the cache, read-ahead, locks and change checks), the record
  // number (GetPhysicalRecordNumber) made current; the rest of the place
  // (beginning and end flags, position, current key) follows at Settle,
  // which must come before any other call that reads or moves the cursor's
  // place, and comes at the latest when the object goes. False, nothing
  // changed, where GetNextRecord must take the step.
  class TLeafSteps {
   public:
    TLeafSteps(TDataCursor& cursor, std::span<uint8_t> record);
    ~TLeafSteps() { Settle(); }
    TLeafSteps(const TLeafSteps&) = delete;
    TLeafSteps& operator=(const TLeafSteps&) = delete;
    bool Step();
    void Settle() {
      if (Pending_) Cursor_.SyncFromNavigator();
      Pending_ = false;
    }

   private:
    TDataCursor& Cursor_;
    std::span<uint8_t> Record_;
    bool Usable_ = false;
    // Steps were taken since the place was last brought up to date.
    bool Pending_ = false;
  };

  // ---- Record blocks (cursorblocks.cpp). `records` holds `count` record
  // buffers of the record buffer length one after the other, `bookmarks`
  // `count` bookmarks of the bookmark size (10029 when either is short).
  // The readers answer 0, 8706 past the end or 8705 before the beginning
  // and set `count` to the entries filled; the entry that met the end is
  // zeroed. ----
  uint16_t ReadFirstRecordBlock(uint32_t& count, std::span<uint8_t> records,
                                std::span<uint8_t> bookmarks);
  uint16_t ReadNextRecordBlock(uint32_t& count, std::span<uint8_t> records,
                               std::span<uint8_t> bookmarks);
  // Backward readers fill the arrays from the end and move what they found
  // to the front.
  uint16_t ReadPriorRecordBlock(uint32_t& count, std::span<uint8_t> records,
                                std::span<uint8_t> bookmarks);
  uint16_t ReadLastRecordBlock(uint32_t& count, std::span<uint8_t> records,
                               std::span<uint8_t> bookmarks);
  // From the record after position `position` of the set.
  uint16_t ReadAbsoluteRecordBlock(uint32_t position, uint32_t& count, std::span<uint8_t> records,
                                   std::span<uint8_t> bookmarks);
  // From `offset` records after `bookmark` (1: the next one); 8706 with
  // nothing read when the bookmark's record is gone. `returnToBookmark`
  // goes back to it afterwards.
  uint16_t ReadBookmarkRecordBlock(int32_t offset, std::span<const uint8_t> bookmark,
                                   bool returnToBookmark, uint32_t& count,
                                   std::span<uint8_t> records, std::span<uint8_t> bookmarks);
  // Entries `first`.. forward from the current place.
  uint16_t ReadRecordsForward(uint32_t first, uint32_t& count, std::span<uint8_t> records,
                              std::span<uint8_t> bookmarks);
  uint16_t ReadRecordsBackward(uint32_t& count, std::span<uint8_t> records, bool compact,
                               std::span<uint8_t> bookmarks);
  // Each entry's status byte says what became of it: 0 done, 1 gone (for a
  // delete also: deleted), 2 failed; a failure, and a record not found by
  // its bookmark (8708), puts the error code in the record-number field.
  // Refresh re-reads the records of the bookmarks.
  void RefreshRecordBlock(uint32_t count, std::span<uint8_t> records, std::span<uint8_t> bookmarks);
  // Add and update build one record from `fieldValues` (layout in
  // cursorblocks.h); an update takes in `record` the record as the caller
  // last read it, so that a change by another user is refused. `count`
  // becomes 1 when the record was written, and `bookmark` its bookmark.
  void AddRecordBlock(uint32_t& count, std::span<const uint8_t> fieldValues,
                      std::span<uint8_t> bookmark, std::span<uint8_t> record);
  void UpdateRecordBlock(uint32_t& count, std::span<const uint8_t> fieldValues,
                         std::span<uint8_t> bookmark, std::span<uint8_t> record);
  // Deletes the records of the bookmarks; each entry's record is the record
  // as the caller last read it. `deleted` counts the records deleted.
  void DeleteRecordBlock(uint32_t count, uint32_t& deleted, std::span<uint8_t> records,
                         std::span<uint8_t> bookmarks);

  // ---- Ranges (cursorfind.cpp) ----
  // A range of the active index from `startKey` to `endKey` (keys of the
  // key size; null: from the first or to the last key); the cursor then
  // stands before the range's first record.
  void SetRangeKeys(const uint8_t* startKey, const uint8_t* endKey);
  // No range: the whole index again, the current record kept.
  void ResetRange();

  // ---- Index selection, find, locate, ranges (cursorfind*.cpp,
  // cursorrange.cpp, cursorindex.cpp) ----
  // Makes `slot` (0..index count, or 255) active and finds the current
  // record again in its order; the range is cleared. 10022 for a slot that
  // holds no index the cursor can walk.
  void SwitchIndex(uint8_t slot);
  // The index of that name (any case; empty: the primary index); 10022 when
  // there is none.
  void SetIndexName(const std::string& name);
  bool IndexExists(const std::string& name) const;
  // The key of `record` in the active index (`key` at least the key size).
  void BuildKey(std::span<const uint8_t> record, std::span<uint8_t> key) const;
  // Searches the active index for a key (`rawKey`) or the key of a record.
  // `fieldCount` and `charCount` make the search partial: the first f key
  // fields and c characters of the string field after them (both clamped to
  // the index). True when found; the cursor stands on the record found, else
  // on the nearest key (EOF past the last). `record`, when given, receives
  // the current record.
  bool Find(bool rawKey, std::span<const uint8_t> keyOrRecord, std::span<uint8_t> record = {},
            uint16_t charCount = 0, bool nearest = false, uint32_t fieldCount = 0);
  // True when the record's exact key is in the active index (a non-unique
  // index ignores the record ID); the record found is copied into `record`.
  bool FindRecordKey(std::span<const uint8_t> keyRecord, std::span<uint8_t> record);
  // Positions on the first key not below the record's key over f fields;
  // true when that key equals it over them (f = 0: the whole key).
  bool FindNearest(std::span<const uint8_t> keyRecord, uint32_t fieldCount);
  // The first record of the current set whose fields equal the values in
  // `values` (NULL equals NULL); strings optionally in any case, and the last
  // field over `charCount` characters when it is a string. Uses an index
  // starting with the fields when one fits, else tests the records one by
  // one; the cursor stays where it was when nothing is found. 9985 for more
  // than 128 fields or an unknown one.
  bool Locate(std::span<const int32_t> fields, std::span<uint8_t> record, uint16_t charCount,
              bool caseInsensitive, std::span<const uint8_t> values);
  // The first slot 0..index count whose first key fields are `fields` in
  // order (and, with a string among them, whose case option is the one
  // asked); descending flags count when `descending` is set.
  bool FindIndexForFields(std::span<const int32_t> fields, uint8_t& slot, bool descending,
                          bool caseInsensitive) const;
  // Whether `index` has the key fields of `wanted` (all of them, or with
  // `allowPrefix` as its first ones), descending flags compared on request.
  static bool IndexMatchesFields(const TIndexDescriptor& wanted, const TIndexDescriptor& index,
                                 bool compareDescending, bool allowPrefix);
  // A range of the active index from a start key (or record's key over
  // `startFieldCount` fields, padded low) to an end key (over
  // `endFieldCount` fields, padded high); an empty span leaves that end
  // open. The current record is found again inside the range.
  void SetRange(bool rawKey, std::span<const uint8_t> start, uint32_t endFieldCount,
                std::span<const uint8_t> end, uint32_t startFieldCount);
  // Stands on record n (1-based) of the current set; true when it got there.
  bool SetToRecNo(uint32_t n);
  bool InTransaction() const;
  // Raises `code` naming the table (and `context`) unless it is 0.
  void CheckError(uint16_t code, const std::string& context = {}) const;
  // BLOB blocks that `bytes` bytes take.
  uint32_t BlocksForBytes(int64_t bytes);

  // ---- Index definitions (indexbuild.cpp) ----
  // Refills the primary index from the live records and recounts them. The
  // primary index must be empty.
  void RebuildPrimaryIndex();
  // For a table whose index file was recreated: the primary becomes the
  // default index over RecordID and is rebuilt, the text index is emptied,
  // the secondary definitions are gone. Under the table write lock.
  void ResetIndexDefinitions();

  // ---- Full-text index (fulltext.cpp, fulltextsearch.cpp) ----
  // Field numbers are the table fields' stored numbers (FieldNo); texts are
  // taken as given (a string value up to its terminator). Each record-level
  // write either completes or leaves the full-text index as it found it.
  bool IsTextIndexedField(uint16_t fieldNo) const;
  // The words of `text` under the table's character sets, stop words kept;
  // numbered by occurrence count or by first position.
  void ExtractWords(const std::string& fieldName, std::string_view text, bool wildcards, bool count,
                    TLocaleStringList& words);
  void AddFieldTextKeys(uint16_t fieldNo, const TFieldDescriptor& field, uint32_t record,
                        uint32_t recordID, std::string_view text);
  // Keys that are not there are passed over; `record` is the keys' link.
  void DeleteFieldTextKeys(uint16_t fieldNo, const TFieldDescriptor& field, uint32_t record,
                           uint32_t recordID, std::string_view text);
  // The old text's keys carry the old RecordID and the new text's the new
  // one; a missing old key raises 8965. Answers whether a key changed.
  bool UpdateFieldTextKeys(uint16_t fieldNo, const TFieldDescriptor& field, uint32_t record,
                           uint32_t oldRecordID, uint32_t newRecordID, std::string_view oldText,
                           std::string_view newText);
  // Whether every key of the text is there and leads to `record`.
  bool CheckFieldTextKeys(uint16_t fieldNo, const TFieldDescriptor& field, uint32_t record,
                          uint32_t recordID, std::string_view text);
  // Whole records (`record` the physical record number). Memo values come
  // from the cursor's open BLOB buffers of the write, else from the file.
  bool AddRecordTextKeys(std::span<const uint8_t> data, uint32_t record);
  bool UpdateRecordTextKeys(std::span<const uint8_t> newData, std::span<const uint8_t> oldData,
                            uint32_t record);
  bool DeleteRecordTextKeys(std::span<const uint8_t> data, uint32_t record);
  // Building and repair: every key of the record from its stored values.
  void BuildRecordTextKeys(std::span<const uint8_t> data, uint32_t record);
  bool CheckRecordTextKeys(std::span<const uint8_t> data, uint32_t record);
  // Whether every search word occurs in the text ("ab*": a word beginning
  // with ab; stop words are passed over, so a search of stop words only is
  // true), and how often the search words occur.
  bool TextSearch(uint16_t fieldNo, const std::string& fieldName, std::string_view text,
                  std::string_view search);
  int32_t TextOccurs(uint16_t fieldNo, const std::string& fieldName, std::string_view text,
                     std::string_view search);
  // The open BLOB buffer the last posted record named in a table field, while
  // it stays open (null: none).
  TBlobBuffer* FindOpenBlobOfField(uint16_t fieldNo) const;
  // The key changes of the last record-level write above, handed over once.
  std::vector<TTextKeyChange> TakeTextKeyChanges() { return std::move(TextKeyChanges_); }

  // ---- Key-range counts, estimates and record bitmaps (keycounts.cpp,
  // bitmaprecords.cpp). Keys are keys of the active index, at least its key
  // size; counts saturate instead of wrapping ----
  uint64_t CountKeysInRange(const uint8_t* lowKey, const uint8_t* highKey);
  // The bitmap is sized to the physical record count and cleared, then the
  // records of the range are set.
  void MarkKeyRangeRecords(const uint8_t* lowKey, const uint8_t* highKey, TRecordsBitmap& bitmap);
  // Under FilterParentAnd only the records already in the bitmap are tested;
  // otherwise every record. Records that fail (deleted ones, a test raising
  // 8708) lose their bit. `callback` decides when given, else `expression`.
  void FilterBitmapRecords(TRecordsBitmap& bitmap, TExpToken* expression,
                           const TFilterRecordCallback& callback, void* dataset,
                           uint8_t parentOperator);
  void RemoveDeletedFromBitmap(TRecordsBitmap& bitmap);
  // True when the record passes; otherwise its bit (bitmap given) is cleared.
  bool TestFilterRecord(std::span<uint8_t> data, uint32_t record,
                        const TFilterRecordCallback& callback, void* dataset, TExpToken* expression,
                        TRecordsBitmap* bitmap);
  // The column reader of filter expressions: loads the node's value from the
  // record buffer (cursor field numbering).
  void GetFilterFieldValue(std::span<uint8_t> data, TExpToken& column);
  // The index whose first key field is the cursor field `field` (case rule
  // as given; any case for non-strings), shortest key, lowest slot: -1 when
  // none. SelectIndexForField makes it active.
  int FindIndexForField(int32_t field, bool caseInsensitive, bool anyCase) const;
  bool SelectIndexForField(int32_t field, bool caseInsensitive, bool anyCase);
  // Estimated records for `field op constant` on the active index (KEYOP_*
  // operators; constant null: NULL; `field` a column node, cursor field
  // numbering). The constant is taken in the field's type (converted when it
  // is not; one that cannot be converted estimates every record).
  uint64_t CountKeysForCondition(uint8_t op, const TExpToken* constant, size_t partialLength,
                                 const TExpToken& field);
  // Estimated records of a text search in the table field numbered `fieldNo`
  // (its stored number): the smallest count of its words; the live record
  // count when every word is a stop word (each record matches).
  uint64_t CountTextIndexMatches(uint16_t fieldNo, const std::string& fieldName,
                                 std::string_view search);

  // ---- Filters (cursorfilter*.cpp, filteroptimize.cpp) ----
  // A new, inactive filter: over `text` when given, else over `tree`
  // (freed with the filter when `ownsExpression`), else over `callback`.
  // 9482 for a 65th filter; 10051 for a text that is not one boolean
  // expression of the table's columns, or when nothing is given.
  TFilter* AddFilter(void* userData, const std::string& text, TExpToken* tree, bool ownsExpression,
                     TFilterRecordCallback callback, bool deferred, bool useCosts,
                     bool caseInsensitive, bool noPartialCompare);
  // Null: every filter. 10050 for a filter not in the list.
  void DropFilter(TFilter* filter);
  void ActivateFilter(TFilter* filter);
  void DeactivateFilter(TFilter* filter);
  // Folds the filter's column-free parts again with the given context and
  // rebuilds its set; the cursor stands at the beginning afterwards.
  void ReapplyFilter(TFilter* filter, uint32_t locale, TExpColumnCallback valueCallback,
                     void* context);
  bool HasActiveCallbackFilter() const;
  // Some filter hides records: positions then count records the set skips.
  bool HasActiveFilter() const;
  size_t GetFilterCount() const { return Filters_.size(); }
  // Records visible through the range and the active filters.
  uint32_t GetVisibleRecordCount() const { return VisibleCount_; }
  bool IsBitmapNeeded() const { return BitmapNeeded_; }
  double GetLastFilterTime() const { return LastFilterTime_; }
  // The sorted keys of the visible records, and the index they belong to
  // (-1: none built).
  const TBTreeNavigator::TKeyList& GetFilteredKeyList() const { return FilteredKeys_; }
  void UpdateBitmapNeeded();
  // After other users changed the table: every active filter's set, the
  // visible set and the sorted keys again.
  void RefreshRangeAndFilters();
  // After the range changed: the visible set and sorted keys again.
  void RefreshRangeOfFilters();
  void BuildFilterRecordSet(TFilter& filter);
  void BuildAllFilterRecordSets();
  void CombineRecordSets();
  void BuildFilteredKeyList();
  std::pair<uint64_t, uint32_t> IndexChangesNow() const;
  // The record-level checks and upkeep after record changes.
  bool CheckRecordInSet(uint32_t record, std::span<const uint8_t> data);
  void UpdateRecordInSets(uint32_t record, std::span<const uint8_t> data);
  void RemoveRecordFromSets(uint32_t record);
  // After a write of `record`: its place in the sets, and the sorted keys
  // and the navigator's filter anew. With `keyKept` (the write left the
  // record's key in the active index as it was, and the cursor is found on
  // it again) a record that stays in the visible set, or out of it, leaves
  // the sorted keys as they were: the navigator keeps its list and its
  // place in it.
  void RefreshAfterRecordChange(uint32_t record, std::span<const uint8_t> data,
                                bool keyKept = false);
  void RefreshAfterRecordDelete(uint32_t record);
  // Optimisation: levels 0..2 with the node's estimates filled in, and the
  // order of AND operands.
  uint8_t GetOptimizeLevel(TExpToken& node, bool useCosts);
  static uint8_t CombineOptimizeLevels(uint8_t a, uint8_t b);
  static uint8_t CombineOrLevels(uint8_t a, uint8_t b);
  bool ReorderAndTerms(TExpToken& node, bool useCosts);
  TExpToken* FindBestAndOperand(TExpToken& node, bool useCosts);
  static TExpToken* PreferOperand(TExpToken* x, TExpToken* y, bool useCosts);

  // ---- Table information and handlers (tableinfo.cpp) ----
  // 0 while the cursor is closed.
  uint32_t GetPhysicalRecordCount() const;
  uint32_t GetIndexPageCount() const;
  uint32_t GetBlobBlockCount() const;
  // From the open table, else from the data header of the closed table.
  std::string GetTableDescription();
  double GetTableLastUpdated();
  bool GetTableEncrypted();
  std::string GetTablePassword();
  void SetStepProgressHandler(TCursorStepProgressHandler handler);
  void SetLogHandler(TCursorLogHandler handler);
  void SetProgressHandler(TCursorProgressHandler handler);
  void SetDataLostHandler(TCursorDataLostHandler handler);
  // Each calls its handler when there is one; DoDataLost answers whether to
  // go on (true without a handler).
  void DoStepProgress(const std::string& step, uint16_t percent);
  void DoLog(const std::string& line);
  void DoProgress(uint16_t percent);
  bool DoDataLost(uint8_t cause, const std::string& context);
  // The index-error handler of index builds (indexbuild.cpp): kind
  // IndexErrorDuplicate with the index's name, or IndexErrorOther with an
  // empty name; the handler may set `stopAsking` and clear `keepGoing`. It
  // answers whether anyone answered: a forwarder with nobody behind it
  // answers false.
  void SetIndexErrorHandler(TCursorIndexErrorHandler handler);
  // False when nobody answered; the flags are then as they were.
  bool DoIndexError(uint8_t kind, const std::string& index, bool& stopAsking, bool& keepGoing);

  // ---- Building and dropping indexes (indexbuild.cpp, indexbuilddefs.cpp);
  // each needs the table open exclusively (10253) and writable (11013) ----
  // Define the primary or a new secondary index from `definition` (name,
  // options, descending flags and field numbers; the field count and key
  // size are worked out) and fill it from the live records. A record whose
  // key is already in a new unique index goes to the index-error handler,
  // which lets the build go on (the record is then deleted from the table
  // once every record was seen) or stops it; with nobody to answer, the
  // build stops with 9729. `deleteDuplicates` deletes such records without
  // asking. A stop or any error puts the index file back as it was; the
  // data file is written only once the new index is complete. False when
  // the handler stopped the build.
  bool AddPrimaryIndex(const TIndexDescriptor& definition, bool deleteDuplicates = false);
  bool AddSecondaryIndex(const TIndexDescriptor& definition, bool deleteDuplicates = false);
  // Drops the index of that name (trimmed, any case; empty: the primary,
  // which becomes the default index and is rebuilt); 10022 when none has it.
  void DeleteIndex(const std::string& name);
  // Drops every secondary index and resets the primary index.
  void DeleteAllIndexes();
  // Frees the pages of the index in `slot` and removes its descriptor (a
  // secondary slot with `removeDescriptor`) or resets it; a primary index
  // reset with `rebuildPrimary` is refilled from the records.
  void DropIndex(uint8_t slot, bool rebuildPrimary, bool removeDescriptor);
  // Puts the subtree under `page` of the index in `slot` on the free chain.
  void FreeIndexPages(uint8_t slot, uint32_t page);
  bool IsDefaultPrimaryIndex() const;
  uint8_t GetIndexCount() const;
  void SetIndexCount(uint8_t count);
  void SetIndexDefinition(uint8_t slot, const TIndexDescriptor& definition);
  void UpdateIndexDefinition(uint8_t slot, const TIndexDescriptor& definition);
  // Deletes the record of `record` (its record number in the header) from
  // the table and from every index but `slot`, with its BLOBs and full-text
  // keys. The caller flushes.
  void DeleteRecordForIndex(std::span<const uint8_t> record, uint8_t slot);

  // ---- Fields (cursorfields.cpp) ----
  uint16_t GetFieldCount() const { return static_cast<uint16_t>(Fields_.size()); }
  uint16_t GetBlobFieldCount() const;
  uint16_t GetPhysicalRecordSize() const;
  uint16_t GetRecordBufferLength() const { return RecordLength_; }
  // Cursor field 1..count (the stored number with FieldsByNumber); -1 and -2
  // (or their stored numbers) the system fields; 9985 otherwise.
  const TFieldDescriptor& GetFieldDesc(int32_t field) const { return GetCursorField(field).Desc; }
  // The table's field; null when there is none.
  const TFieldDescriptor* GetTableFieldDesc(int32_t field) const;
  const TFieldDescriptor& GetFieldDescByIndex(int32_t position) const;
  const TFieldDescriptor* GetTableFieldDescByIndex(int32_t position) const;
  const TFieldDescriptor& GetFieldDescByName(const std::string& name) const;
  bool FieldExists(const std::string& name) const;
  const TFieldDescriptor* FindOriginFieldDesc(const std::string& name) const;
  const TFieldDescriptor* FindTableFieldDescByName(const std::string& name) const;
  // -1 "RecordID", -2 "RecordHash", the field's position, 0 when unknown.
  int32_t GetTableFieldNumber(const std::string& name) const;
  void UpdateFieldDescriptor(int32_t field, const TFieldDescriptor& desc);
  const TIndexDescriptor* GetIndexDesc(uint8_t slot) const;
  // A field by its place is found in line: a reader asks at every value.
  const TCursorField& GetCursorField(int32_t field) const {
    if (const TCursorField* placed = FieldAtPlace(field)) return *placed;
    return FoundCursorField(field);
  }
  // Whether any of the cursor's fields is computed (Desc.Computed): kept
  // with the field list, so a caller need not ask field by field.
  bool AnyComputedField() const { return AnyComputed_; }
  // Taken anew whenever the field list or the record length may change
  // (open, close, a field list built or set, a descriptor updated), and
  // never the same for two cursors' layouts: what a caller keeps of
  // FieldSlot holds while this stays as it was.
  uint64_t LayoutStamp() const { return LayoutStamp_; }
  // Where field `field`'s value lies in a record buffer: for a buffer of at
  // least Needed bytes, GetFieldData answers NULL when the byte at Offset is
  // 0 and copies from Offset + 1 up to Size bytes. False for a field
  // GetFieldData answers otherwise (a system field, a slot it refuses) or
  // raises for. Width, when not 0, tells that SetFieldData stores a value of
  // `size` bytes in such a buffer as a 1 at Offset, the value's first
  // min(size, Width) bytes and zeros up to Width bytes, and nothing else.
  struct TFieldSlot {
    uint32_t Offset = 0;
    uint32_t Size = 0;
    uint32_t Needed = 0;
    uint32_t Width = 0;
  };
  bool FieldSlot(int32_t field, TFieldSlot& slot) const;

  // Field values in a record buffer (at least the record buffer length).
  // Answers whether the value is null; copies the value into `value` when it
  // is not empty (as much as fits). The common case is read in line, with
  // no call: a field by its place, no system field, not a BLOB, its slot
  // inside a record buffer long enough, its whole value wanted (or none).
  // These are the checks the other way makes, which raises where one fails.
  bool GetFieldData(int32_t field, std::span<const uint8_t> record,
                    std::span<uint8_t> value = {}) const {
    if (const TCursorField* placed = FieldAtPlace(field)) {
      const TFieldDescriptor& desc = placed->Desc;
      const size_t size = desc.PhysicalSize;
      if (desc.FieldNo < kSystemStoredNumbers && desc.FieldType != fldBLOB &&
          desc.Offset >= RecordHeaderSize && desc.Offset + 1u + size <= record.size() &&
          record.size() >= std::max<size_t>(RecordLength_, RecordHeaderSize) &&
          (value.empty() || value.size() >= size)) {
        const uint8_t* bytes = record.data() + desc.Offset + 1;
        if (!value.empty()) CopyValueBytes(value.data(), bytes, size);
        return bytes[-1] == 0;
      }
    }
    return FieldDataAnyCase(field, record, value);
  }
  // Copies a value's bytes: the short values of most fields without a call,
  // by two copies of fixed size that overlap where the size falls between.
  static void CopyValueBytes(uint8_t* to, const uint8_t* from, size_t size) {
    if (size >= 4 && size <= 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size > 8 && size <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else {
      std::memcpy(to, from, size);
    }
  }
  bool GetTableFieldData(int32_t field, std::span<const uint8_t> record,
                         std::span<uint8_t> value = {}) const;
  // `value` null writes NULL. Strings end at their first zero (unit), others
  // take the field's physical size (missing bytes are zeros); a BLOB value
  // is 4 bytes.
  void SetFieldData(int32_t field, std::span<uint8_t> record, const uint8_t* value, size_t size,
                    bool allowComputed = false);
  void SetTableFieldData(int32_t field, std::span<uint8_t> record, const uint8_t* value,
                         size_t size, bool allowComputed = false);
  // Convenience for texts: the text's bytes as a string value.
  void SetFieldText(int32_t field, std::span<uint8_t> record, const std::string& text,
                    bool allowComputed = false);
  std::string GetFieldText(int32_t field, std::span<const uint8_t> record) const;
  void CalcComputedFields(std::span<uint8_t> record);
  // The column callback of computed fields: loads one operand's value from
  // the record (a BLOB through a temporary read-only open). Does nothing
  // while a load is running.
  bool LoadComputedOperand(uint8_t* record, TExpToken& column);
  // Parses and verifies an expression over this cursor's stored fields.
  TExpTree CompileFieldExpression(const std::string& text);
  // Binds an expression's column to the cursor field of its name (computed
  // fields too unless `storedOnly`); false when there is none.
  bool ResolveFieldColumn(TExpToken& column, bool storedOnly);

  // Record buffer header.
  uint8_t GetBufferStatus(std::span<const uint8_t> record) const;
  void SetBufferStatus(std::span<uint8_t> record, uint8_t status) const;
  uint32_t GetBufferRecordNumber(std::span<const uint8_t> record) const;
  void SetBufferRecordNumber(std::span<uint8_t> record, uint32_t number) const;
  uint32_t GetBufferRecordID(std::span<const uint8_t> record) const;
  void SetBufferRecordID(std::span<uint8_t> record, uint32_t id) const;
  TDigest GetBufferRecordHash(std::span<const uint8_t> record) const;
  void SetBufferRecordHash(std::span<uint8_t> record, const TDigest& hash) const;
  uint32_t GetBlobStamp(int32_t field, std::span<const uint8_t> record, bool byTable) const;
  void SetBlobStamp(int32_t field, std::span<uint8_t> record, uint32_t stamp, bool byTable) const;
  void ClearRecord(std::span<uint8_t> record) const;
  std::span<uint8_t> GetCurrentRecordData() { return CurrentRecord_; }
  std::span<uint8_t> GetBeforeImage() { return BeforeImage_; }
  std::span<uint8_t> GetWorkRecord() { return WorkRecord_; }
  std::span<uint8_t> GetSpareRecord() { return SpareRecord_; }

  // Counters of the table.
  uint32_t GetNextRecordIDValue() const;
  void SetNextRecordIDValue(uint32_t value);
  uint32_t NewRecordIDValue();
  uint32_t GetLastAutoIncValue();
  void SetLastAutoIncValue(uint32_t value);
  uint32_t NextBlobStamp();

  // Cached blocks, pinned until released. A false answer means the files
  // changed on disk: the caller starts its step over.
  bool GetRecordBuffer(uint32_t record, int direction, bool storeOwnNumber, bool readAhead,
                       TRecord*& buffer) {
    if (!Table_->GetRecordBuffer(this, record, direction, readAhead, buffer)) return false;
    if (storeOwnNumber && !ChangeTracking && buffer->GetStatus() != RECORD_DELETED) {
      buffer->StoreLink(record);
    }
    return true;
  }
  void ReleaseRecordBuffer(TRecord* buffer) { Table_->ReleaseRecordBuffer(buffer); }
  bool AllocRecord(TRecord*& buffer);
  void FreeRecord(TRecord& buffer);
  bool ReadIndexPage(uint8_t slot, uint32_t page, TPage*& buffer);
  void ReleaseIndexPage(TPage* page);
  // `page` null when the index has no root.
  bool ReadRootPage(uint8_t slot, TPage*& page);
  bool AllocIndexPage(uint8_t slot, TPage*& page);
  void FreeIndexPage(TPage& page);
  uint32_t GetRootPageNumber(uint8_t slot) const;
  void SetRootPageNumber(uint8_t slot, uint32_t page);
  bool GetBlobBlock(uint32_t block, bool readAhead, TBlock*& buffer);
  void ReleaseBlobBlock(TBlock* block);
  bool AllocBlobBlock(TBlock*& block);
  void FreeBlobBlock(TBlock& block);
  uint32_t GetBlobReadAhead() const { return BlobReadAhead_; }
  void DiscardBuffers();

  // Page path stack of the B-tree (levels 1..64).
  uint8_t GetPathDepth() const { return PathDepth_; }
  uint32_t GetPathPage(uint8_t level) const;
  void SetPathPage(uint8_t level, uint32_t page);
  void ClearPathPages();
  uint32_t GetPathSlot(uint8_t level) const;
  void SetPathSlot(uint8_t level, uint32_t slot);
  void ClearPathSlots();
  void PushPath(uint32_t page, uint32_t slot);
  void PopPath();

  // Values that also work on a closed cursor (then from the data header).
  uint32_t GetBlobBlockSize();
  uint32_t GetBlobBlockDataSize();
  uint32_t GetIndexPageSize();
  uint32_t GetUsablePageSize();
  uint32_t GetLocaleID();
  uint16_t GetUserMajorVersion();
  uint16_t GetUserMinorVersion();
  std::string GetTableVersion();
  int64_t GetTableSize();

  // ---- BLOB access (cursorblobs.cpp); `byTable` counts `field` in the
  // table's field list, else in the cursor's ----
  int32_t OpenBlob(int32_t field, std::span<uint8_t> record, bool byTable, uint8_t mode,
                   bool release = false, bool noRequest = false);
  void FreeBlob(int32_t field, std::span<uint8_t> record, bool byTable);
  int32_t GetBlob(int32_t field, std::span<uint8_t> record, bool byTable, int64_t offset,
                  int64_t count, uint8_t* target);
  void PutBlob(int32_t field, std::span<uint8_t> record, bool byTable, int64_t offset,
               int64_t count, const uint8_t* source);
  void TruncateBlob(int32_t field, std::span<uint8_t> record, bool byTable, int64_t size);
  int32_t GetBlobSize(int32_t field, std::span<uint8_t> record, bool byTable);
  void EmptyBlobFields(std::span<uint8_t> record);
  // Posts the open values `record`'s slots name (the engine's internal opens
  // left out): changed values get new stamps and are written as chains, and
  // each slot takes its value's first block, so the record written names
  // blocks, never open buffers. Values open for other records of the cursor
  // stay open and changed for their own record's post. Answers whether any
  // BLOB block was written.
  bool PostRecordBlobs(std::span<uint8_t> record);
  void FreeAllBlobs(bool all, bool localOnly);
  void FreeRecordBlobs(std::span<uint8_t> record);
  void OpenAllBlobs(std::span<uint8_t> record);
  void CloseRecordBlobs(std::span<uint8_t> record);
  size_t OpenBlobCount() const { return OpenBlobs_.size(); }
  // First blocks of the chains the open values hold (the engine's internal
  // opens left out): what posting them rewrites, frees or keeps.
  std::vector<uint32_t> OpenBlobChains() const;
  // The stored chains of `stored` (a record as it is on disk) that a write
  // leaving `written` drops: named by no slot of `written` and not among
  // `held` (OpenBlobChains before the write posted its values).
  std::vector<TStoredBlobChain> DroppedBlobChains(std::span<const uint8_t> stored,
                                                  std::span<const uint8_t> written,
                                                  const std::vector<uint32_t>& held) const;
  // Frees a dropped chain, its blocks given a new stamp so that a reader of
  // the old record sees the change. A first block that is free or carries
  // another stamp belongs to no such value and is left alone; answers
  // whether the chain was freed.
  bool FreeDroppedBlobChain(const TStoredBlobChain& chain);
  // The open buffer a slot value names; 10030 for any value that is not an
  // open buffer of this cursor. Nothing is read through an unchecked value.
  TBlobBuffer& ResolveBlobHandle(int32_t value) const;
  bool IsOpenBlobValue(int32_t value) const;

  // ---- Table level (cursortable.cpp) ----
  // Creates the table of the cursor's name; the cursor is left closed.
  void CreateTable(TTableDefinition definition, const TTextIndexParams& textParams, bool overwrite);
  // The 512-byte data header and the table password known to the session
  // (cut to `maxPassword`).
  void GetDataHeader(std::array<uint8_t, TableHeaderSize>& header, std::string& password,
                     size_t maxPassword);
  void CheckExclusive() const;
  void CheckWritable() const;
  void CheckClosed() const;
  void CommitBeforeDefinitionChange();
  // Result-table field lists: the descriptors are checked, computed fields
  // (with `expressions[i]` for field i) are placed behind the record.
  void SetFieldDescriptors(std::vector<TFieldDescriptor> fields,
                           std::vector<TExpTree> expressions = {});
  void SetFieldOrigins();
  // Result columns: cursor field `field` (position 1..count) shows stored
  // field `sourceField` (-1 RecordID, -2 RecordHash) of `source`'s table and
  // takes its origin, "table.field" and that table's database; no source, or
  // no such field, leaves it without origin. The origin field number, by
  // which searches find the stored field, stays as it is.
  void SetFieldOrigin(int32_t field, const TDataCursor* source, int32_t sourceField);

  // ---- Text import and export (textimport.cpp, textexport.cpp) ----
  // The field list names table fields by their field numbers, in file
  // column order; a descriptor with field number 0 is an empty slot (the
  // column is skipped). With `readFieldNames` the first line's names are
  // added to `fields`. Answers the records appended / written.
  uint32_t ImportTable(const std::string& fileName, char delimiter,
                       std::vector<TFieldDescriptor>& fields, const std::string& dateFormat,
                       const std::string& timeFormat, char decimalSeparator, bool readFieldNames,
                       bool progressWanted);
  uint32_t ExportTable(const std::string& fileName, char delimiter,
                       const std::vector<TFieldDescriptor>& fields, const std::string& dateFormat,
                       const std::string& timeFormat, char decimalSeparator, bool writeFieldNames,
                       bool progressWanted);

  // ---- Stream images (streamimage.h) ----
  // Mode 0 plain records, 1 with their identities, 2 a change image.
  std::vector<uint8_t> SaveToStream(uint8_t mode, bool progressWanted);
  void LoadFromStream(std::span<const uint8_t> image, uint8_t mode, bool progressWanted,
                      bool errorHandlerWanted);
  // Asked in mode 2 when an entry cannot be applied; null: the error stands.
  void SetServerCallback(IStreamErrorHandler* handler) { StreamErrorHandler_ = handler; }
  IStreamErrorHandler* GetServerCallback() const { return StreamErrorHandler_; }
  // The cursor's linked copy (a result table made from it), refreshed from
  // this cursor's records through a stream image; null: none.
  void SetLinkedCopy(TDataCursor* copy) { LinkedCopy_ = copy; }
  void ReloadLinkedCopy();

  // ---- Table maintenance (tablemaintenance*.cpp) ----
  // The cursor closed; 10031 for an open one, 12036 for a file that is not a
  // table, 10498 without the password of an encrypted table.
  void DeleteTable();
  void RenameTable(const std::string& newName);
  // Exclusive and writable; the cursor stands before the first record.
  void EmptyTable();
  // The records the cursor shows, in its order, into a new table `newName`
  // of `destination` (a folder or the in-memory database; empty: the
  // cursor's own), with record IDs, hashes, BLOBs and counters.
  void CopyTable(const std::string& destination, const std::string& newName, bool progressToClient,
                 bool copyIndexes);
  // Rewrites the closed table in the order of the index `indexName` (empty:
  // the primary); answers the number of records copied. The old files stay
  // under the backup extensions unless `noBackup`.
  uint32_t OptimizeTable(const std::string& indexName, bool noBackup, bool progressToClient);
  // Marks cursor field 1..count as a result column that is not shown.
  void SetFieldHidden(int32_t field, bool hidden);
  // Copies of the open table's index and BLOB file headers; false (and
  // nothing copied) when the cursor is closed or the table has no such file.
  bool GetIndexHeader(std::array<uint8_t, TableHeaderSize>& header) const;
  bool GetBlobHeader(std::array<uint8_t, TableHeaderSize>& header) const;
  // Renames the closed table's files to the backup extensions.
  void BackupTableFiles();
  // Renames the closed table's files into `target` under `name`.
  void MoveTableFilesTo(TDataDirectoryBase& target, const std::string& name);
  void BackupIndexFile();
  void RestoreIndexFile();
  void EmptyIndexFile();
  // The open table's definition: fields, indexes and header settings, with
  // its password; the text-index parameters go to `textParams`.
  TTableDefinition GetOpenTableDefinition(TTextIndexParams& textParams);
  // Progress, step progress and log lines go through the handlers of the
  // table information block (tableinfo.cpp).

  // ---- Upgrade of old tables (tableupgrade*.cpp) ----
  // Converts the closed table's files of an old version (0..5) to the
  // current one; the old files stay under the upgrade extensions. A table
  // already at the current version is left as it is (logged).
  void UpgradeTable(bool progressToClient = false, bool logToClient = false);

  // ---- Alter table (tablealter*.cpp) ----
  // Gives the closed table `definition`: a field takes the values of the old
  // field with its number (none: a new field; an old field whose number is
  // gone is dropped). `textParams` null, or empty parts of it, keep the
  // text-index parameters. Redoes the whole table, only the indexes, or only
  // the descriptors, as the differences need. Problems with records go to the
  // data-lost handler (problem, text, do-not-ask-again, continue).
  void AlterTable(TTableDefinition definition, const TTextIndexParams* textParams, bool noBackup,
                  bool dataLostToClient = false, bool progressToClient = false);

  // ---- Verify and repair (tableverify*.cpp) ----
  // Checks the closed table's files record by record and, unless
  // `verifyOnly`, mends what it finds; logs one line per finding. True when
  // nothing was found.
  bool RepairTable(bool verifyOnly, bool acceptBlobStamps, bool undelete, bool rebuildIndexes,
                   bool logToClient = false, bool progressToClient = false);

  [[noreturn]] void Raise(uint16_t code, const std::string& field = {}) const;
  // Raises an error whose message names an index of this cursor's table.
  [[noreturn]] void RaiseForIndex(uint16_t code, const std::string& index) const;

 private:
  friend class TBlobBuffer;
  friend class TTableVerifier;
  friend class TCursorRequest;
  void OpenLocal();
  // Remote branches (remotecursor*.cpp).
  void RemoteOpen(int replyMode);
  void RemoteClose();
  void RemoteSelectIndex(uint8_t slot);
  // The cursor state items of a reply: position, physical record, the set's
  // count, the table counts, the bookmark, BOF and EOF.
  void ReadCursorState(TReplyReader& reply);
  // A request that sends the cursor's place and answers only the state.
  void RemoteMove(uint16_t code, bool withPosition, bool changesNothing);
  uint16_t RemoteStep(bool forward, std::span<uint8_t> record);
  uint16_t RemoteGetCurrentRecord(std::span<uint8_t> record, bool lock);
  void RemoteWrite(uint16_t code, std::span<uint8_t> record, bool releaseEditLock, bool reposition);
  bool RemoteSetToBookmark(std::span<const uint8_t> bookmark, bool restore, bool noBeginRead);
  void RemoteSetToCursor(TDataCursor& other);
  bool RemoteFind(std::span<const uint8_t> key, std::span<uint8_t> record, uint16_t charCount,
                  uint32_t fieldCount, bool nearest);
  bool RemoteLocate(std::span<const int32_t> fields, std::span<uint8_t> record, uint16_t charCount,
                    bool caseInsensitive, std::span<const uint8_t> values);
  void RemoteSetRange(std::span<const uint8_t> start, uint32_t startFields,
                      std::span<const uint8_t> end, uint32_t endFields);
  // Record blocks (remoteblocks.cpp). `items` writes a read's items before
  // the count; `rest` those of the read that goes on after `skipped`
  // records when the server cut its reply (none: a read of the next block).
  using TBlockReadItems = std::function<void(TFrameWriter&)>;
  using TBlockRestItems = std::function<void(TFrameWriter&, uint32_t skipped)>;
  // Puts the server's cursor back on this cursor's place when a read-ahead
  // block left it further on.
  void SyncServerPlace();
  uint16_t RemoteReadBlock(uint16_t code, const TBlockReadItems& items, uint32_t& count,
                           std::span<uint8_t> records, std::span<uint8_t> bookmarks);
  uint16_t RemoteReadForward(uint16_t code, const TBlockReadItems& items, uint32_t& count,
                             std::span<uint8_t> records, std::span<uint8_t> bookmarks,
                             const TBlockRestItems& rest = {});
  uint16_t RemoteReadBackward(uint16_t code, uint32_t& count, std::span<uint8_t> records,
                              std::span<uint8_t> bookmarks);
  uint16_t RemoteReadAbsolute(uint32_t position, uint32_t& count, std::span<uint8_t> records,
                              std::span<uint8_t> bookmarks);
  uint16_t RemoteReadFromBookmark(int32_t offset, std::span<const uint8_t> bookmark,
                                  bool returnToBookmark, uint32_t& count,
                                  std::span<uint8_t> records, std::span<uint8_t> bookmarks);
  void RemoteRefreshBlock(uint32_t count, std::span<uint8_t> records, std::span<uint8_t> bookmarks);
  // The field values of an add or update block (cursorblocks.h's layout) as
  // the request's items: one per field, a BLOB's bytes as one more.
  void WriteBlockFieldItems(TFrameWriter& w, std::span<const uint8_t> values) const;
  void RemoteWriteBlock(uint16_t code, uint32_t& count, std::span<const uint8_t> fieldValues,
                        std::span<uint8_t> bookmark, std::span<uint8_t> record);
  void RemoteDeleteBlock(uint32_t count, uint32_t& deleted, std::span<uint8_t> records,
                         std::span<uint8_t> bookmarks);
  // BLOBs (remoteblobs.cpp).
  int32_t RemoteOpenBlob(int32_t field, std::span<uint8_t> record, bool byTable, uint8_t mode,
                         bool release);
  void RemoteFreeBlob(int32_t field, std::span<uint8_t> record, bool byTable, TBlobBuffer& buffer);
  void RemoteFreeAllBlobs(bool all);
  // `record` as the server knows it: each slot naming an open value of this
  // cursor names the server's handle of it instead.
  std::vector<uint8_t> ServerBlobRecord(std::span<const uint8_t> record) const;
  // The contents of the open values of `record` that the client changed,
  // after the record in an append or modify.
  void WriteChangedBlobs(TCursorRequest& request, std::span<const uint8_t> record);
  // Filters (remotefilters.cpp).
  TFilter* RemoteAddFilter(void* userData, const std::string& text, TExpToken* tree,
                           bool ownsExpression, TFilterRecordCallback callback, bool deferred,
                           bool useCosts, bool caseInsensitive, bool noPartialCompare);
  void RemoteFilterRequest(uint16_t code, TFilter* filter);
  // Table maintenance (remotemaintenance.cpp).
  void RemoteTableRequest(uint16_t code, const std::function<void(TFrameWriter&)>& items,
                          bool withPosition, const std::function<void(TReplyReader&)>& reply);
  void RemoteCreateTable(const TTableDefinition& definition, const TTextIndexParams& textParams,
                         bool overwrite);
  void RemoteAlterTable(const TTableDefinition& definition, const TTextIndexParams* textParams,
                        bool noBackup, bool dataLost, bool progress);
  // A request on the closed table of the cursor's name: the name, then
  // `items`; answers the server's verdict where the request has one.
  bool RemoteNamedTableRequest(uint16_t code, const std::function<void(TFrameWriter&)>& items);
  void RemoteGetDataHeader(std::array<uint8_t, TableHeaderSize>& header);
  bool RemoteAddIndex(bool primary, const TIndexDescriptor& definition);
  // Null: every index.
  void RemoteDeleteIndex(const std::string* name);
  uint32_t RemoteTextTransfer(bool import, const std::string& fileName, char delimiter,
                              const std::vector<TFieldDescriptor>& fields,
                              const std::string& dateFormat, const std::string& timeFormat,
                              char decimalSeparator, bool fieldNames, bool progressWanted);
  std::vector<uint8_t> RemoteSaveToStream(uint8_t mode, bool progressWanted);
  void RemoteLoadFromStream(std::span<const uint8_t> image, uint8_t mode, bool progressWanted,
                            bool errorHandlerWanted);
  void RemoteLoadTextIndexParams();
  void RemoteSetIndexName(const std::string& name);
  void RemoteFlushBuffers(bool force, bool trim, bool blobHeader, bool indexHeader,
                          bool dataHeader);
  // Semaphores, table locks and record unlocks; answers the server's byte
  // where there is one.
  bool RemoteLockRequest(uint16_t code, uint32_t number);
  void RemoteCancelRecord();
  bool RemoteSetToRecNo(uint32_t n);
  int64_t RemoteTableSize();
  // Find by a key, or (`rawKey` false) by the key of a record.
  bool RemoteFindKey(bool rawKey, std::span<const uint8_t> keyOrRecord, std::span<uint8_t> record,
                     uint16_t charCount, bool nearest, uint32_t fieldCount);
  void BuildFieldList();
  void SetOrigin(TCursorField& field) const;
  // The origin text and database of this cursor's table field `name`.
  void SetOriginText(TCursorField& field, const std::string& name) const;
  void FreeFieldList();
  bool SkipsLocks() const { return Exclusive || NoLocks; }
  // Index builds and drops (indexbuild.cpp, indexbuilddefs.cpp).
  TDataTable& OpenTableOrRaise() const;
  void CheckIndexChange();
  bool AddIndex(bool primary, const TIndexDescriptor& definition, bool deleteDuplicates);
  bool FillNewIndex(uint8_t slot, bool deleteDuplicates, std::vector<uint32_t>& doomed);
  // Runs `change` with a copy of the index file aside; the copy goes when
  // `change` answers true, else (and on an error) it is put back, after
  // `putBackOthers` (given the emptied caches) on an error.
  bool GuardIndexFile(const std::function<bool()>& change,
                      const std::function<void()>& putBackOthers = {});
  void PutBackIndexFile();
  void FreeSubtree(uint8_t slot, uint32_t page, int depth, std::vector<uint32_t>& seen);
  // Physical order: the next live record in `direction` (+1, -1) from the
  // current one; false at the end. With `readRecord` the record found is
  // read into the current record from the buffer its status was read from.
  bool StepPhysical(int direction, bool readRecord = false);
  // Record blocks (cursorblocks.cpp).
  void CheckRecordBlock(uint32_t count, std::span<const uint8_t> records,
                        std::span<const uint8_t> bookmarks) const;
  void SetBlockFieldValues(std::span<const uint8_t> fieldValues, std::span<uint8_t> record);
  void MoveCursorBy(int32_t n);
  uint16_t StepAndRead(bool forward, std::span<uint8_t> record, std::span<uint8_t> bookmark = {});
  // ReadRecordAt of a record number the caller found within the table.
  void CopyRecordIn(uint32_t n, int direction, bool readAhead);
  // Refuses live record `n` of a stored table, in `buffer`, whose data no
  // longer match its hash (damage on disk: a flipped bit, a torn write) with
  // 8962 naming the table, letting go of the pinned buffer first; the data
  // are then never handed on as sound. The table notes the records found
  // sound (TDataTable::RecordHashChecked). Cursors of a repair, of change
  // tracking (which keeps no hash) and of a statement's temporary result do
  // not check.
  void CheckRecordHash(uint32_t n, TRecord* buffer, bool pinned) {
    if (!OpenForRepair && !ChangeTracking && !Temporary && !Table_->RecordHashChecked(n))
      CheckUncheckedRecordHash(n, buffer, pinned);
  }
  void CheckUncheckedRecordHash(uint32_t n, TRecord* buffer, bool pinned);
  // Write steps (cursorwrite.cpp).
  template <typename Pass>
  void RunWrite(uint8_t errorKind, std::span<uint8_t> record, int32_t recordNo, Pass pass);
  void RunTrigger(uint8_t kind, int32_t recordNo, std::span<const uint8_t> before,
                  std::span<uint8_t> record);
  void AppendPass(std::span<uint8_t> record, bool reposition, bool keepRecordNumber,
                  bool keepAutoInc, bool skipKeyChecks, bool computeHash);
  void ModifyPass(std::span<uint8_t> record, bool releaseEditLock, bool skipKeyChecks,
                  bool reposition);
  void DeletePass(std::span<uint8_t> record, bool reposition);
  // What the navigator's bounds were last found from: the navigator, the
  // table's index changes and the data and index header counters. While all
  // of them stay, the tree is the one they were found in. A null navigator:
  // not known.
  struct TNavStamp {
    const TBTreeNavigator* Nav = nullptr;
    uint64_t IndexChanges = 0;
    uint32_t DataCount = 0, IndexCount = 0;
    bool operator==(const TNavStamp&) const = default;
  };
  TNavStamp NavStampNow() const;
  // How an append writes its record (WriteAppend).
  struct TAppendWay {
    bool KeepRecordNumber = false;
    bool KeepAutoInc = false;
    bool SkipKeyChecks = false;
    bool ComputeHash = true;
    // The write ends with the cursor's FlushBuffers; without it the caller
    // marks the headers as that flush would.
    bool Flush = true;
    // The keys' slots and trees stand as the append before this one in the
    // same run (AppendRecords) laid them out, the index descriptors
    // unchanged since: they are not looked up again.
    bool KeysLaidOut = false;
    // The data file's GrowthRoom as the caller found it for a run of
    // appends: below it a block count needs no check (0: every one asks).
    uint32_t GrowthRoom = 0;
    // An append of a run (AppendRecords), which AppendsInRun found free of
    // BLOB values, a text index and auto-increment fields: the steps for
    // those are left out, and the run settles the cursor itself (no stamp
    // of the tree is wanted back).
    bool InRun = false;
    // The unique checks the keys need, as the append that laid the keys out
    // found them (WriteAppend fills them in; they serve the next append of
    // the run while KeysLaidOut): how many slots, whether the first is one
    // of them, and whether it is the only one and its index tells a
    // duplicate bytewise.
    struct TKeyChecks {
      size_t Count = 0;
      bool First = false;
      bool FirstOnlyBytewise = false;
    } Checks;
  };
  // What WriteAppend leaves for the steps after it: the record's block,
  // the stamp of the tree as the write found it, and where the active
  // index's key went (null: not asked, or no navigator).
  struct TAppended {
    uint32_t Record = 0;
    TNavStamp Before{};
    const TBTreeSpot* ActivePlace = nullptr;
  };
  // The write of an append under its locks, block `n` locked: the record
  // copied into the work record, numbered, checked and keyed, its block
  // taken and filled and its keys inserted; a failure is undone and passed
  // on. `inserted` gets where the active index's key went (null: not
  // wanted).
  TAppended WriteAppend(std::span<const uint8_t> record, uint32_t n, TAppendWay& way,
                        TBTreeSpot* inserted);
  // Whether appends can run as AppendRecords runs them: a local cursor
  // inside its table's transaction, no trigger, auto-increment, computed,
  // BLOB or text index field, validation, change tracking or filter, the
  // range bounds of the navigator following the key count and found in the
  // tree as it is, and no other user's change to take in first.
  bool AppendsInRun() const;
  // Moves to the current record after a write (its key in the active index,
  // the nearest one when it is gone) and brings the range bounds up to date.
  // `before` is the stamp as the write found it; `activeKept` tells that
  // the write left the active index's keys as they were.
  // `oneKey`: -1, the write deleted one key of the active index and made no
  // other change to it; +1, it inserted one key and no other. Bounds found
  // in the tree as the write found it then need no walk of the tree.
  // `inserted`: where the insert of that key put it in the active index, if
  // it told (TBTree::InsertKey), so that it need not be looked up.
  // `builtKey`: the current record's key in the active index as the write
  // built it (WrittenActiveKey), or null to build it here.
  void RefindAfterWrite(bool reposition, const TNavStamp& before, bool activeKept, int oneKey = 0,
                        const TBTreeSpot* inserted = nullptr, const uint8_t* builtKey = nullptr);
  // Whether finding `key` again would land where the navigator stands, with
  // the same position: on that key, inside the range, with different keys on
  // both sides in the same leaf, in the leaf of LeafMark_ at its offset.
  bool NavStandsOnOnlyKey(const uint8_t* key) const;
  // Notes the navigator's bounds as found in the tree as it is now, and
  // where the leaf of its place starts (`placeFound`: its position was
  // found from the tree, not only kept from an earlier place).
  void MarkNavFound(bool placeFound);
  // The keys of `record` in every index slot 0..index count.
  // The key layout of index `slot` as its descriptor stands now. Writes
  // build and check the keys of every index for each record: the layouts
  // are kept between records and made again only when the slot's
  // descriptor or the locale changed (an index built or dropped meanwhile).
  const TKeyLayout& SlotKeyLayout(uint8_t slot) const;
  // The tree of index `slot` over SlotKeyLayout's layout, kept with it.
  TBTree& SlotTree(uint8_t slot);
  std::vector<std::vector<uint8_t>> BuildAllKeys(std::span<const uint8_t> record) const;
  // The keys of one record in every index slot 0..index count, one after
  // another in one buffer kept from write to write.
  struct TRecordKeys {
    std::vector<uint8_t> Bytes;
    std::vector<size_t> At;  // by slot, where its key starts in Bytes
    size_t Count() const { return At.size(); }
    const uint8_t* Key(size_t slot) const { return Bytes.data() + At[slot]; }
    size_t KeySize(size_t slot) const {
      return (slot + 1 < At.size() ? At[slot + 1] : Bytes.size()) - At[slot];
    }
    // Whether `other`, built for the same slots, holds the same key in `slot`.
    bool Same(const TRecordKeys& other, size_t slot) const {
      return std::memcmp(Key(slot), other.Key(slot), KeySize(slot)) == 0;
    }
  };
  // `likeKeys`: keys built earlier in the same write, whose slots `keys`
  // takes without checking the trees again (or `keys` themselves, built by
  // the append before in the same run of appends: their slots stand). With `likeRecord`, the record
  // `likeKeys` were built from, a slot whose key reads the same bytes of
  // both records takes its key from `likeKeys` instead of building it.
  void BuildRecordKeys(std::span<const uint8_t> record, TRecordKeys& keys,
                       const TRecordKeys* likeKeys = nullptr,
                       const uint8_t* likeRecord = nullptr);
  // The key a write built in `keys` for the active index, which the written
  // record (CurrentRecord_) has there: null unless the active index's layout
  // is the very one that built it, and unless the table has no BLOB field
  // (posting BLOB values rewrites slots of the record after its keys are
  // built).
  const uint8_t* WrittenActiveKey(const TRecordKeys& keys) const;
  // The full-text upkeep a write runs: TextIndexUpkeep, or null where the
  // engine's own upkeep would find no field in the table's text index and
  // so change nothing.
  ITextIndexUpkeep* WriteTextUpkeep() const;
  void CheckUniqueKeys(const std::vector<std::vector<uint8_t>>& keys,
                       const std::vector<std::vector<uint8_t>>* oldKeys);
  // Writes the default of the table's field at `field` (1-based position).
  void WriteDefault(const TFieldDescriptor& desc, int32_t field, std::span<uint8_t> record);
  // Zeroes the record and converts every field's default into it.
  void ConvertDefaults(const std::vector<TFieldDescriptor>& fields, std::span<uint8_t> record);
  // The record a new record starts from: zeros with the constant defaults
  // written, and the positions of the fields whose defaults are written
  // anew for each record (the clock, a new GUID). Made for one table, field
  // count, record length and locale; dropped with the field list. Not
  // usable: every default is converted for each record.
  struct TDefaultImage {
    const TDataTable* Table = nullptr;
    size_t FieldCount = 0;
    uint16_t RecordLength = 0;
    uint32_t LocaleID = 0;
    bool Usable = false;
    std::vector<uint8_t> Record;
    std::vector<int32_t> MomentFields;
  };
  TDefaultImage DefaultImage_;
  bool DefaultImageMadeFor(const std::vector<TFieldDescriptor>& fields) const;
  void MakeDefaultImage(const std::vector<TFieldDescriptor>& fields);
  void MakeRecordBuffers();
  // Raises 10029 for a record buffer shorter than the record (or its header).
  void CheckRecord(std::span<const uint8_t> record) const {
    if (record.size() < std::max<size_t>(RecordLength_, RecordHeaderSize)) RaiseShortRecord();
  }
  [[noreturn]] void RaiseShortRecord() const;
  // The cursor field or table field descriptor of a BLOB operation.
  const TFieldDescriptor& BlobFieldDesc(int32_t field, bool byTable) const;
  // Its slot's value (4 bytes after the not-null byte).
  int32_t BlobSlotValue(const TFieldDescriptor& desc, std::span<const uint8_t> record) const;
  void PutBlobSlot(const TFieldDescriptor& desc, std::span<uint8_t> record, int32_t value,
                   bool notNull) const;
  TBlobBuffer& ResolveSlot(int32_t field, std::span<uint8_t> record, bool byTable);
  // Puts `value` (0 for NULL, an open value's handle or a stored chain's
  // first block) into a slot that names an open value of this cursor by
  // giving that value the put one; false (nothing done) for any other slot.
  bool PutInOpenBlobSlot(const TFieldDescriptor& desc, std::span<uint8_t> record, int32_t value);
  std::vector<uint8_t> ReadStoredBlobValue(const TFieldDescriptor& desc, uint32_t first);
  void FreeBlobBuffer(TBlobBuffer& buffer);
  // A buffer as a new one is, taken from the spare ones when there is one.
  std::unique_ptr<TBlobBuffer> NewBlobBuffer();
  void ReadBlobChain(TBlobBuffer& buffer, bool& changed);
  void WriteBlobChain(TBlobBuffer& buffer);
  int32_t EncodeBlobHandle(const TBlobBuffer& buffer) const;
  bool IsTextIndexField(const TFieldDescriptor& desc) const;
  void SetFieldValue(const TFieldDescriptor& desc, std::span<uint8_t> record, const uint8_t* value,
                     size_t size, bool allowComputed);
  void LoadHeaderOfClosedTable(std::array<uint8_t, TableHeaderSize>& header);
  // Find and locate (cursorfind*.cpp). Bytes of the first `fields` key fields
  // of `index` and `chars` characters of the next one (with its NULL byte),
  // both clamped to the index.
  size_t ComparedKeyLength(const TIndexDescriptor& index, uint32_t fields, uint32_t chars) const;
  // Positions `nav` for `key` (padded low in place for a partial search);
  // answers found and the compared length.
  bool SearchKey(TBTreeNavigator& nav, const TIndexDescriptor& index, const TKeyLayout& layout,
                 uint8_t* key, uint32_t fields, uint16_t chars, bool nearest, size_t& compared);
  // With filters active, a cursor standing on a record outside the visible
  // set moves on to the nearest visible one (cursorfilter.cpp).
  void SkipRejectedRecords(bool forward);
  // Physical record n into `out`.
  void ReadRecordInto(uint32_t n, std::span<uint8_t> out);
  bool LocateByIndex(uint8_t slot, std::span<const int32_t> fields, uint16_t charCount,
                     std::span<const uint8_t> values);
  bool LocateByFilter(std::span<const int32_t> fields, uint16_t charCount, bool caseInsensitive,
                      std::span<const uint8_t> values);
  // The records the indexes give for the conditions they can answer (an
  // AND of comparisons), in `candidates`; false when no index answers any.
  bool LocateCandidates(TExpToken& conditions, TRecordsBitmap& candidates);
  // Range keys into the navigator; the current record found again.
  void ApplyRange(const uint8_t* low, const uint8_t* high, bool toBegin);
  void RefindAfterRangeChange();
  // Runs `body` (answering a value) as one read operation.
  template <typename Body>
  auto InRead(Body body) -> decltype(body()) {
    const TErrorTableScope names = TableErrorScope();
    BeginRead();
    decltype(body()) result{};
    try {
      result = body();
    } catch (...) {
      ReleaseReadLock();
      throw;
    }
    ReleaseReadLock();
    return result;
  }
  // A cache step that answers false has dropped the buffers of files changed
  // on disk and is run again on fresh buffers; files that keep changing under
  // every attempt are damaged: give up with 8965.
  template <typename Step>
  void Retry(Step step) {
    for (int attempt = 0; attempt < 64; ++attempt) {
      if (step()) return;
    }
    Raise(TOLVAN_INDEXCORRUPT);
  }

  // Filters (cursorfilter*.cpp, filteroptimize.cpp).
  TExpTree ParseFilterExpression(const std::string& text, bool caseInsensitive,
                                 bool noPartialCompare);
  size_t FilterIndexOf(const TFilter* filter) const;
  // Runs `body` under a read operation and then shows the new visible set
  // from the beginning.
  void RecomputeFilters(TFilter* build);
  void AttachFilterToNavigator();
  void ClearFilters();
  bool FilterTestRecord(TFilter& filter, uint32_t record, std::span<const uint8_t> data);
  void BuildNodeSet(TRecordsBitmap& set, TExpToken& node);
  bool RangeContainsRecord(std::span<const uint8_t> data);

  // Alter table's paths (tablealter*.cpp).
  void AlterRebuild(TTableDefinition definition, const TTextIndexParams& textParams, bool noBackup);
  void AlterIndexes(const TTableDefinition& definition, const TTableDefinition& current,
                    const TTextIndexParams& textParams, bool noBackup);
  void AlterDescriptors(const TTableDefinition& definition);
  [[noreturn]] void RaiseMissingKeyField(uint8_t slot, const TIndexDescriptor& index,
                                         uint16_t number);

  TDataDirectoryBase* Database_;
  TDataTable* Table_ = nullptr;
  uint32_t RemoteHandle_ = 0;
  bool HandleFromStatement_ = false;
  // Remote state: the last request that moved the server's cursor, the
  // set's count as the server gave it, whether the bookmark is a key, and
  // the block of records a next or prior request read ahead.
  uint16_t LastMoveCode_ = 0;
  // A request that moves failed: where the server's cursor stands is not
  // known until the next reply tells.
  bool ServerPlaceStale_ = false;
  uint32_t RemoteRecordCount_ = 0;
  bool RemoteKeyed_ = false;
  std::unique_ptr<TRemoteBlockCache> BlockCache_;
  std::string TableName_;
  std::string DisplayName_;
  std::array<uint32_t, 3> SavedCounters_{};
  bool Opened_ = false;
  bool StrictReadLock_ = false;
  uint32_t ReadDepth_ = 0;  // read operations begun and not yet ended
  // BeginRead and ReleaseReadLock of the outermost read.
  void BeginOutermostRead();
  void EndOutermostRead();

  std::vector<uint8_t> CurrentRecord_, BeforeImage_, WorkRecord_, SpareRecord_;
  // The records of a temporary table that a walk reads next, read at once
  // into memory of the cursor's own (CopyRecordIn).
  TReadWindow ReadWindow_;
  // Kept from write to write: the keys a delete removes or a modify
  // replaces, the keys an append or a modify writes, and the record block as
  // a write found it, for its undo.
  TRecordKeys DeleteKeys_, NewKeys_;
  std::vector<uint8_t> UndoImage_;
  // Set by a write pass once its change is made: nothing may repeat it.
  bool WriteDone_ = false;
  uint32_t Position_ = 0;
  uint32_t PhysicalRecord_ = 0;
  uint8_t PathDepth_ = 0;
  std::array<uint32_t, MaxPathDepth> PathSlots_{};
  std::array<uint32_t, MaxPathDepth> PathPages_{};

  uint8_t IndexSlot_ = 0;
  TIndexDescriptor IndexDesc_{};
  // The active index's layout; a local keyed index shares it with SlotLayouts_,
  // so that selecting an index again takes the layout kept for its slot.
  std::shared_ptr<TKeyLayout> KeyLayout_;
  struct TSlotLayout {
    TIndexDescriptor Desc;
    uint32_t LocaleID = 0;
    // The index file's descriptor stamp Desc was last found equal at.
    uint64_t Stamp = 0;
    std::shared_ptr<TKeyLayout> Layout;
    // SlotTree's tree over Layout and the index file it was made for.
    const TIndexFile* File = nullptr;
    std::unique_ptr<TBTree> Tree;
    // The active index's tree and navigator over Layout, put aside while
    // another index is active (a result emptied in physical order goes
    // back to its index at every execution).
    std::unique_ptr<TBTree> ActiveTree;
    std::unique_ptr<TBTreeNavigator> ActiveNavigator;
  };
  // The kept layout of index `slot`, made again only when the slot's
  // descriptor or the locale changed: the one place that decides whether a
  // layout still serves, for the writes and for SelectIndex alike.
  TSlotLayout& KeptSlotLayout(uint8_t slot) const;
  // Puts the active tree and navigator aside with the slot's kept layout
  // while they are over it; drops them otherwise.
  void ParkActiveTree();
  // KeptSlotLayout's layouts, by slot; emptied when the cursor closes.
  mutable std::vector<TSlotLayout> SlotLayouts_;
  // Declared after the layout they use, so that they go first.
  std::unique_ptr<TBTree> Tree_;
  std::unique_ptr<TBTreeNavigator> Navigator_;
  uint16_t KeySize_ = 0;
  bool Bof_ = false;
  bool Eof_ = false;
  uint32_t RangeStart_ = 0, RangeEnd_ = 0;
  bool RangeActive_ = false;
  bool UseRecordSet_ = false;
  // Range keys and the current key hold any key an index can have,
  // non-unique keys with their record ID included.
  std::array<uint8_t, MaxKeyBufferSize> LowKey_{}, HighKey_{}, CurrentKey_{};
  // The key the cursor stood on went away (another cursor deleted the record
  // or changed its key) and the cursor now stands on the key after it, which
  // is the next record to read. Any move of the cursor clears it.
  bool PastGoneKey_ = false;
  // The tree the navigator's bounds were last found in (ResyncPosition, a
  // write), and in that tree the leaf of a place found then with the
  // position before its first key (Page 0: none).
  TNavStamp NavStamp_{};
  // The tree the navigator's bounds were last worked out in by a write.
  TNavStamp BoundsStamp_{};
  struct TLeafMark {
    uint32_t Page = 0;
    int64_t Offset = 0;
  } LeafMark_;

  std::vector<TCursorField> Fields_;
  uint32_t LocaleID_ = 0;
  const TCollationTable* Collation_ = nullptr;
  uint16_t RecordLength_ = 0;
  bool HasValidation_ = false, HasDefaults_ = false, HasComputed_ = false,
       HasAutoIncrement_ = false;
  // The table's fields (by position) with a check for ValidateRecord: those
  // that make HasValidation_, in field order.
  std::vector<uint32_t> ValidatedFields_;
  bool ComputingNow_ = false;
  bool AnyComputed_ = false;
  void NoteComputedFields();
  // GetCursorField's field; null where it raises.
  const TCursorField* FindCursorField(int32_t field) const;
  // The lowest stored number of a system field (RecordHash; RecordID is
  // 0xFFFF).
  static constexpr int32_t kSystemStoredNumbers = 0xFFFE;
  // The common case of FindCursorField: field `field` by its place, never a
  // system field's stored number (those lie past any count of fields); null
  // for every other case. Every value it tests is loaded whatever the
  // outcome and tested at once, so that a reader asking again of the same
  // field (GetCursorField, then GetFieldData) finds the test made and is not
  // asked it twice.
  const TCursorField* FieldAtPlace(int32_t field) const {
    // Field 0 and the negative numbers wrap past any count.
    const size_t index = static_cast<uint32_t>(field) - 1u;
    if (FieldsByNumber | (index >= kSystemStoredNumbers - 1) | (index >= Fields_.size()))
      return nullptr;
    return Fields_.data() + index;
  }
  // GetCursorField's other cases: FindCursorField or the error. Not marked
  // pure: a caller that asks only for the error (the answer unused) would
  // have the call, and so the error, left out by the compiler.
  const TCursorField& FoundCursorField(int32_t field) const;
  // GetFieldData for every case: the record buffer's length checked as
  // CheckRecord checks it, the field looked up, its slot checked, each with
  // its error. Out of line, so that the common case stays free of its frame.
  [[gnu::noinline]] bool FieldDataAnyCase(int32_t field, std::span<const uint8_t> record,
                                          std::span<uint8_t> value) const;
  static uint64_t NewLayoutStamp();
  void NoteLayoutChange() { LayoutStamp_ = NewLayoutStamp(); }
  uint64_t LayoutStamp_ = NewLayoutStamp();

  TTextIndexParams TextParams_;
  bool TextParamsChanged_ = false, TextParamsLoaded_ = false;
  uint32_t BlobReadAhead_ = 0;

  // Open BLOB buffers in open order, and the cursor's own handle table that
  // names them in record slots: a slot value is the negated (generation x
  // 128 + index) of its entry, so a stale value (its entry freed or reused
  // since), a forged one or another cursor's never resolves.
  struct TBlobHandleSlot {
    TBlobBuffer* Buffer = nullptr;
    uint32_t Generation = 1;
  };
  std::array<TBlobHandleSlot, MaxOpenBlobs> BlobHandles_{};
  std::vector<std::unique_ptr<TBlobBuffer>> OpenBlobs_;
  // Buffers of values freed, kept for the next opens: a record's BLOB
  // fields are opened and freed again at every edit.
  std::vector<std::unique_ptr<TBlobBuffer>> SpareBlobs_;
  // Handles of the values the last PostRecordBlobs posted, for the text
  // index upkeep of the same write.
  std::vector<int32_t> PostedBlobs_;
  // The descriptors and buffers PostRecordBlobs posts, kept from post to post.
  std::vector<std::pair<const TFieldDescriptor*, TBlobBuffer*>> PostingBlobs_;

  // The mode-2 error handler of stream loads and the linked copy.
  IStreamErrorHandler* StreamErrorHandler_ = nullptr;
  TDataCursor* LinkedCopy_ = nullptr;
  // Handlers of long operations (tableinfo.cpp).
  TCursorStepProgressHandler StepProgressHandler_;
  TCursorLogHandler LogHandler_;
  TCursorProgressHandler ProgressHandler_;  // also import, export, stream images
  TCursorDataLostHandler DataLostHandler_;
  TCursorIndexErrorHandler IndexErrorHandler_;
  bool DataLostStopAsking_ = false, DataLostAnswer_ = true;
  // Filters, the visible set and the sorted keys of the visible records.
  std::vector<std::shared_ptr<TFilter>> Filters_;
  bool BitmapNeeded_ = false;
  TRecordsBitmap Visible_, RangeSet_;
  // Work bitmaps of building filter sets, reused from one activation to the next.
  TRecordsBitmapPool WorkBitmaps_;
  uint32_t VisibleCount_ = 0;
  TBTreeNavigator::TKeyList FilteredKeys_;
  int FilteredKeysSlot_ = -1;
  // The index changes (this table's users', the index header's counter)
  // the sorted keys were last made at: while both stay, no record's key
  // changed since.
  std::pair<uint64_t, uint32_t> FilteredKeysMadeAt_{};
  std::vector<uint8_t> FilterKeyRecord_;  // the record a key of the list is built from
  double LastFilterTime_ = 0;
  // Set while the filter operations build the sets themselves: a read then
  // does not build the callback filters' sets as well.
  bool BuildingFilterSets_ = false;
  // What the last record-level full-text write changed (fulltext.cpp).
  std::vector<TTextKeyChange> TextKeyChanges_;
};

}  // namespace tolvan
