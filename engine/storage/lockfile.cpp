/*
 * Coordinates processes that share a database folder by locking byte ranges of one lock file. The
 * table list in that file gives a table its slot, and the slot gives the offsets of its lock
 * bytes. TDataDirectoryLocks owns the file, the list and the retrying lock primitives;
 * TDataTableLocks calls those primitives for one slot and notes what it holds in Locks_.
 * OpenLockFile has to run before tables are looked up or locked, and it may set Disabled_, after
 * which the primitives grant requests without touching the file. The functions at the end lock
 * bytes of a data file instead and keep no state.
 */
#include "engine/storage/lockfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/base/os.h"
#include "engine/base/textutils.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filenames.h"
#include "engine/storage/rangelocks.h"

namespace tolvan {

namespace {

// The stamp and the list length, four bytes each. A file shorter than this counts as having no
// list yet.
constexpr int64_t kHeaderSize = 8;
// After this value the stamp goes back to 1, not 0, because 0 is what Stamp_ holds before a list
// has been read or written.
constexpr uint32_t kMaxStamp = 2147483647;

}  // namespace

// ---- TDataTableLocks --------------------------------------------------------

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& owner, int32_t slot, std::string name)
    : Owner_(owner), Slot_(slot), Name_(std::move(name)) {}

std::string TDataTableLocks::GetDatabaseName() const { return Owner_.DatabaseName(); }

// Does not return: callers rely on the exception to skip the Locks_ update that follows a failed
// lock or unlock.
void TDataTableLocks::RaiseTable(uint16_t code) const {
  TErrorContext context;
  context.Database = GetDatabaseName();
  context.Table = Name_;
  RaiseError(code, std::move(context));
}

void TDataTableLocks::RaiseDatabase(uint16_t code) const {
  TErrorContext context;
  context.Database = GetDatabaseName();
  RaiseError(code, std::move(context));
}

// A reader takes one random byte of the slot's area and a writer takes the whole area, so readers
// on different bytes coexist while a single reader keeps a writer out. Locks are not counted: a
// caller that got false took nothing and should not call ReadUnlock, which would drop the earlier
// holder's lock.
bool TDataTableLocks::ReadLock() {
  if (Locks_ != 0) return false;
  const TEngineSettings& s = Owner_.Settings();
  uint16_t byte = 0;
  if (!Owner_.LockRandomByte(byte, s.TableReadLockRetryCount, s.TableReadLockWaitTime,
                             SlotAreaStart(Owner_.Layout(), Slot_))) {
    RaiseTable(TOLVAN_READLOCK);
  }
  // Kept because the unlock must name the very byte that was drawn.
  ReadByte_ = byte;
  Locks_ |= kRead;
  return true;
}

// The flag falls only after the file has released the byte, so after an error the entry still
// counts as holding the lock.
void TDataTableLocks::ReadUnlock() {
  if (!(Locks_ & kRead)) return;
  if (!Owner_.UnlockRandomByte(ReadByte_, SlotAreaStart(Owner_.Layout(), Slot_))) {
    RaiseTable(TOLVAN_READUNLOCK);
  }
  Locks_ &= static_cast<uint8_t>(~kRead);
}

