// Own transactions and interval commits of row-by-row data changes.
#include "engine/sql/sqlupdatecommits.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engine/sessions/datadirectory.h"
#include "engine/storage/enginesettings.h"
#include "engine/tables/cursor.h"

namespace tolvan {

namespace {

int32_t ClampCount(int64_t count) {
  return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
}

}  // namespace

uint32_t DefaultCommitInterval(uint32_t recordSize, int32_t bufferSize, int32_t bufferCount) {
  const uint64_t size = std::max<uint32_t>(recordSize, 1);
  const uint64_t bytes = 2 * static_cast<uint64_t>(std::max(bufferSize, 0));
  const uint64_t count = static_cast<uint64_t>(std::max(bufferCount, 1));
  // Records larger than twice the buffer size would give 0 rows: every row
  // is then committed on its own.
  return static_cast<uint32_t>(std::max<uint64_t>(std::min(bytes / size, count), 1));
}

TIntervalCommits::TIntervalCommits(TDataDirectory& database, TDataCursor& target, uint32_t interval,
                                   bool flush, int32_t& rowsAffected)
    : Database_(database),
      Target_(target),
      Interval_(interval),
      Flush_(flush),
      RowsAffected_(rowsAffected) {
  if (Database_.InTransaction) return;
  if (Interval_ == 0) {
    const TEngineSettings& settings = Database_.Settings();
    Interval_ =
        DefaultCommitInterval(Target_.GetPhysicalRecordSize(), settings.MaxTableDataBufferSize,
                              settings.MaxTableDataBufferCount);
  }
  const std::vector<std::string> tables{Target_.GetTableName()};
  Database_.StartTransaction(false, &tables);
  Own_ = true;
}

TIntervalCommits::~TIntervalCommits() {
  if (!Own_ || Ended_ || !Database_.InTransaction) return;
  try {
    Database_.Rollback();
  } catch (...) {
    // The error that ended the loop is the one to report.
  }
}

void TIntervalCommits::CommitKeepingActive(int64_t count) {
  Database_.Commit(Flush_, false);
  Target_.SaveChangeCounters();
  RowsAffected_ = ClampCount(count);
}

void TIntervalCommits::RowDone(int64_t count) {
  if (!Own_) RowsAffected_ = ClampCount(count);
  if (Interval_ == 0 || count % Interval_ != 0) return;
  CommitKeepingActive(count);
}

void TIntervalCommits::Finish(int64_t count, bool stopped) {
  if (!Own_) return;
  Ended_ = true;
  if (stopped) {
    Database_.Rollback();
    return;
  }
  try {
    Database_.Commit(Flush_, true);
  } catch (...) {
    // A transaction left open would swallow every later statement of the
    // session: what this commit could not keep is rolled back.
    if (Database_.InTransaction) {
      try {
        Database_.Rollback();
      } catch (...) {
        // The commit's failure is the one to report.
      }
    }
    throw;
  }
  RowsAffected_ = ClampCount(count);
}

}  // namespace tolvan
