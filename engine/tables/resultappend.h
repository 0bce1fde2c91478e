// Fills an empty temporary result table in one pass: each row is written as
// a record at once, its keys are gathered, and Finish builds every index from
// its sorted keys, leaves first, as the write path would leave them in key
// order. Record numbers, RecordIDs, header counters and the keys are the ones
// row-by-row appends give; only the shape of the index pages differs, and a
// temporary table's files are discarded at close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/storage/rawbytes.h"
#include "engine/tables/integerkeys.h"

namespace tolvan {

class TDataCursor;
class TKeyLayout;
class TRecord;

class TResultAppender {
 public:
  // Gathers keys only when the table qualifies (local, temporary, exclusive,
  // no triggers, no BLOB fields, no text-index words, no filters, empty);
  // otherwise every row goes through the cursor's append.
  // Past `maxGathered` bytes of keys the rows so far are indexed and the
  // rest go through the cursor's append, so that a huge result does not
  // hold all its keys in memory. `expectedRows`: about how many rows come
  // (0 when not known); the keys' room is reserved for them at once rather
  // than grown and copied over and over.
  static constexpr size_t kMaxGathered = size_t{64} << 20;
  // The bytes of records a result's file may hold in memory instead of on
  // the disk (TEngineFile::HoldTail).
  static constexpr size_t kMaxHeld = size_t{64} << 20;
  explicit TResultAppender(TDataCursor& result, size_t maxGathered = kMaxGathered,
                           size_t expectedRows = 0);
  ~TResultAppender();
  TResultAppender(const TResultAppender&) = delete;
  TResultAppender& operator=(const TResultAppender&) = delete;

  // Appends a row as it stands (auto-increment values kept, no key checks:
  // every unique index of a result ends with RecordID). `hashed`: the row's
  // RecordHash is set already. The row receives its record number.
  void Append(std::span<uint8_t> row, bool hashed = false);
  // Puts the gathered keys into the indexes; the cursor then sees every
  // row. Rows appended later go through the cursor's append.
  void Finish();
  bool Gathering() const { return Gathering_; }

 private:
  // Rows whose digests are made together (MD5OfBuffers' widest lanes).
  static constexpr size_t kDigestBatch = 32;
  // The bytes of a run written at once.
  static constexpr size_t kRunBytes = size_t{256} << 10;

  struct TSlotKeys {
    std::shared_ptr<const TKeyLayout> Layout;  // the one the cursor keeps for the slot
    // The same keys made without the layout, when its fields allow.
    std::optional<TIntegerKeys> Integer;
    size_t KeySize = 0;
    // KeySize bytes each, in arrival order: the first Links.size() keys are
    // the rows', the rest room for more.
    std::vector<uint8_t> Keys;
    std::vector<uint32_t> Links;
  };

  bool Qualifies() const;
  void WriteRecord(std::span<uint8_t> row, bool hashed);
  // Digests the bodies of the written rows that wait for their digest, puts
  // each into its record and releases the record.
  void DigestPending();
  // Digests the bodies of `n` <= kDigestBatch records and puts each digest
  // into its record.
  void DigestRecords(uint8_t* const* records, size_t n);
  // Where a row's record goes: a record slot of the cache (pinned until
  // its digest is made when `deferred`), or a slot of the run. Answers its
  // record number.
  uint32_t WriteThroughCache(bool deferred);
  // `record`: the row's record, put together in Work_ or already in the
  // run's next slot (RunSlot).
  uint32_t PlaceInRun(const uint8_t* record, bool deferred);
  uint8_t* RunSlot();
  // Digests the records of the run that wait for theirs and writes the run
  // in one piece.
  void WriteRun();
  void BuildIndex(uint8_t slot, TSlotKeys& keys);

  TDataCursor& Result_;
  bool Gathering_ = false;
  // Some field is required or has a limit: each row is validated.
  bool Validated_ = false;
  // Some field is an auto-increment one: each row's value may raise the
  // table's counter.
  bool AutoIncrement_ = false;
  // No field is a BLOB: a row's digest is that of its bytes after the header.
  bool PlainDigest_ = false;
  // No index key holds RecordHash: the rows' digests may be made a few rows
  // later, several at once (MD5OfBuffers), their records held pinned until
  // then.
  bool Deferred_ = false;
  // A row failed half-way: the gathered keys no longer match the records.
  bool Broken_ = false;
  size_t MaxGathered_;
  size_t GatheredBytes_ = 0;
  std::vector<TSlotKeys> Slots_;
  std::vector<uint8_t> Work_;
  // The records written whose digests wait, pinned.
  std::vector<TRecord*> Pending_;
  // Records may go straight to the file in runs (WriteRun) instead of
  // through the cache's buffers: a fresh file that nothing else reads or
  // writes while it fills.
  bool RunsAllowed_ = false;
  // The run being filled (empty until records go in runs): record slots
  // of blocks RunFirst_ on, in file order, their digests not yet made.
  // Its bytes go over to the file at each write (TBufferedFile::
  // WriteOwned), which may keep them (HoldTail): the next run takes new room.
  TRawBytes Run_;
  bool InRuns_ = false;
  uint32_t RunFirst_ = 0;
  size_t RunCount_ = 0;
  size_t RunRoom_ = 0;
  // The file's record length, each record's room in the run.
  size_t RunLength_ = 0;
  // The block count below which a new block needs no growth check (worked
  // out as a run starts, and every kDigestBatch records through the
  // cache: CachedCount_ of them so far).
  uint32_t GrowthRoom_ = 0;
  size_t CachedCount_ = 0;
  // The places in the run of the records whose digests wait.
  std::vector<uint32_t> RunDigests_;
};

}  // namespace tolvan