// Takes the transaction byte first and the slot area second. False can also mean that the write
// lock was already held. Hand the answer on to WriteUnlock: passing true there would also release
// a transaction byte that an earlier TransLock took.
bool TDataTableLocks::WriteLock(bool withTransByte, const std::function<void(bool)>& transWait) {
  if (Locks_ & kWrite) return false;
  const TEngineSettings& s = Owner_.Settings();
  const TLockLayout& layout = Owner_.Layout();
  bool tookTrans = false;
  if (withTransByte && !(Locks_ & kTrans)) {
    const int64_t transByte = TransLockByte(layout, Slot_);
    const auto wait = [&] {
      return Owner_.LockRegionRetry(s.TableWriteLockRetryCount, s.TableWriteLockWaitTime, 1,
                                    transByte);
    };
    // With a callback, one attempt without waiting comes first, so that transWait hears nothing
    // when the byte is free. The full retry loop then starts afresh: a retry count of 3 allows 1 +
    // 4 = 5 attempts in all.
    bool granted = transWait ? Owner_.LockRegionRetry(0, 0, 1, transByte) : wait();
    if (!granted && transWait) {
      // Told before the first wait and after the last, even when the wait
      // ends in an error.
      transWait(true);
      try {
        granted = wait();
      } catch (...) {
        transWait(false);
        throw;
      }
      transWait(false);
    }
    if (!granted) RaiseTable(TOLVAN_WRITELOCK);
    Locks_ |= kTrans;
    tookTrans = true;
  }
  if (!Owner_.LockRegionRetry(s.TableWriteLockRetryCount, s.TableWriteLockWaitTime,
                              layout.SlotAreaLength, SlotAreaStart(layout, Slot_))) {
    // Only a byte taken by this call is given back; one held from before stays with its holder.
    if (tookTrans) {
      Owner_.UnlockRegion(1, TransLockByte(layout, Slot_));
      Locks_ &= static_cast<uint8_t>(~kTrans);
    }
    RaiseTable(TOLVAN_WRITELOCK);
  }
  Locks_ |= kWrite;
  return tookTrans;
}

// Releases in the reverse order of WriteLock. If the slot area cannot be released, the error
// leaves before the transaction byte is touched, and both flags stay set.
void TDataTableLocks::WriteUnlock(bool withTransByte) {
  if (!(Locks_ & kWrite)) return;
  const TLockLayout& layout = Owner_.Layout();
  if (!Owner_.UnlockRegion(layout.SlotAreaLength, SlotAreaStart(layout, Slot_))) {
    RaiseTable(TOLVAN_WRITEUNLOCK);
  }
  Locks_ &= static_cast<uint8_t>(~kWrite);
  if (withTransByte && (Locks_ & kTrans)) {
    if (!Owner_.UnlockRegion(1, TransLockByte(layout, Slot_))) RaiseTable(TOLVAN_WRITEUNLOCK);
    Locks_ &= static_cast<uint8_t>(~kTrans);
  }
}

// False means either that another holds part of the area or that this entry already has the write
// lock; Locks() tells the two apart.
bool TDataTableLocks::TryWriteLock() {
  if (Locks_ & kWrite) return false;
  const TLockLayout& layout = Owner_.Layout();
  if (!Owner_.LockRegionRetry(0, 0, layout.SlotAreaLength, SlotAreaStart(layout, Slot_))) {
    return false;
  }
  Locks_ |= kWrite;
  return true;
}

// The flag may also come from TransLockAll or MarkTransHeld; then this answers false without
// asking the file.
bool TDataTableLocks::TransLock() {
  if (Locks_ & kTrans) return false;
  const TEngineSettings& s = Owner_.Settings();
  if (!Owner_.LockRegionRetry(s.TableTransLockRetryCount, s.TableTransLockWaitTime, 1,
                              TransLockByte(Owner_.Layout(), Slot_))) {
    RaiseDatabase(TOLVAN_TRANSLOCK);
  }
  Locks_ |= kTrans;
  return true;
}

void TDataTableLocks::TransUnlock() {
  if (!(Locks_ & kTrans)) return;
  if (!Owner_.UnlockRegion(1, TransLockByte(Owner_.Layout(), Slot_))) {
    RaiseDatabase(TOLVAN_TRANSUNLOCK);
  }
  Locks_ &= static_cast<uint8_t>(~kTrans);
}

// ---- TDataDirectoryLocks ----------------------------------------------------

TDataDirectoryLocks::TDataDirectoryLocks(TOpenFileRegistry& files, const TEngineSettings& settings,
                                         const TLockLayout& layout, TLockFileDatabase database)
    : Settings_(settings),
      Layout_(layout),
      Database_(std::move(database)),
      File_(std::make_unique<TEngineFile>(files)),
      Generator_(std::random_device{}()) {}

