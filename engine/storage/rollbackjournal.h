// The rollback journal that makes every change reaching a table's files
// all-or-nothing on disk across a killed process: before each in-place write
// of the data, index or BLOB file, the bytes it replaces (and, the first time
// a file is touched, its size) are appended to a journal file beside the
// table; the change is retired once the table's files are whole again by
// making the journal's header void (zeros, which fail its checks). The
// retired file stays, bytes and all, for the next change, which writes
// over it from its start: no file is made or deleted per change, and its
// pages and blocks serve again rather than being freed and taken anew. It
// stays until the table's close deletes it when no other writer can be
// using it (the table held exclusively, or its write lock free). A missing
// or empty journal, or one whose header fails its checks, holds no change.
// A journal left behind by a writer that is gone ("hot") is played
// backwards by the next process that locks or opens the table, which puts
// the files back as they were before the interrupted change.
//
// Bytes of earlier changes. A new change writes its header and entries
// over the retired file; past its last entry lie entries of earlier
// changes. Recovery reads entries up to the first that is cut short or
// fails its checksum, and each entry's checksum is seeded with the one
// before it (the first's with the header's), so the chain of checksums up
// to an entry covers every byte before it. An old entry passes only when
// the chain it was written after and the new change's chain agree where it
// lies (the seed enters the CRC through an invertible map: a different
// seed always fails), that is when both changes wrote the same bytes up to
// there, which the header's stamp prevents: it differs for every change
// of one process (a counter from a random start), and by chance only
// between processes, where it then takes the new and old changes being
// alike byte for byte besides; other contents meet by a 2^-32 chance of
// the CRC, as for any entry torn mid-way. Journals written before stamps
// (0 there) never held old bytes: they were cut at each retirement. A
// retired journal longer than 8 MiB is cut to length 0 instead, so one
// large change leaves no large file behind.
//
// Write groups. A table's change starts with its first in-place write and
// ends when the table is whole: at the end of the table's flush, when its
// write lock is let go, or when a database commit retires it. Writes made
// outside a flush (dirty blocks evicted from a full cache of an exclusive
// table) join the open change, so an exclusive table comes back as its last
// flush left it. A commit over several tables names a group file in each
// table's journal; deleting the group file is the commit point.
//
// Recovery. A journal is hot when it holds a change (its header passes its
// checks) and its writer is gone: a process holding the table's write lock
// (or the table exclusively) finds a journal it does not hold open. Recovery,
// under that lock:
//   - a journal whose header fails its checks never had an entry, so no
//     in-place write had begun, or its change was retired: it is deleted;
//   - a journal naming a group file that no longer exists belongs to a
//     committed group: it is deleted;
//   - otherwise the entries are read up to the first one that is cut short
//     or fails its checksum (its in-place write never began: an entry is
//     complete on disk before its write), applied last first (old bytes
//     written back, then each file given its first size), the files synced,
//     the journal deleted and the folder synced. A group file none of whose
//     member journals is left is deleted too.
//
// Durability. With `Durable` set for a change (a flushed commit or the
// session's forced flushes), the header and entries written so far are
// synced by one sync before the in-place writes that follow them (the
// header has no sync of its own), the folder after the journal file is made
// (once per file, before any in-place write), the table files (by their
// owner) after the last write, and the journal after its header is made
// void or it is cut (the folder after recovery deletes one). Making the
// header void is the commit point of a table's own change (with a group,
// deleting the group file is, synced by the folder's sync; the members'
// journals are stale then and retire without a sync). A table's durable
// flush tells the journal the writes of all its files first
// (PrepareWrites), so that one sync of the journal comes before all of
// them, and syncs each file it wrote once, after the last write of every
// file: a commit of one table makes two syncs of the journal and one per
// file written, and the folder's only when the journal file is new.
// Without it the same order holds without syncs: safe against a killed
// process, not against a lost machine.
//
// Table journal (the data file's name with TableJournalExtension), all
// integers little-endian:
//
// | Offset | Width | Field                                                   |
// |--------|-------|---------------------------------------------------------|
// | 0      | 8     | "LTJRNL01"                                              |
// | 8      | u64   | group id; 0: the table's own change, no group file      |
// | 16     | u32   | stamp of the change: differs from change to change of   |
// |        |       | the file (0 in journals written before stamps)          |
// | 20     | u32   | CRC-32 of bytes 0..19                                   |
// | 24     | ...   | entries                                                 |
//
// Entry:
//
// | Offset | Width | Field                                                   |
// |--------|-------|---------------------------------------------------------|
// | 0      | u8    | kind: 1 the file's size before its first write,         |
// |        |       | 2 the bytes a write replaces                            |
// | 1      | u8    | file: 0 data, 1 index, 2 BLOB                           |
// | 2      | u16   | 0                                                       |
// | 4      | u32   | L: payload length (0 for kind 1)                        |
// | 8      | i64   | kind 1: the size; kind 2: the offset of the write       |
// | 16     | L     | kind 2: the old bytes                                   |
// | 16+L   | u32   | CRC-32 of bytes 0..16+L-1, seeded with the CRC of the   |
// |        |       | previous entry (the first: of the header), so that the  |
// |        |       | last checksum covers the whole journal                  |
//
// Group file (folder + "tolvan-" + 16 hex digits of the id +
// GroupJournalExtension):
//
// | Offset | Width | Field                                                   |
// |--------|-------|---------------------------------------------------------|
// | 0      | 8     | "LTJGRP01"                                              |
// | 8      | u64   | group id                                                |
// | 16     | u16   | member count                                            |
// | 18     | ...   | member journal names (bare), each a u8 length + bytes   |
// | end-4  | u32   | CRC-32 of every byte before it                          |
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/enginefile.h"
#include "engine/storage/rawbytes.h"

