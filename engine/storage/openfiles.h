// The open-file registry: one base file per file name for the whole process,
// disk and in-memory files in two lists. Every engine file is created,
// opened, closed, renamed and deleted through it; it enforces exclusive
// opening within the process, keeps in-memory files between opens and
// deletes temporary files at their last close. The engine object owns one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/base/annotatedmutex.h"
#include "engine/storage/basefile.h"

namespace tolvan {

// Every operation that takes a list lock first releases the calling thread's
// access locks and takes them back after (TAccessSuspension, basefile.h), so
// it may be called inside an access scope, a close included: the list lock
// always comes before a base file's access lock. Operations answer handles (>= 0) or negative engine codes: -11010 no such
// file, -11013 file in use, or the base file's code for an OS failure. They
// never raise for these; callers raise the positive code with the name.
class TOpenFileRegistry {
 public:
  TOpenFileRegistry();
  ~TOpenFileRegistry();
  TOpenFileRegistry(const TOpenFileRegistry&) = delete;
  TOpenFileRegistry& operator=(const TOpenFileRegistry&) = delete;

  // Binary search by name (trimmed, without regard to case): whether the
  // name is listed, and its position or where it belongs. The caller holds
  // the list's lock.
  bool FindFile(const std::string& name, bool inMemory, size_t& position) const;
  // In memory: whether the list holds the name. Disk: whether the list holds
  // it or a file (not a folder) of that name exists, in any case.
  bool FileExists(const std::string& name, bool inMemory);

  struct TOpenResult {
    int64_t Handle = 0;           // handle ID, or a negative engine code
    TBaseFile* File = nullptr;    // the shared base file (set when Handle >= 0)
    bool ReadOnly = false;        // read-only in effect
    bool ReadOnlyForced = false;  // the file itself is marked read-only
    // A share in the ownership of File: a caller that keeps the handle past
    // the registry's lifetime or an engine deactivation keeps this, so that
    // File stays a valid (then detached) object and its address is never
    // reused for another file while the caller may still name it.
    std::shared_ptr<TBaseFile> Owner;
  };

  // With `noReplace` an existing file is refused with -11013 and the saved
  // OS error EEXIST, also when another process creates it at the same time.
  TOpenResult CreateFile(const std::string& name, bool inMemory, bool temporary, bool hidden,
                         bool noReplace = false);
  TOpenResult OpenFile(const std::string& name, bool inMemory, bool exclusive, bool readOnly,
                       bool temporary, bool hidden);
  // 0, or -11010 when the file is not listed or has no open handle. The file
  // is matched by identity and never dereferenced unless listed.
  int32_t CloseFile(TBaseFile* file, bool inMemory, uint32_t handle);
  int32_t RenameFile(const std::string& oldName, bool inMemory, const std::string& newName);
  int32_t DeleteFile(const std::string& name, bool inMemory);
  // Replaces `names` by the names (without folder) that match `mask` ('*' and
  // '?', letters without regard to case), with or without their extensions.
  void GetFileNames(bool inMemory, const std::string& mask, std::vector<std::string>& names,
                    bool withExtensions);
  // A name in `folder` not yet in use: the first five digits of the thread
  // number, a counter, the extension.
  std::string MakeTempFileName(const std::string& folder, const std::string& extension,
                               bool inMemory);

  // Engine deactivation: detaches every listed base file (basefile.h), last
  // first, deletes temporary disk files as their last close would, and
  // empties both lists. Engine files still holding one of them then fail
  // their I/O with 11014 and close as a no-op.
  void Clear();

  // The access lock of a list, for callers that must hold it across calls;
  // they must hold no base file's access lock when they take it.
  TMutex& ListLock(bool inMemory) { return inMemory ? MemoryLock_ : DiskLock_; }

 private:
  // A list lock taken in the lock order: the thread's access locks are let
  // go first and taken back once the list lock is released.
  class LUMEN_SCOPED_CAPABILITY TListGuard {
   public:
    explicit TListGuard(TMutex& list) LUMEN_ACQUIRE(list) : Lock_(list) {}
    ~TListGuard() LUMEN_RELEASE() {}

   private:
    TAccessSuspension Suspended_;
    TLockGuard<TMutex> Lock_;
  };

  using TFileList = std::vector<std::shared_ptr<TBaseFile>>;
  // The list of disk or in-memory files; the caller holds ListLock(inMemory)
  // (a lock chosen at run time, which the lock analysis cannot follow).
  TFileList& List(bool inMemory) LUMEN_NO_THREAD_SAFETY_ANALYSIS {
    return inMemory ? MemoryFiles_ : DiskFiles_;
  }
  const TFileList& List(bool inMemory) const LUMEN_NO_THREAD_SAFETY_ANALYSIS {
    return inMemory ? MemoryFiles_ : DiskFiles_;
  }
  std::shared_ptr<TBaseFile> NewFile(const std::string& name, bool inMemory) const;
  struct TOptions {
    bool Exclusive, ReadOnly, Temporary, Hidden, NoReplace;
  };
  // Sets the options of a listed file without handles, or of a new one for
  // `name`, and creates or opens it; a new file joins the list at `position`
  // once it has a handle. The caller holds the list's lock.
  TOpenResult Start(std::shared_ptr<TBaseFile> listed, const std::string& name, bool inMemory,
                    size_t position, const TOptions& options, bool create);
  static TOpenResult Opened(const std::shared_ptr<TBaseFile>& file, int64_t handle);
  static TOpenResult Failed(int64_t code);
  void DetachList(bool inMemory);
  bool IndexOf(const TBaseFile* file, bool inMemory, size_t& position) const;

  TMutex DiskLock_;
  TMutex MemoryLock_;
  TFileList DiskFiles_ LUMEN_GUARDED_BY(DiskLock_);
  TFileList MemoryFiles_ LUMEN_GUARDED_BY(MemoryLock_);
};

// Whether `name` matches `mask`: '*' any run, '?' one character, letters
// compared without regard to case.
bool FileNameMatches(const std::string& name, const std::string& mask);

}  // namespace tolvan