TDataDirectoryLocks::~TDataDirectoryLocks() {
  // The index holds bare pointers into Entries_, so it is emptied before the entries are
  // destroyed.
  Index_.clear();
  Entries_.clear();
  File_->Close();
}

void TDataDirectoryLocks::RaiseDatabase(uint16_t code) const {
  TErrorContext context;
  context.Database = Database_.DisplayName;
  RaiseError(code, std::move(context));
}

// The result lies in 1..65534, so areaStart + byte - 1 never falls before the area. An injected
// 70000 gives 70000 % 65535 = 4465; an injected 65535 gives 0, which is returned as 1.
uint16_t TDataDirectoryLocks::DrawByte() {
  // A draw from 0..65534 in which 0 counts as 1: the area's bytes are
  // numbered from 1, and an injected source may answer any number.
  uint32_t r =
      Random_ ? Random_() % 65535u : std::uniform_int_distribution<uint32_t>(0, 65534)(Generator_);
  return static_cast<uint16_t>(r < 1 ? 1 : r);
}

// Works in three steps: make sure the file exists, open it, then fill or read the list under the
// list write lock. The early returns leave Disabled_ set and the list unread, so from then on
// slots are handed out in memory only.
void TDataDirectoryLocks::OpenLockFile() {
  std::string name = Database_.Folder;
  if (!name.empty() && name.back() != '/') name += '/';
  name += Settings_.LockFileName;
  File_->SetFileName(name);
  File_->InMemory = Database_.InMemory;
  File_->Hidden = true;
  Disabled_ = false;

  // Make sure the file exists without ever emptying one that another
  // process may just have filled: an exclusive create, or the existing file.
  if (Database_.InMemory) {
    if (!File_->Exists()) {
      File_->CreateFile();
      File_->Close();
    }
  } else if (!File_->Exists()) {
    // O_EXCL lets just one of several racing processes create the file. The others get EEXIST,
    // which is no error here: they go on to open the winner's file.
    int fd = ::open(LowerFileNamePart(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Writable for every user of the folder whatever the creator's umask:
      // a user who could open it only read-only would run without locks.
      ::fchmod(fd, 0666);
      ::close(fd);
    } else if (errno == EROFS || errno == EACCES || errno == EPERM) {
      Disabled_ = true;  // a read-only folder: nobody can write here
      return;
    } else if (errno != EEXIST) {
      File_->RaiseFileError(SaveOSError(errno));
    }
  }

  // Another process may hold the file exclusively for a moment.
  for (int attempt = 0;; ++attempt) {
    try {
      File_->Open();
      break;
    } catch (const ETOLVANEngineError& e) {
      // Only an access refusal is retried: up to 11 opens with 10 pauses of 100 ms, about a second
      // in all, before the error goes to the caller.
      if (e.ErrorCode() != TOLVAN_OSEACCES || attempt >= 10) throw;
      Sleep(100);
    }
  }
  if (File_->ReadOnly) {
    Disabled_ = true;  // a read-only medium or lock file
    return;
  }

  // Whoever first holds the list write lock on a new (empty) file writes the
  // folder's table names into it; everyone else reads them.
  LockListForWrite();
  try {
    // The size is checked under the list lock, so two processes cannot both find the file empty
    // and both write a first list.
    if (File_->GetFileSize() < kHeaderSize) {
      if (Entries_.empty() && Database_.TableNames) {
        for (const std::string& table : Database_.TableNames()) {
          // A name's length is stored in one byte, hence the limit of 255. Names that are too long
          // or beyond the last slot are passed over here without an error, whereas GetTableLocks
          // raises for them.
          if (table.size() <= 255 && !FindEntry(table) &&
              Entries_.size() < static_cast<size_t>(MAX_LOCK_SLOTS)) {
            AddEntry(table);
          }
        }
      }
      WriteTableList();
    } else {
      ReadTableList();
    }
  } catch (...) {
    // Without this release the list would stay locked after a failure, and other processes would
    // wait for it.
    UnlockListForWrite();
    throw;
  }
  UnlockListForWrite();
}

// Spellings that differ only in case or padding spaces get the same key and so share one slot:
// "orders" and "ORDERS" are one table.
std::string TDataDirectoryLocks::NameKey(const std::string& name) {
  return AnsiUpperCase(TrimCharView(name, ' '));
}

TDataTableLocks* TDataDirectoryLocks::FindEntry(const std::string& name) const {
  auto it = Index_.find(NameKey(name));
  return it == Index_.end() ? nullptr : it->second;
}

// The slot is the position in the list plus one, so entries may only be appended, never removed or
// reordered. Entries are held by unique_ptr, which keeps the pointers in Index_ and those given to
// callers valid when the vector grows. Callers check the slot and name limits first.
void TDataDirectoryLocks::AddEntry(const std::string& name) {
  int32_t slot = static_cast<int32_t>(Entries_.size()) + 1;
  Entries_.push_back(std::make_unique<TDataTableLocks>(*this, slot, name));
  // The first slot of a name wins should the file list a name twice.
  Index_.emplace(NameKey(name), Entries_.back().get());
}

// Reading, searching and appending happen under one list write lock; otherwise two processes could
// give the same slot to different tables. The returned entry belongs to this object and must not
// outlive it.
TDataTableLocks* TDataDirectoryLocks::GetTableLocks(const std::string& tableName) {
  LockListForWrite();
  try {
    // Picks up tables that other processes have added; this costs only a header read while the
    // stamp is unchanged.
    if (!Disabled_) ReadTableList();
    TDataTableLocks* entry = FindEntry(tableName);
    if (!entry) {
      if (Entries_.size() >= static_cast<size_t>(MAX_LOCK_SLOTS)) {
        RaiseDatabase(TOLVAN_DATABASEFULL);
      }
      if (tableName.size() > 255) {
        TErrorContext context;
        context.Database = Database_.DisplayName;
        context.Table = tableName;
        RaiseError(TOLVAN_TABLENAMETOOLONG, std::move(context));
      }
      AddEntry(tableName);
      entry = Entries_.back().get();
      if (!Disabled_) WriteTableList();
    }
    UnlockListForWrite();
    return entry;
  } catch (...) {
    UnlockListForWrite();
    throw;
  }
}

// Names are parsed and checked in full before the first is added, so a corrupt list leaves
// Entries_ and Stamp_ as they were.
void TDataDirectoryLocks::ReadTableList() {
  if (Disabled_) return;
  TFileAccess access(*File_);
  const int64_t size = File_->GetFileSize();
  if (size < kHeaderSize) return;  // no list written yet
  uint8_t header[kHeaderSize];
  File_->Seek(0, 0);
  File_->ReadBuffer(header, kHeaderSize);
  const uint32_t stamp = GetLE32(header);
  if (stamp == Stamp_) return;
  // The list length comes from the file: it must fit the file and a list of
  // at most 4096 names, and every name must lie inside it.
  const uint32_t length = GetLE32(header + 4);
  const int64_t maxList = static_cast<int64_t>(MAX_LOCK_SLOTS) * 256;
  // The stored length includes its own four bytes. A list holding just "Orders" has length 4 + 1 +
  // 6 = 11, so 7 bytes of names in a file of 15. Testing for less than 4 first keeps the unsigned
  // subtraction below from wrapping.
  if (length < 4 || static_cast<int64_t>(length) - 4 > size - kHeaderSize ||
      static_cast<int64_t>(length) - 4 > maxList) {
    File_->RaiseFileError(TOLVAN_HEADERCORRUPT);
  }
  const size_t bytes = length - 4;
  Scratch_.resize(bytes);
  if (bytes > 0) File_->ReadBuffer(Scratch_.data(), static_cast<int32_t>(bytes));
  std::vector<std::string> names;
  for (size_t pos = 0; pos < bytes;) {
    size_t n = Scratch_[pos];
    // With those 7 bytes, n is 6 at position 0 and 0 + 1 + 6 just fits. An empty name still moves
    // pos by one, so the loop always ends.
    if (pos + 1 + n > bytes || names.size() >= static_cast<size_t>(MAX_LOCK_SLOTS)) {
      File_->RaiseFileError(TOLVAN_HEADERCORRUPT);
    }
    names.emplace_back(reinterpret_cast<const char*>(Scratch_.data() + pos + 1), n);
    pos += 1 + n;
  }
  // Known entries never change; only names past them are new.
  for (size_t i = Entries_.size(); i < names.size(); ++i) AddEntry(names[i]);
  // Set last, so that a list that failed to load is read again next time.
  Stamp_ = stamp;
}

// Replaces the whole list with this object's entries. The caller must hold the list write lock and
// have read the current list, or names added by another process would be overwritten.
void TDataDirectoryLocks::WriteTableList() {
  if (Disabled_) return;
  size_t bytes = 0;
  for (const auto& entry : Entries_) bytes += 1 + entry->TableName().size();
  std::vector<uint8_t> image(static_cast<size_t>(kHeaderSize) + bytes);
  // The changed stamp is what makes other processes reread the list: 7 becomes 8, and 2147483647
  // becomes 1.
  const uint32_t stamp = Stamp_ >= kMaxStamp ? 1 : Stamp_ + 1;
  PutLE32(image.data(), stamp);
  PutLE32(image.data() + 4, static_cast<uint32_t>(4 + bytes));
  size_t pos = kHeaderSize;
  for (const auto& entry : Entries_) {
    const std::string& name = entry->TableName();
    image[pos++] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), image.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += name.size();
  }
  {
    TFileAccess access(*File_);
    File_->Seek(0, 0);
    File_->WriteBuffer(image.data(), static_cast<int32_t>(image.size()));
  }
  File_->Flush();
  // Remembered only after the write and flush have succeeded, so a failed write is not mistaken
  // for the list on file.
  Stamp_ = stamp;
}

