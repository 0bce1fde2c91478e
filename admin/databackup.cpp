/*
 * Backs up the data folder of one database. Run lists the members, has TDataArchive write them
 * under the transaction lock of the tables, lets go of the lock, then reads the finished archive
 * back and compares the counts. Engine errors leave Run as EArchiveError, so callers can handle
 * both kinds alike.
 */
#include "admin/databackup.h"

#include <exception>

#include "admin/sessiondatabase.h"
#include "engine/base/engineerror.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvansession.h"
#include "engine/sessions/datadirectory.h"
#include "engine/storage/lockfile.h"

namespace lumen {

namespace {

// Lets go of the transaction lock of every table when the scope ends.
class TTransLockScope {
 public:
  // An engine error is swallowed, since a throw from a destructor during unwinding would end the
  // program.
  ~TTransLockScope() {
    if (!Locks_) return;
    try {
      Locks_->TransUnlockAll();
    } catch (const tolvan::ETOLVANEngineError&) {
    }
  }
  void Take(tolvan::TDataDirectoryLocks* locks) {
    if (!locks) return;
    locks->TransLockAll();
    // Set only after the locking succeeded, so a failed attempt is not unlocked.
    Locks_ = locks;
  }

 private:
  tolvan::TDataDirectoryLocks* Locks_ = nullptr;
};

}  // namespace

int TDataBackup::Run(const std::string& archive) {
  try {
    TSessionDatabase held(Database_);
    tolvan::TTOLVANDatabase& database = held.Database();
    tolvan::TDataDirectory* directory = database.DataDirectory();
    if (!directory) throw EArchiveError("The database " + Database_ + " has no data folder");
    const std::string folder = directory->Folder;
    const std::vector<std::string> members = TDataArchive::MembersOf(folder);
    TDataArchive writer;
    writer.OnProgress = OnProgress;
    {
      TTransLockScope lock;
      // The lock is declared outside the callback, so it lasts until Write has returned.
      writer.Write(folder, members, archive, [&] { lock.Take(directory->Locks()); });
    }
    const std::vector<std::string> read = TDataArchive().Test(archive);
    if (read.size() != members.size()) {
      throw EArchiveError("The archive " + archive + " holds " + std::to_string(read.size()) +
                          " of the " + std::to_string(members.size()) + " data files");
    }
    return static_cast<int>(members.size());
  } catch (const tolvan::ETOLVANEngineError& error) {
    throw EArchiveError(error.what());
  }
}

}  // namespace lumen
