// Verify and repair of a table through a cursor opened in repair mode: the
// file headers, then one pass over every record slot (record IDs, record
// hashes, BLOB references and chains, index keys, the text index), the index
// trees, a rebuild of the indexes when they do not match the records, and the
// header counters. Every finding is one log line; verifying changes nothing.
//
// Source files: tableverify.cpp (the run, the record pass, the counters),
// tableverifyblobs.cpp (BLOB chain check and recovery, the free chain), tableverifyindex.cpp
// (index check and rebuild, the side table of records that collide on a
// unique index).
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/tables/cursor.h"

namespace tolvan {

// The record IDs a pass has seen, one bit each in pages of 65536 IDs made as
// the IDs arrive: a test or an insert costs the same whatever order the IDs
// come in, and a table numbered 1..n takes about n / 8 bytes.
class TSeenRecordIDs {
 public:
  bool Contains(uint32_t id) const;
  void Insert(uint32_t id);

 private:
  static constexpr uint32_t kPageShift = 16;
  using TPage = std::array<uint64_t, (uint32_t{1} << kPageShift) / 64>;
  std::vector<std::unique_ptr<TPage>> Pages_;
};

class TTableVerifier {
 public:
  TTableVerifier(TDataCursor& cursor, bool verifyOnly, bool acceptBlobStamps, bool undelete,
                 bool rebuildIndexes);
  ~TTableVerifier();
  TTableVerifier(const TTableVerifier&) = delete;
  TTableVerifier& operator=(const TTableVerifier&) = delete;

  // The whole verify or repair on the (closed) cursor; true when nothing was
  // found.
  bool Run();

  // Checks the chain of one BLOB value; `firstBlock` becomes 0 when a
  // repair drops the reference. Logs its findings.
  bool VerifyBlobChain(uint32_t& firstBlock, uint32_t recordID, uint32_t physical, uint32_t stamp);
  // Walks the BLOB file's free chain after the record pass: a block that a
  // value holds, a pointer past the file or a loop is a finding; repair
  // links the free blocks met before and after such a step, then every
  // block no value holds and the walk never reached, into a new chain.
  void CheckBlobFreeChain();
  // Finds the freed chain of a value by its stamp and takes it off the free
  // chain; false when no whole chain is found.
  bool RecoverBlobChain(uint32_t& firstBlock, uint32_t stamp);
  // Whether the record pass has already seen the ID.
  bool FindSeenRecordID(uint32_t id) const { return Seen_.Contains(id); }

 private:
  void Prepare();
  void RecordPass();
  void CheckRecord(uint32_t n);
  void CheckLiveRecord(uint32_t n, std::vector<uint8_t>& record, bool& changed);
  void CheckIndexTrees();
  void RebuildIndexes();
  void RebuildRecord(uint32_t n);
  // Copies a record that collides on a unique index, with its BLOBs, into
  // the side table; answers the side table's name.
  std::string KeepCollidingRecord(std::span<uint8_t> record);
  void CheckCounters();

  // Log lines: the finding's text, made "..., error fixed" when repairing.
  void Log(const std::string& line);
  void Finding(const std::string& line);
  void Finding(const std::string& checkLine, const std::string& fixLine);
  std::string RecordText(uint32_t n, uint32_t id) const;
  void Step(const std::string& verifying, const std::string& repairing, int percent);
  void SlotProgress(const std::string& verifying, const std::string& repairing, uint32_t slot);

  // A record slot read into a copy, and written back.
  void ReadSlot(uint32_t n, std::vector<uint8_t>& record);
  void WriteSlot(uint32_t n, std::span<const uint8_t> record);
  // The BLOB slot of a table field in a record copy: first block and stamp.
  static uint32_t SlotBlock(const TFieldDescriptor& desc, std::span<const uint8_t> record);
  static uint32_t SlotStamp(const TFieldDescriptor& desc, std::span<const uint8_t> record);
  static void SetSlotBlock(const TFieldDescriptor& desc, std::span<uint8_t> record, uint32_t block);
  static void SetSlotNull(const TFieldDescriptor& desc, std::span<uint8_t> record);

  TDataCursor& Cursor_;
  bool VerifyOnly_, AcceptStamps_, Undelete_, RebuildAsked_;
  bool Result_ = true;
  bool IndexesValid_ = true;
  TSeenRecordIDs Seen_;
  // The BLOB blocks that the values of live records hold (index: block).
  std::vector<bool> UsedBlobBlocks_;
  uint32_t LocalLastID_ = 0;  // the record ID counter as read, moved on in memory
  bool CounterWasMax_ = false;
  uint32_t HighestID_ = 0;
  uint32_t HighestAutoInc_ = 0;
  uint32_t Live_ = 0;
  uint32_t FreeHead_ = 0;
  uint32_t Slots_ = 0;
  uint32_t BlobBlocks_ = 0;  // the BLOB blocks the file holds
  int LastPercent_ = 0;
  std::string SideTable_;
  std::unique_ptr<TDataCursor> Side_;
  // The first failure to copy a colliding record into the side table: the
  // rebuild ends with it.
  std::exception_ptr KeepFailure_;
};

}  // namespace tolvan