// ---- Lock primitives --------------------------------------------------------

bool TDataDirectoryLocks::LockRandomByte(uint16_t& byte, uint16_t retries, uint16_t wait,
                                         int64_t areaStart) {
  // Drawn even when locking is disabled, so the caller always gets a byte in range to keep.
  byte = DrawByte();
  if (Disabled_) return true;
  for (uint32_t failures = 0;;) {
    if (File_->SetRegionLock(true, areaStart + byte - 1, 1)) return true;
    if (++failures > retries) return false;
    // A fresh byte is tried each time, since the refused one may stay held for long while others
    // in the area are free.
    byte = DrawByte();
    Sleep(wait);
  }
}

bool TDataDirectoryLocks::UnlockRandomByte(uint16_t byte, int64_t areaStart) {
  return Disabled_ || File_->SetRegionLock(false, areaStart + byte - 1, 1);
}

// Makes up to retries + 1 attempts and sleeps only between them, so 0 retries means a single try
// with no wait.
bool TDataDirectoryLocks::LockRegionRetry(uint16_t retries, uint16_t wait, int64_t length,
                                          int64_t offset) {
  if (Disabled_) return true;
  for (uint32_t failures = 0;;) {
    if (File_->SetRegionLock(true, offset, length)) return true;
    if (++failures > retries) return false;
    Sleep(wait);
  }
}

