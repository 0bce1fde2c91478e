/*
 * Maps file names to shared base-file objects and decides who may create, open, rename or delete
 * them. Each list is kept sorted by name, so a lookup yields either the entry or the place to
 * insert it, and that position stays valid only while the list lock is held. Creating and opening
 * both go through Start, which lists a new object only after it has produced a handle. At the last
 * close a disk file leaves its list, while an in-memory file stays so that its content can be
 * opened again, unless it is temporary.
 */
#include "engine/storage/openfiles.h"

#include <cerrno>
#include <utility>

#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/base/os.h"
#include "engine/base/pathutils.h"
#include "engine/base/textutils.h"
#include "engine/storage/comparers.h"
#include "engine/storage/diskfile.h"
#include "engine/storage/filenames.h"
#include "engine/storage/memoryfile.h"

namespace tolvan {

namespace {

constexpr int32_t kNoFile = -static_cast<int32_t>(TOLVAN_OSENOENT);
constexpr int32_t kInUse = -static_cast<int32_t>(TOLVAN_OSEACCES);

std::string Trimmed(const std::string& s) { return std::string(TrimCharView(s, ' ')); }

}  // namespace

bool FileNameMatches(const std::string& name, const std::string& mask) {
  // A single backtrack point: on a mismatch only the latest '*' takes one
  // more character; earlier stars never need to give back what they took.
  // So a match costs at most name length x mask length steps, however many
  // stars the mask holds.
  size_t n = 0, m = 0;
  // starMask is the mask position after the latest star and starName the first name character that
  // star does not cover.
  size_t starMask = std::string::npos, starName = 0;
  while (n < name.size()) {
    // The star is tested before the literal comparison, so a '*' occurring in the name cannot use
    // it up as an ordinary character.
    if (m < mask.size() && mask[m] == '*') {
      starMask = ++m;
      starName = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || AnsiUpperChar(mask[m]) == AnsiUpperChar(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::string::npos) {
      // Lets the star take one more character and retries the rest of the mask. For "ab.dat" and
      // "*.dat" this happens for 'a' and 'b', after which ".dat" matches directly.
      m = starMask;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // Mask characters left over other than stars mean the name is too short: "emp" does not match
  // "emp?".
  return m == mask.size();
}

TOpenFileRegistry::TOpenFileRegistry() = default;
// Holders may still share ownership of files, so those are detached before the registry goes away.
TOpenFileRegistry::~TOpenFileRegistry() { Clear(); }

std::shared_ptr<TBaseFile> TOpenFileRegistry::NewFile(const std::string& name,
                                                      bool inMemory) const {
  if (inMemory) return std::make_shared<TMemoryFile>(name);
  return std::make_shared<TPhysicalFile>(name);
}

// Depends on the list being sorted by CompareNameItems. On a miss, position is the first entry
// that sorts after the name: looking for "b" among "a" and "c" gives 1, where an insertion keeps
// the order.
bool TOpenFileRegistry::FindFile(const std::string& name, bool inMemory, size_t& position) const {
  const TFileList& list = List(inMemory);
  size_t lo = 0;
  size_t hi = list.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int c = CompareNameItems(list[mid]->Name(), name);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid;
    } else {
      position = mid;
      return true;
    }
  }
  position = lo;
  return false;
}

bool TOpenFileRegistry::IndexOf(const TBaseFile* file, bool inMemory, size_t& position) const {
  // By identity, never dereferencing `file`: a caller may name a base file
  // that the registry detached when the engine was deactivated.
  const TFileList& list = List(inMemory);
  // A linear scan, because the list is ordered by name and the name cannot be read without
  // dereferencing the pointer.
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() == file) {
      position = i;
      return true;
    }
  }
  return false;
}

bool TOpenFileRegistry::FileExists(const std::string& name, bool inMemory) {
  TListGuard guard(ListLock(inMemory));
  size_t position = 0;
  if (FindFile(name, inMemory, position)) return true;
  // An in-memory file has no existence outside its list, so a miss is final.
  if (inMemory) return false;
  const TResolvedFileName resolved = ResolveAndStatFileName(Trimmed(name));
  return resolved.Exists && !resolved.Folder;
}