namespace tolvan {

constexpr char TableJournalExtension[] = ".tjl";
constexpr char GroupJournalExtension[] = ".tjg";

// Fsyncs a folder so that files made, deleted or renamed in it last across
// a lost machine. Answers false when the OS refused (ignored for in-memory
// or missing folders by the caller).
bool SyncFolder(const std::string& folder);

// The journal of one table's three files. The table attaches it to its open
// files (SetWriteGuard) and marks where its changes end.
class TRollbackJournal : public IWriteGuard {
 public:
  static constexpr int kFileCount = 3;

  TRollbackJournal() = default;
  ~TRollbackJournal() override;
  TRollbackJournal(const TRollbackJournal&) = delete;
  TRollbackJournal& operator=(const TRollbackJournal&) = delete;

  // The journal's path and the table's files (null: not open), in the
  // order data, index, BLOB. Detach forgets them; an open change is left on
  // disk (it is then hot).
  void Attach(TOpenFileRegistry& files, const std::string& path,
              const std::array<TEngineFile*, kFileCount>& tableFiles);
  void Detach();
  bool Attached() const { return Files_ != nullptr; }
  const std::string& Path() const { return Path_; }

  // Syncs entries and the folder for the changes from now on.
  void SetDurable(bool durable) { Durable_ = durable; }
  bool Durable() const { return Durable_; }
  // The group the next journal names (0: none); a change already open
  // keeps its own. While held, Retire leaves the journal for the group's
  // owner (RetireHeld).
  void SetGroup(uint64_t group, bool hold) {
    Group_ = group;
    Held_ = hold;
  }
  bool Held() const { return Held_; }
  bool Open() const { return Journal_ != nullptr; }

  // IWriteGuard: appends the entries for a write of `count` bytes at
  // `offset` of `file` (count 0: the file is cut there), making the
  // journal first. Raises the journal file's error: the write must not be
  // made then.
  void BeforeWrite(TEngineFile& file, int64_t offset, int32_t count) override;
  // The entries of several writes to come, synced once (durable): the
  // writes themselves then add nothing.
  void BeforeWrites(TEngineFile& file,
                    const std::vector<std::pair<int64_t, int32_t>>& ranges) override;
  // IWriteGuard: a file that a write journal records (writejournal.h) is
  // given the old bytes this journal read for a batch of writes (still the
  // file's own until a write reaches them) at each write of the batch, and
  // none for a write wholly past the file's end. The journal file's batch
  // holding them is shared, not copied.
  bool TakeOldBytes(TEngineFile& file, int64_t offset, int32_t count, TSharedBytes& bytes) override;
  // A durable flush of several files tells each file's writes ahead, as
  // BeforeWrites would but without the sync, then syncs them all at once
  // (SyncPrepared) before the first in-place write: one sync of the journal
  // for the whole change. The file's own BeforeWrites then finds those
  // ranges saved, and its writes take the old bytes read here. A write told
  // later that was not told ahead is journalled and synced as ever.
  void PrepareWrites(TEngineFile& file, const std::vector<std::pair<int64_t, int32_t>>& ranges);
  void SyncPrepared();

