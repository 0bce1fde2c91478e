// Replacing files of a database's folder (every table and template of a
// restore) by new files made in a work folder inside it: all or none, while
// no table of the folder is open anywhere, and safe against a crash at any
// moment (tableswapfolder.h).
#pragma once

#include <string>
#include <vector>

namespace tolvan {

class TDataDirectory;

class TDatabaseReplace {
 public:
  explicit TDatabaseReplace(TDataDirectory& database) : Database_(database) {}

  // `workFolder` is the bare name of a folder inside the database's folder,
  // `names` the bare names of the new files in it; each takes the place of
  // the live file of that name in any case. A table that comes with a data
  // file but without a BLOB file loses the live BLOB file.
  //
  // The database's hold keeps every table open of any process out (11013)
  // meanwhile; then each live file is opened exclusively. Answers the names
  // (tables without extension) of the live files that some session of this
  // process or another process has open: nothing was replaced then. Empty:
  // everything was. Raises 11013 when the hold cannot be had, the file error
  // when the swap fails: nothing changed unless Committed(), and then the
  // next table open finishes the swap.
  std::vector<std::string> Run(const std::string& workFolder,
                               const std::vector<std::string>& names);
  bool Committed() const { return Committed_; }

 private:
  // The live file named `name` in any case; `name` itself when none exists.
  std::string LiveName(const std::string& name);
  // Whether the live file can be had: the table is let go when this
  // database only keeps it listed, and an exclusive open succeeds.
  bool IsFree(const std::string& live);

  TDataDirectory& Database_;
  bool Committed_ = false;
};

}  // namespace tolvan
