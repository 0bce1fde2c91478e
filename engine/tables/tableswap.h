// Putting rewritten table files in place of the live ones so that a crash at
// any moment leaves either the old table or the new one, never a mix and
// never neither. Optimize, alter table and the upgrade of old tables build
// their new files aside, then hand them to TTableFileSwap.
//
// The swap, in order:
//   1. every work file lying outside the table's folder is copied into it
//      under a temporary name and flushed (renames work within one file
//      system only); stale backups of the table are deleted;
//   2. under the table's write lock in the database's lock file, the swap
//      note is written under a temporary name, flushed and renamed to the
//      table's note name: from here on the swap is committed;
//   3. each live file is renamed to its backup name, then each work file to
//      the live name;
//   4. the note is deleted; with delete-backups the backups are deleted last.
// FinishTableSwap, run whenever a table is opened, repeats steps 3 and 4 from
// a note that a crash left behind, under the same lock, so that two processes
// never swap at once. Every step looks at what exists first, so a step
// repeated after a crash does no harm.
//
// A swap is abandoned (its work files and note deleted, the live files left
// as they are) while no live file has moved yet, when another process holds
// the live files open (their renames are refused) or changed the table after
// the work files were made from it (the data file's change counter differs
// from the one the note keeps): a finished swap would lose those changes.
//
// Swap note (folder + table name + TableSwapNoteExtension):
//
// | Offset | Width | Field                                                     |
// |--------|-------|-----------------------------------------------------------|
// | 0      | 8     | "LTSWAPN1"                                                |
// | 8      | u8    | flags: bit 0 delete the backups when done; bit 1 the      |
// |        |       | change counter below is to be checked                     |
// | 9      | u8    | entry count, 1..MaxSwapEntries                            |
// | 10     | u32   | change counter of the first entry's live file (the data   |
// |        |       | file) when the work files were made                       |
// | 14     | ...   | per entry three names, each a u16 length + its bytes      |
// |        |       | (at most 255): live, work (empty: the new table has no    |
// |        |       | such file), backup. Bare file names within the folder.    |
// | end-16 | 16    | MD5 digest of every byte before it                        |
//
// Integers are little-endian. A note that fails its checks raises 12036.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tables/tableservices.h"

namespace tolvan {

constexpr char TableSwapNoteExtension[] = ".tsn";
constexpr size_t MaxSwapEntries = 8;

// One file of the table: its live name, the finished work file that takes
// its place (empty when the new table has none, so the live file only goes
// to the backup) and the backup name the live file goes to.
struct TSwapEntry {
  std::string Live;
  std::string Work;
  std::string Backup;
};

class TTableFileSwap {
 public:
  // `table` names the table (without extension) in `database`'s folder.
  TTableFileSwap(TDataDirectoryBase& database, const std::string& table);

  // Live and backup names are bare names in the table's folder; the work
  // file is a full path, anywhere.
  void Add(const std::string& live, const std::string& workPath, const std::string& backup);
  // The table's data, index and BLOB files with their backup extensions;
  // `workTable` names the work table's files (without extension) in
  // `workDatabase`'s folder. Work files that do not exist are left out.
  void AddTableFiles(TDataDirectoryBase& workDatabase, const std::string& workTable);
  // The change counter (the first 4 bytes of its header) the first entry's
  // live file had when the work files were made from it; unset: unchecked.
  void SetExpectedChangeCount(uint32_t count) {
    ExpectedCount_ = count;
    Guarded_ = true;
  }
  // Runs the swap. A failure before the note is in place leaves the live
  // files as they were (work copies made in step 1 are deleted again); a
  // failure after it leaves the note, so that the next open finishes. An
  // abandoned swap raises 11013 (the table in use or changed meanwhile).
  void Run(bool deleteBackups);
  // Whether the note was put in place: from then on the work files belong to
  // the table and must not be deleted, whatever Run raised.
  bool Committed() const { return Committed_; }

 private:
  TDataDirectoryBase& Database_;
  std::string Table_;
  std::vector<TSwapEntry> Entries_;
  bool Committed_ = false;
  bool Guarded_ = false;
  uint32_t ExpectedCount_ = 0;
};

// Finishes a swap that a note of `table` in `database` names; nothing when
// there is no note (also for remote databases). Raises 12036 for a damaged
// note and the file error when a rename fails.
void FinishTableSwap(TDataDirectoryBase& database, const std::string& table);

}  // namespace tolvan