  // The change is whole: makes the journal's header void (not while held),
  // or cuts the journal when it grew long or its header cannot be written,
  // or deletes it when it cannot be cut. Raises when neither can be done; the
  // journal then stays whole on disk (the next lock plays it back).
  void Retire();
  // Retire for the owner of a group, whatever the hold; the hold ends.
  void RetireHeld();
  // RetireHeld for a member of a committed group: its journal names a group
  // file that is gone (synced away), which no recovery plays back, so it is
  // made void or cut without a sync.
  void RetireStale();
  // Closes the journal and leaves it on disk, as a killed writer would (a
  // change that failed half-way: the next lock plays it back).
  void Abandon();

  // ---- Recovery ----
  // Whether a journal holding a change (its header passing its checks) is
  // at `path` (its header read: three system calls, one when missing).
  static bool Exists(const std::string& path);
  // Whether a journal holding no change (retired: empty, or its header
  // failing its checks) is at `path`.
  static bool IsRetired(const std::string& path);
  // Plays back the journal at `path` onto `tableFiles` (open, indexed by
  // file) and deletes it, as described above. The caller holds the table's
  // write lock. Answers whether any file was changed.
  static bool Recover(TOpenFileRegistry& files, const std::string& path,
                      const std::array<TEngineFile*, kFileCount>& tableFiles);

 private:
  // What the open change saved of one file: its first size and the ranges
  // whose old bytes are in the journal, joined where they overlap or touch
  // (start -> end): a flush of thousands of scattered blocks looks each
  // range up in logarithmic time.
  // Bound: no less than the file's size now (each write raises it before
  // it is made), so that a write needs no system call to learn the size:
  // a read of the old bytes up to it that comes short tells where the file
  // ends.
  struct TFileState {
    bool Sized = false;
    int64_t Size = 0;
    int64_t Bound = 0;
    std::map<int64_t, int64_t> Saved;
  };
  // Old bytes of a batch's range, kept for the range's own write: `Count`
  // bytes at `At` of its file's batch (TFreshFile::Bytes, as written to the
  // journal file) that were at `Offset` of the file. A file's list is in offset order, its
  // ranges do not overlap, and a range given out or reached by a write stays
  // in its place with Count 0: each write told takes the ranges it reaches
  // by a binary search, without a node freed or a list moved per write.
  struct TFresh {
    int64_t Offset = 0;
    int32_t Count = 0;
    size_t At = 0;
    int64_t End() const { return Offset + Count; }
  };
  using TFreshList = std::vector<TFresh>;
  // A file's kept ranges, how many of them are not yet given out, and the
  // batch that holds their bytes. Prepared: told ahead (PrepareWrites) and
  // kept for the file's next BeforeWrites.
  struct TFreshFile {
    TFreshList Ranges;
    size_t Count = 0;
    std::shared_ptr<const TRawBytes> Bytes;
    bool Prepared = false;
  };
  // The first range of `fresh` that ends past `offset`.
  static TFreshList::iterator FreshReaching(TFreshList& fresh, int64_t offset);
  // What TakeOldBytes answers for the write told last (File -1: nothing);
  // Empty: the write lies wholly past the file's end.
  struct TOffer {
    int File = -1;
    int64_t Offset = 0;
    int32_t Count = 0;
    bool Empty = false;
    size_t At = 0;
  };
  int FileIndex(const TEngineFile& file) const;
  // Makes the journal file with its header.
  void Begin();
  // Appends the entries a write needs, unsynced. `fileSize`: the file's
  // size when the caller knows it, else -1. Answers how many old bytes the
  // write's entry holds (0: no entry).
  int64_t Note(TEngineFile& file, int64_t offset, int32_t count, int64_t fileSize = -1);
  // Sets the offer for a write about to be made and forgets the kept bytes
  // it reaches.
  void Offer(int index, int64_t offset, int32_t count);
  // Keeps the old bytes of a batch's range that its entry holds whole.
  void KeepFresh(int index, int64_t offset, int32_t count);
  void DropFresh();
  void DropFresh(int index);
  // The offer ends; a batch whose ranges were all given out is let go.
  void ReleaseGivenOut();
  static bool Covered(const TFileState& state, int64_t from, int64_t to);
  static void AddSaved(TFileState& state, int64_t from, int64_t to);
  // The old bytes of [at, at + length) of `file` for an entry of the batch
  // BeforeWrites notes, read as a read that may come short at the file's
  // end: from the read-ahead when it holds them, else by a read that takes
  // in the batch's next ranges lying close after them (a flush of many
  // scattered runs then reads the file a stretch at a time rather than run
  // by run). Nothing of the file is written while a batch is noted, so the
  // bytes read ahead are the file's until the batch ends. Answers the count.
  int64_t ReadInBatch(TEngineFile& file, const TFileState& state, int64_t at, int64_t length,
                      uint8_t* target);
  // Writes the entry made in Scratch_ at the journal's end. While
  // BeforeWrites collects (Batching_) entries are made in Batch_ instead,
  // for one write of the whole batch.
  void AppendScratch();
  // `index`: the file whose kept ranges lie in the batch (-1: none).
  void WriteBatch(int index);
  // Syncs the appended entries when durable.
  void Sync();
  // Closes the journal; `retire`: retired first (its header made void, or
  // cut; synced when durable), or deleted when it cannot be either.
  void Close(bool retire);
  // Which file is at a path (Known false: none, or the file system cannot
  // tell files apart over time).
  struct TFileIdentity {
    bool Known = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Born = 0;
    bool operator==(const TFileIdentity&) const = default;
  };
  static TFileIdentity IdentityOf(const std::string& path);