// Offset and length should be those of the lock call. With locking disabled it reports success,
// matching the grant.
bool TDataDirectoryLocks::UnlockRegion(int64_t length, int64_t offset) {
  return Disabled_ || File_->SetRegionLock(false, offset, length);
}

// There is room for one drawn byte only, so a list read lock must be released before the next is
// taken.
void TDataDirectoryLocks::LockListForRead() {
  if (!LockRandomByte(ListReadByte_, kListRetries, kListWait, Layout_.TableListStart)) {
    RaiseDatabase(TOLVAN_LOCKREADLOCK);
  }
}

void TDataDirectoryLocks::UnlockListForRead() {
  if (!UnlockRandomByte(ListReadByte_, Layout_.TableListStart)) {
    RaiseDatabase(TOLVAN_LOCKREADUNLOCK);
  }
}

// Patient by design of its constants: 32768 retries 3 ms apart come to about 98 seconds before the
// error.
void TDataDirectoryLocks::LockListForWrite() {
  if (!LockRegionRetry(kListRetries, kListWait, Layout_.TableListLength, Layout_.TableListStart)) {
    RaiseDatabase(TOLVAN_LOCKWRITELOCK);
  }
}

void TDataDirectoryLocks::UnlockListForWrite() {
  if (!UnlockRegion(Layout_.TableListLength, Layout_.TableListStart)) {
    RaiseDatabase(TOLVAN_LOCKWRITEUNLOCK);
  }
}

