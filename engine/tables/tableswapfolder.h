// Putting new files in place of many files of a database's folder at once
// (a restore: every table and template), so that a crash at any moment
// leaves all the old files or all the new ones, never a mix.
//
// The new files wait in a work folder inside the database's folder (renames
// work within one file system only). The swap, under the database's hold
// (tableswaphold.h), in order:
//   1. the folder's note is written under a temporary name, flushed and
//      renamed to its name (FolderSwapNoteName): the swap is committed;
//   2. each live file is renamed into the work folder under its backup name
//      ("<entry number>.old"), then each new file to its live name;
//   3. the backups are deleted, the work folder is removed (when empty),
//      and last the note is deleted.
// Any table open in the folder finishes a note left behind (TTableOpenGuard),
// under the hold, before it reads anything: steps 2 and 3 again. Every step
// looks at what exists first, so a step repeated after a crash does no harm.
// While no live file has moved, a refused rename abandons the swap (note
// deleted, the live files as they were, the work folder left to its maker).
//
// Folder swap note:
//
// | Offset | Width | Field                                                     |
// |--------|-------|-----------------------------------------------------------|
// | 0      | 8     | "LFSWAPN1"                                                |
// | 8      | ...   | the work folder's bare name: u16 length + its bytes       |
// | ...    | u32   | entry count, 1..MaxFolderSwapEntries                      |
// | ...    | ...   | per entry two names, each a u16 length + its bytes (at    |
// |        |       | most 255): live (bare, in the database's folder) and new  |
// |        |       | (bare, in the work folder; empty: the live file goes)     |
// | end-16 | 16    | MD5 digest of every byte before it                        |
//
// Integers are little-endian. A note that fails its checks raises 12036.
#pragma once

#include <string>
#include <vector>

#include "engine/tables/tableservices.h"

namespace tolvan {

constexpr size_t MaxFolderSwapEntries = 4096;

// The note's name: the lock file's name with the extension ".fsn".
std::string FolderSwapNoteName(const TEngineSettings& settings);

class TFolderFileSwap {
 public:
  // `workFolder` is the bare name of a folder inside `database`'s folder.
  TFolderFileSwap(TDataDirectoryBase& database, std::string workFolder);

  // `live`: a bare name in the database's folder; `work`: a bare name in the
  // work folder, or empty when the live file is only to go.
  void Add(const std::string& live, const std::string& work);
  // Runs the swap. The caller holds the database and has made sure that no
  // live file is open. A failure before the note is in place leaves every
  // file as it was; after it, the note stays and the next table open
  // finishes. Raises 11013 when the swap was abandoned (a live file could
  // not be moved before any had moved: nothing changed).
  void Run();
  // Whether the note is in place: the work files then belong to the folder
  // and must not be deleted, whatever Run raised (false after an abandoned
  // swap, whose note is gone).
  bool Committed() const { return Committed_; }

 private:
  TDataDirectoryBase& Database_;
  std::string WorkFolder_;
  std::vector<std::pair<std::string, std::string>> Entries_;  // live, work
  bool Committed_ = false;
};

// Whether a folder swap note lies in `database`'s folder (never for a
// remote database).
bool FolderSwapPending(TDataDirectoryBase& database);
// Finishes the swap its note names; the caller holds the database. Nothing
// when there is no note. Raises 12036 for a damaged note and the file error
// when a rename fails.
void FinishFolderSwap(TDataDirectoryBase& database);

}  // namespace tolvan