  // The object's states, checked where they change (LUMEN_ASSERT): no
  // change open (Journal_ null; Kept_ when the last change's retired file
  // waits at Path_ to be written over); a change open (Journal_ set, End_
  // past its header), entries appended one by one; and within it a batch
  // being noted (Batching_, BeforeWrites alone), whose entries are written
  // together before any of its writes, so that no change ends mid-batch.
  TOpenFileRegistry* Files_ = nullptr;
  std::string Path_;
  std::array<TEngineFile*, kFileCount> Table_{};
  std::unique_ptr<TEngineFile> Journal_;
  std::array<TFileState, kFileCount> State_{};
  uint32_t Crc_ = 0;  // of the last entry (or header)
  bool Batching_ = false;
  TRawBytes Batch_;
  TRawBytes Scratch_;
  // The ranges of the batch being noted, and the next one to note.
  const std::vector<std::pair<int64_t, int32_t>>* Upcoming_ = nullptr;
  size_t UpcomingAt_ = 0;
  // What ReadInBatch read ahead: the bytes of [AheadFrom_, AheadFrom_ +
  // Ahead_.size()) of AheadFile_ it asked for, of which the first
  // AheadGot_ came (fewer past the file's end).
  const TEngineFile* AheadFile_ = nullptr;
  int64_t AheadFrom_ = 0;
  int64_t AheadGot_ = 0;
  TRawBytes Ahead_;
  std::array<TFreshFile, kFileCount> Fresh_{};
  TOffer Offer_;
  // Within PrepareWrites: BeforeWrites leaves the sync to SyncPrepared.
  bool Preparing_ = false;
  bool Unsynced_ = false;
  int64_t End_ = 0;
  uint64_t Group_ = 0;
  bool Held_ = false;
  bool Durable_ = false;
  // A change since the last durable one was made without syncs: the table
  // files may hold writes the disk does not. So they may when this object
  // has seen no durable change yet (the files were opened with another's
  // changes still in the system's cache).
  bool TablesUnsynced_ = true;
  // This object's last change was retired and its file left at Path_ (no
  // longer than kKeptJournalMost): the next change writes over it.
  bool Kept_ = false;
  // The journal file whose folder entry this object synced.
  TFileIdentity SyncedFile_;
};

// The group file of a commit over several tables. Create before the first
// table journal that names it; Commit deletes it (the commit point).
class TJournalGroup {
 public:
  // `folder` ends with '/'.
  TJournalGroup(TOpenFileRegistry& files, std::string folder);
  uint64_t Id() const { return Id_; }
  // Writes the group file naming `members` (bare journal names), synced
  // with its folder when `durable`.
  void Create(const std::vector<std::string>& members, bool durable);
  bool Created() const { return Created_; }
  void Commit(bool durable);
  static std::string GroupPath(const std::string& folder, uint64_t id);
  // The member names of the group file at `path`; false when it is missing
  // or fails its checks.
  static bool ReadMembers(TOpenFileRegistry& files, const std::string& path,
                          std::vector<std::string>& members);

 private:
  TOpenFileRegistry& Files_;
  std::string Folder_;
  uint64_t Id_ = 0;
  bool Created_ = false;
};

}  // namespace tolvan