// One region lock stands for the transaction bytes of all slots. Setting the flag on the entries
// makes their own TransLock and WriteLock skip that byte; an entry added later needs
// MarkTransHeld.
void TDataDirectoryLocks::TransLockAll() {
  if (!LockRegionRetry(Settings_.TableTransLockRetryCount, Settings_.TableTransLockWaitTime,
                       Layout_.AllTransLength, Layout_.AllTransStart)) {
    RaiseDatabase(TOLVAN_TRANSLOCK);
  }
  for (auto& entry : Entries_) entry->Locks_ |= TDataTableLocks::kTrans;
}

// Clears the flag on all entries, including one that had taken its byte through its own TransLock.
void TDataDirectoryLocks::TransUnlockAll() {
  if (!UnlockRegion(Layout_.AllTransLength, Layout_.AllTransStart)) {
    RaiseDatabase(TOLVAN_TRANSUNLOCK);
  }
  for (auto& entry : Entries_) entry->Locks_ &= static_cast<uint8_t>(~TDataTableLocks::kTrans);
}

void TDataDirectoryLocks::WriteLockAll() {
  if (!LockRegionRetry(Settings_.TableWriteLockRetryCount, Settings_.TableWriteLockWaitTime,
                       Layout_.AllWriteLength, Layout_.AllWriteStart)) {
    RaiseDatabase(TOLVAN_TRANSLOCK);
  }
  // With this flag set, an entry's ReadLock, WriteLock and TryWriteLock answer false at once
  // without asking the file.
  for (auto& entry : Entries_) entry->Locks_ |= TDataTableLocks::kWrite;
}

void TDataDirectoryLocks::WriteUnlockAll() {
  if (!UnlockRegion(Layout_.AllWriteLength, Layout_.AllWriteStart)) {
    RaiseDatabase(TOLVAN_TRANSUNLOCK);
  }
  for (auto& entry : Entries_) entry->Locks_ &= static_cast<uint8_t>(~TDataTableLocks::kWrite);
}

// ---- Data file locks --------------------------------------------------------

bool LockRecord(TEngineFile& dataFile, const TLockLayout& layout, int64_t record) {
  // Records count from 1, and TableLockLength is the highest number with a lock byte. A number
  // outside that range gives false, just like a refused lock.
  if (record < 1 || record > layout.TableLockLength) return false;
  return dataFile.SetRegionLock(true, RecordLockByte(layout, record), 1);
}

bool UnlockRecord(TEngineFile& dataFile, const TLockLayout& layout, int64_t record) {
  if (record < 1 || record > layout.TableLockLength) return false;
  return dataFile.SetRegionLock(false, RecordLockByte(layout, record), 1);
}