TOpenFileRegistry::TOpenResult TOpenFileRegistry::Start(std::shared_ptr<TBaseFile> listed,
                                                        const std::string& name, bool inMemory,
                                                        size_t position, const TOptions& options,
                                                        bool create) {
  // Recorded first, because listed is moved from on the next line.
  const bool made = !listed;
  std::shared_ptr<TBaseFile> file = made ? NewFile(name, inMemory) : std::move(listed);
  // The options are set before the create or open call, so they are in place while it runs. A
  // listed file keeps the new values even if that call fails.
  file->Exclusive = options.Exclusive;
  file->ReadOnly = options.ReadOnly;
  file->Temporary = options.Temporary;
  file->Hidden = options.Hidden;
  file->NoReplace = options.NoReplace;
  TOpenResult result;
  result.Handle = create ? file->CreateFile() : file->OpenFile();
  if (result.Handle < 0) return result;  // a new object is freed again
  if (made) {
    // A disk file may have taken its on-disk (lower-case) name; its place in
    // the list does not change, names being compared without regard to case.
    TFileList& list = List(inMemory);
    // The position found by the caller still holds, since the list lock has not been released in
    // between.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), file);
  }
  return Opened(file, result.Handle);
}

TOpenFileRegistry::TOpenResult TOpenFileRegistry::Failed(int64_t code) {
  TOpenResult result;
  result.Handle = code;
  return result;
}

// A negative handle leaves File and Owner empty. The read-only flags come from the file, not from
// the request, so they tell the mode in effect even when an already open file is shared.
TOpenFileRegistry::TOpenResult TOpenFileRegistry::Opened(const std::shared_ptr<TBaseFile>& file,
                                                         int64_t handle) {
  TOpenResult result;
  result.Handle = handle;
  if (handle >= 0) {
    result.File = file.get();
    result.Owner = file;
    result.ReadOnly = file->ReadOnly;
    result.ReadOnlyForced = file->ReadOnlyForced;
  }
  return result;
}

TOpenFileRegistry::TOpenResult TOpenFileRegistry::CreateFile(const std::string& rawName,
                                                             bool inMemory, bool temporary,
                                                             bool hidden, bool noReplace) {
  std::string name = Trimmed(rawName);
  TListGuard guard(ListLock(inMemory));
  size_t position = 0;
  std::shared_ptr<TBaseFile> listed =
      FindFile(name, inMemory, position) ? List(inMemory)[position] : nullptr;
  // A listed in-memory file exists; a listed disk file is open somewhere.
  if (listed && noReplace) {
    // The code returned is the same as for a file with open handles; the saved EEXIST is what
    // tells the two apart.
    SaveOSError(EEXIST);
    return Failed(kInUse);
  }
  // A listed file without handles, such as an in-memory one between opens, is created anew in the
  // same object, and its old pages are dropped.
  if (listed && listed->HandleCount() > 0) return Failed(kInUse);
  // A created file is opened exclusively and writable, so other opens are refused until it is
  // closed.
  return Start(std::move(listed), name, inMemory, position,
               TOptions{true, false, temporary, hidden, noReplace}, true);
}

TOpenFileRegistry::TOpenResult TOpenFileRegistry::OpenFile(const std::string& rawName,
                                                           bool inMemory, bool exclusive,
                                                           bool readOnly, bool temporary,
                                                           bool hidden) {
  std::string name = Trimmed(rawName);
  TListGuard guard(ListLock(inMemory));
  size_t position = 0;
  std::shared_ptr<TBaseFile> listed =
      FindFile(name, inMemory, position) ? List(inMemory)[position] : nullptr;
  if (listed && listed->HandleCount() > 0) {
    // Exclusive use is refused from both sides: an exclusive holder blocks every newcomer, and an
    // exclusive request fails while anyone has the file open.
    if (listed->Exclusive || exclusive) return Failed(kInUse);
    // Further handles share the descriptor; a read-only request does not
    // change the mode the file is open in.
    if (inMemory) listed->ReadOnly = readOnly;
    return Opened(listed, listed->OpenFile());
  }
  // In-memory files come into being only by CreateFile.
  if (!listed && inMemory) return Failed(kNoFile);
  // Reached by a disk file not yet open, which gets a new object, or by a listed file without
  // handles, which is opened again with the new options.
  return Start(std::move(listed), name, inMemory, position,
               TOptions{exclusive, readOnly, temporary, hidden, false}, false);
}

int32_t TOpenFileRegistry::CloseFile(TBaseFile* file, bool inMemory, uint32_t handle) {
  TListGuard guard(ListLock(inMemory));
  TFileList& list = List(inMemory);
  size_t position = 0;
  // The order of the two tests matters: file is dereferenced only after it has been found in the
  // list and is therefore alive.
  if (!IndexOf(file, inMemory, position) || file->HandleCount() <= 0) return kNoFile;
  file->CloseFile(handle);
  if (file->HandleCount() > 0) return 0;
  if (file->Temporary) {
    // Must come before the erase, which may release the last share and destroy the object.
    file->Delete();
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
  } else if (!inMemory) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
  }
  return 0;
}

