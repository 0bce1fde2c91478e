// Injected failures of the file layer, for tests: the n-th read, write,
// flush, rename, byte-range lock or byte-range unlock of any base file (disk
// or in-memory), or the n-th sync of a disk file or folder, counted from the
// moment it is armed, fails as a real failure of the OS would (a read or
// write answers -1, a flush false, a rename EIO, a lock false as when
// another holds the range, an unlock false with the range still held, as
// when the system runs out of lock records splitting a range, a sync false
// as when the disk reported an error). Sync counts every fsync/fdatasync
// the file layer makes (a file's flush, a retired journal's header, a
// folder), so that a test can count the syncs of a durable commit or cut
// the power exactly before one of them. Every fault and crash test goes
// through this one mechanism; its counts also tell a test how many calls of
// a kind an operation made (the lock calls of a transaction, say).
//
// Typical use: count the writes an operation makes, then make each one fail
// in turn and check that nothing was lost:
//
//   TFileFaults::Reset();
//   DoOperation();
//   int64_t writes = TFileFaults::Count(TFileOp::Write);
//   for (int64_t n = 1; n <= writes; ++n) {
//     RestoreFixture();
//     TFileFaultScope fault(TFileOp::Write, n);
//     EXPECT_EQ(ErrorCodeOf(DoOperation), TOLVAN_WRITEERR);
//     ...
//   }
//
// Counting starts with the process's first Reset or FailNth and stays on
// from then on; before that no operation is counted (Count answers 0) and
// none can fail. So whoever counts calls Reset first, as above, and a
// process that never arms a fault (the product) pays for each operation a
// single relaxed load of a flag: no shared counter is touched.
//
// Power cuts. A kill loses what the process had not yet handed to the
// system; a power cut loses, besides, whatever the system had not yet put
// on the disk. With TPowerCut recording, the disk files note each change
// the disk may not hold yet: a write (its old bytes and the file's old
// size) made since the file's last fdatasync/fsync, and a file made,
// renamed or deleted since its folder's last fsync. Cut() puts every such
// change back, newest first, as the disk would be found after the power
// came back (the model of LevelDB's fault injection test: nothing the
// system was not told to make durable survives). With PowerCutOnFailure a
// failing operation (see FailNth) cuts the power and kills the process:
// a power cut exactly before that operation.
//
// Process-wide and thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tolvan {

enum class TFileOp : uint8_t { Read, Write, Flush, Rename, Unlock, Lock, Sync };

class TFileFaults {
 public:
  // Makes the n-th operation of `op` from now on fail (n >= 1), or, with
  // `sticky`, that one and every later one of its kind. n = 0 disarms `op`.
  // Arming restarts the count of `op` and turns counting on.
  static void FailNth(TFileOp op, int64_t n, bool sticky = false);
  // Disarms every kind, sets every count to 0 and turns counting on.
  static void Reset();
  // With `kill`, an operation that would fail kills the process at once
  // (SIGKILL) instead: a crash exactly before that operation, for the
  // crash tests' helper processes. Reset leaves it as it is.
  static void KillOnFailure(bool kill);
  // As KillOnFailure, with the power cut (TPowerCut::Cut) first.
  static void PowerCutOnFailure(bool cut);
  // Operations of `op` since the last Reset or arming of `op`; 0 while
  // counting has never been turned on.
  static int64_t Count(TFileOp op);
  // Called by the base files before each operation: counts it and answers
  // whether it must fail.
  static bool ShouldFail(TFileOp op) {
    return Counting_.load(std::memory_order_relaxed) && CountAndCheck(op);
  }

 private:
  static bool CountAndCheck(TFileOp op);
  // Set by the first Reset or FailNth, never cleared.
  static inline std::atomic<bool> Counting_{false};
  static inline std::atomic<bool> Kill_{false};
  static inline std::atomic<bool> Cut_{false};
};

// What a power cut would lose, noted by the disk files while Recording.
class TPowerCut {
 public:
  // Turns the notes on (from an empty list) or off (the list dropped).
  static void Record(bool on);
  static bool Recording() { return Recording_.load(std::memory_order_relaxed); }
  // Before `count` bytes of the open file `fd` at `path` are written over
  // or cut away from `offset` on.
  static void NoteWrite(int fd, const std::string& path, int64_t offset, int64_t count);
  // After the file at `path` was synced: its writes are on the disk.
  static void NoteSynced(const std::string& path);
  // After a new file was made at `path`.
  static void NoteCreated(const std::string& path);
  // Before the file at `path` is deleted: answers a name that keeps its
  // bytes until the folder is synced (empty when none could be made);
  // NoteRemoveFailed(path) when the delete failed after all.
  static void NoteRemoving(const std::string& path);
  static void NoteRemoveFailed(const std::string& path);
  // After the file `from` was renamed to `to`.
  static void NoteRenamed(const std::string& from, const std::string& to);
  // After the folder was synced: its names are on the disk.
  static void NoteFolderSynced(const std::string& folder);
  // Puts back every change not on the disk, newest first.
  static void Cut();

 private:
  static inline std::atomic<bool> Recording_{false};
};

// Arms one failure for a scope and disarms every kind when it ends.
class TFileFaultScope {
 public:
  TFileFaultScope(TFileOp op, int64_t n, bool sticky = false) {
    TFileFaults::FailNth(op, n, sticky);
  }
  ~TFileFaultScope() { TFileFaults::Reset(); }
  TFileFaultScope(const TFileFaultScope&) = delete;
  TFileFaultScope& operator=(const TFileFaultScope&) = delete;
};

}  // namespace tolvan
