// The workstation's ten work tables: table names reserved once per
// workstation address in tfilelst (data database) and reused by its later
// runs, loaded into gTempTables at start and their tables removed at the
// end of the run.
//
// A run claims its address for as long as it runs (a semaphore of tfilelst
// that the address text picks, held through the run's own tfilelst
// component). A second run at the same address (another user of the host, a
// client behind the same NAT) finds it claimed and takes the first free of
// address + "#2" .. "#9" as its key, so no two runs share work tables.
// New names are reserved under semaphore 1 of tfilelst: a name is new when
// no row of any workstation holds it and no table files of it exist.
// Only names of the form "nc" + 1 to 4 hex digits + ".dat" (any case) are
// ever used, deleted or dropped: a row holding anything else (a company
// table's name) is passed over.
#pragma once

#include <string>

namespace lumen {

// The workstation's IPv4 address in dotted form, the key of its rows: the
// environment's WorkstationAddress (see FirstUpIPv4Address).
std::string GetLocalIpAddress();

// Whether `name` is "nc" + 1 to 4 hex digits + ".dat", letters in any case.
bool IsWorkTableName(const std::string& name);

// mode "start": claims a key for `address`, tops its rows up to ten names
// and puts the first ten into gTempTables. mode "end": removes the tables of
// those names (drops them in a remote session, deletes their files in the
// current folder otherwise) and gives the claim back; the rows stay. False
// for an empty address or another mode; errors of the queries pass to the
// caller. The one-argument form takes GetLocalIpAddress.
bool TempTablePool(const std::string& mode, const std::string& address);
bool TempTablePool(const std::string& mode);

// The database of the workstation's work tables as reports save query
// results into them: the data folder, or in a remote session the server's
// data database by its name on the server, where the work-table names are
// reserved (a folder of this machine is no database of the server).
std::string WorkTableDatabase();

// The key the running pool holds ("10.0.0.7", "10.0.0.7#2"), "" before start.
std::string TempTablePoolKey();

// Lets go of the running pool's claim for as long as it lives (the claim
// keeps tfilelst open, and a restore swaps every table file of the folder
// only when none is open), then claims again for the same address and
// reloads gTempTables; nothing when no pool runs. A claim that cannot be
// taken back leaves the run without one, as before its start.
class TWorkTableClaimPause {
 public:
  TWorkTableClaimPause();
  ~TWorkTableClaimPause();
  TWorkTableClaimPause(const TWorkTableClaimPause&) = delete;
  TWorkTableClaimPause& operator=(const TWorkTableClaimPause&) = delete;

 private:
  std::string address_;  // "" when no claim was let go
};

}  // namespace lumen