bool LockRecords(TEngineFile& dataFile, const TLockLayout& layout, int64_t first, int64_t last) {
  if (first < 1 || last < first || last > layout.TableLockLength) return false;
  // Lock bytes descend as record numbers rise: records 5..8 are 8 - 5 + 1 = 4 bytes starting at
  // the byte of record 8.
  return dataFile.LockBytes(RecordLockByte(layout, last), last - first + 1);
}

bool UnlockRecords(TEngineFile& dataFile, const TLockLayout& layout, int64_t first, int64_t last) {
  if (first < 1 || last < first || last > layout.TableLockLength) return false;
  // Record N's byte lies below record N - 1's: the run's bytes start at the
  // last record's.
  return dataFile.ReleaseRegions(RecordLockByte(layout, last), last - first + 1);
}

// All runs are checked before any is released, so one bad run means that nothing is unlocked.
size_t UnlockRecordRuns(TEngineFile& dataFile, const TLockLayout& layout,
                        std::span<const std::pair<uint32_t, uint32_t>> runs) {
  // A commit's runs mostly fit on the stack: the heap is asked only for
  // more (an allocation of this size costs a sweep of the allocator's
  // small free chunks).
  constexpr size_t kOnStack = 128;
  std::array<TBaseFile::TByteRange, kOnStack> onStack;
  std::vector<TBaseFile::TByteRange> onHeap;
  if (runs.size() > kOnStack) onHeap.resize(runs.size());
  const std::span<TBaseFile::TByteRange> ranges =
      runs.size() > kOnStack ? std::span(onHeap) : std::span(onStack).first(runs.size());
  size_t at = 0;
  // Walking backwards yields ranges in ascending file order. Runs (2,3) and (7,9) become 3 bytes
  // from record 9's byte, then 2 bytes from record 3's.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    const auto [first, last] = *run;
    if (first < 1 || last < first || last > layout.TableLockLength) return 0;
    ranges[at++] = {RecordLockByte(layout, last), int64_t{last} - first + 1};
  }
  return dataFile.ReleaseRegionList(ranges);
}

// Covers the lock bytes of all records at once, so it conflicts with a lock another process holds
// on any single record.
bool LockAllRecords(TEngineFile& dataFile, const TLockLayout& layout) {
  return dataFile.SetRegionLock(true, layout.TableLockStart, layout.TableLockLength);
}

bool UnlockAllRecords(TEngineFile& dataFile, const TLockLayout& layout) {
  return dataFile.SetRegionLock(false, layout.TableLockStart, layout.TableLockLength);
}

bool LockSemaphore(TEngineFile& dataFile, const TLockLayout& layout, int32_t n) {
  // Semaphores are numbered from 1 to MAX_SEMAPHORES; other numbers are refused before the file is
  // asked.
  if (n < 1 || n > MAX_SEMAPHORES) return false;
  return dataFile.SetRegionLock(true, SemaphoreLockByte(layout, n), 1);
}

bool UnlockSemaphore(TEngineFile& dataFile, const TLockLayout& layout, int32_t n) {
  if (n < 1 || n > MAX_SEMAPHORES) return false;
  return dataFile.SetRegionLock(false, SemaphoreLockByte(layout, n), 1);
}

bool MarkRecordHolderWaiting(TEngineFile& dataFile, const TLockLayout& layout, int64_t record,
                             bool waiting) {
  if (record < 1 || record > layout.TableLockLength) return false;
  // The flag doubles as the lock direction: true takes the mark and false releases it.
  return dataFile.SetRegionLock(waiting, HolderWaitingByte(layout, record), 1);
}

bool RecordHolderWaiting(TEngineFile& dataFile, const TLockLayout& layout, int64_t record) {
  // A record outside the table's range is reported as having no waiting holder.
  if (record < 1 || record > layout.TableLockLength) return false;
  return dataFile.RegionLocked(HolderWaitingByte(layout, record), 1);
}

}  // namespace tolvan
