// The transaction of a data change that writes row by row (INSERT ...
// SELECT, UPDATE, DELETE). Without a transaction open on the target's
// database the change runs in one of its own, restricted to the target
// table, committed every `interval` rows and at the end; a stop or an error
// rolls back what the last interval commit left open. Inside the caller's
// transaction only COMMIT INTERVAL commits (keeping the transaction active).
#pragma once

#include <cstdint>

namespace tolvan {

class TDataCursor;
class TDataDirectory;

// Rows between commits for records of `recordSize` bytes: twice the data
// buffer size over the record size, at most the buffer count, at least 1.
uint32_t DefaultCommitInterval(uint32_t recordSize, int32_t bufferSize, int32_t bufferCount);

class TIntervalCommits {
 public:
  // Starts the own transaction when `database` has none. `interval` 0 means
  // that none was given: the default then applies to an own transaction.
  TIntervalCommits(TDataDirectory& database, TDataCursor& target, uint32_t interval, bool flush,
                   int32_t& rowsAffected);
  // Rolls an own transaction back unless Finish ended it.
  ~TIntervalCommits();
  TIntervalCommits(const TIntervalCommits&) = delete;
  TIntervalCommits& operator=(const TIntervalCommits&) = delete;

  bool Own() const { return Own_; }
  uint32_t Interval() const { return Interval_; }
  // After each row written or deleted; `count` is the rows so far.
  void RowDone(int64_t count);
  // The end of the loop: commits and ends an own transaction, or rolls it
  // back after a stop (rows of earlier interval commits stay). A failed
  // commit rolls the own transaction back and raises its error.
  void Finish(int64_t count, bool stopped);

 private:
  void CommitKeepingActive(int64_t count);

  TDataDirectory& Database_;
  TDataCursor& Target_;
  uint32_t Interval_ = 0;
  bool Flush_ = false;
  bool Own_ = false;
  bool Ended_ = false;
  int32_t& RowsAffected_;
};

}  // namespace tolvan