// The checks come before any change: the new name must not be listed and the old one must have no
// open handles. An unlisted disk file is renamed through a short-lived object that never joins the
// list.
int32_t TOpenFileRegistry::RenameFile(const std::string& rawOld, bool inMemory,
                                      const std::string& rawNew) {
  std::string oldName = Trimmed(rawOld);
  std::string newName = Trimmed(rawNew);
  TListGuard guard(ListLock(inMemory));
  TFileList& list = List(inMemory);
  size_t target = 0;
  if (FindFile(newName, inMemory, target)) return kInUse;
  size_t position = 0;
  if (FindFile(oldName, inMemory, position)) {
    if (list[position]->HandleCount() > 0) return kInUse;
    int32_t rc = list[position]->Rename(newName);
    // A failed rename leaves the entry where it was, still in order under its old name.
    if (rc != 0) return rc;
    std::shared_ptr<TBaseFile> moved = std::move(list[position]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
    // The place is searched again because the erase shifted the entries. Renaming "a" to "d" among
    // "a", "b", "c" first gave 3, but after the erase the right place is 2.
    FindFile(moved->Name(), inMemory, target);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(target), std::move(moved));
    return 0;
  }
  if (inMemory) return kNoFile;
  TPhysicalFile direct(oldName);
  return direct.Rename(newName);
}

int32_t TOpenFileRegistry::DeleteFile(const std::string& rawName, bool inMemory) {
  std::string name = Trimmed(rawName);
  TListGuard guard(ListLock(inMemory));
  TFileList& list = List(inMemory);
  size_t position = 0;
  if (FindFile(name, inMemory, position)) {
    if (list[position]->HandleCount() > 0) return kInUse;
    int32_t rc = list[position]->Delete();
    // The entry goes whether or not the deletion succeeded; the caller learns the outcome from rc.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
    return rc;
  }
  if (inMemory) return kNoFile;
  TPhysicalFile direct(name);
  return direct.Delete();
}

void TOpenFileRegistry::GetFileNames(bool inMemory, const std::string& mask,
                                     std::vector<std::string>& names, bool withExtensions) {
  names.clear();
  if (!inMemory) {
    // Disk names come from the folder itself, not from the list, which holds only files opened by
    // this process, so no list lock is needed.
    ListFilesByMask(names, mask, withExtensions);
    return;
  }
  TListGuard guard(MemoryLock_);
  for (const auto& file : MemoryFiles_) {
    // The mask is compared with the whole name, folder included, and '*' runs across '/' as well.
    if (!FileNameMatches(file->Name(), mask)) continue;
    const std::string& path = file->Name();
    // Without a '/' rfind gives npos, and npos + 1 wraps to 0, so the whole name is taken.
    names.push_back(withExtensions ? path.substr(path.rfind('/') + 1)
                                   : ExtractBareFileName(path, ""));
  }
}

// For thread number 1234567, folder "tmp" and extension ".dat" the candidates are
// "tmp/123450.dat", "tmp/123451.dat" and so on. The first free one is returned; nothing is created
// or reserved.
std::string TOpenFileRegistry::MakeTempFileName(const std::string& folder,
                                                const std::string& extension, bool inMemory) {
  std::string prefix = std::to_string(GetThreadNumber()).substr(0, 5);
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  for (uint64_t counter = 0;; ++counter) {
    std::string name = base + prefix + std::to_string(counter) + extension;
    if (!FileExists(name, inMemory)) return name;
  }
}

void TOpenFileRegistry::DetachList(bool inMemory) {
  TListGuard guard(ListLock(inMemory));
  TFileList& list = List(inMemory);
  while (!list.empty()) {
    // The local share keeps the object alive through Detach and Delete even if no one else holds
    // it.
    std::shared_ptr<TBaseFile> file = std::move(list.back());
    list.pop_back();
    file->Detach();
    // The holders' closes no longer reach the registry, so a temporary disk
    // file would otherwise stay on disk for good. In-memory ones are gone
    // with their pages.
    if (file->Temporary && !inMemory) file->Delete();
  }
}

// The two lists are emptied one after the other, so both list locks are never held together here.
void TOpenFileRegistry::Clear() {
  DetachList(false);
  DetachList(true);
}

}  // namespace tolvan
