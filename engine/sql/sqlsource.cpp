// Source tables of a statement: opening their database and cursor, field
// numbers, and the join links between them.
#include <unordered_set>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/tables/cursor.h"

namespace tolvan {

void TJoin::AddCondition(TExpTree condition) {
  if (condition) AddAndCondition(Condition, std::move(condition));
}

TSourceTable::TSourceTable(TDataQuery* query) : Query(query) {}

TSourceTable::~TSourceTable() {
  Cursor.reset();
  if (OwnsDatabaseReference_ && Database) {
    // The session frees the database with its last reference; nothing here
    // may throw from a destructor.
    try {
      Database->OwnerSession().CloseDataDirectory(*Database);
    } catch (...) {
    }
  }
}

void TSourceTable::Open(bool writeWanted) {
  if (Cursor) return;
  TDataDirectory* own = Query ? Query->Statement.Directory : nullptr;
  if (!own) {
    TErrorContext context;
    context.Table = TableName;
    context.Message = "No database for the statement";
    RaiseError(TOLVAN_SQLEXEC, std::move(context));
  }
  TDataDirectory* database = own;
  bool ownsReference = false;
  TDataSession& session = own->OwnerSession();
  if (session.IsRemoteClientSession()) {
    // A server serving a client: the table's database is a database name of
    // the server, which the session's handler maps to its folder; the
    // client must hold the read right on it.
    std::string name = DatabaseName.empty() ? own->Name : DatabaseName;
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    while (!name.empty() && name.back() == '/') name.pop_back();
    std::string folder;
    session.DoGetDatabaseDirectory(name, folder);
    database = &session.OpenDataDirectory(name, folder, own->KeepTablesOpen, false, true);
    ownsReference = true;
    Database = database;
    OwnsDatabaseReference_ = true;
    uint32_t rights = 0;
    session.DoGetDatabaseRights(name, rights);
    session.DoCheckRights(*database, 0);
  } else if (!DatabaseName.empty() && DatabaseName != own->Folder &&
             DatabaseName + "/" != own->Folder) {
    if (DatabaseName == "Memory") {
      std::string folder;
      session.DoGetDatabaseDirectory(DatabaseName, folder);
      database = &session.OpenDataDirectory(DatabaseName, folder, own->KeepTablesOpen);
    } else {
      database = &session.OpenDataDirectory("", DatabaseName, own->KeepTablesOpen);
    }
    ownsReference = true;
  }
  Database = database;
  OwnsDatabaseReference_ = ownsReference;
  auto cursor = std::make_unique<TDataCursor>(*database);
  cursor->SetTableName(TableName);
  cursor->ReadOnly = !writeWanted;
  cursor->Exclusive = Exclusive;
  cursor->StatementCursor = true;
  cursor->Open();
  Cursor = std::move(cursor);
}

int32_t TSourceTable::GetFieldNumber(const std::string& name) const {
  return Cursor ? Cursor->GetTableFieldNumber(name) : 0;
}

void TSourceTable::AddJoin(uint8_t type, TExpTree condition, TSourceTable* joined) {
  for (auto& join : Joins) {
    if (join->JoinedTable == joined && (join->Type == type || join->Type == jtSequence)) {
      // A sequence link takes the kind of the condition it receives.
      join->Type = type;
      join->AddCondition(std::move(condition));
      return;
    }
  }
  auto join = std::make_unique<TJoin>();
  join->SourceTable = this;
  join->Type = type;
  join->JoinedTable = joined;
  join->Condition = std::move(condition);
  Joins.push_back(std::move(join));
}

bool TSourceTable::HasJoin(uint8_t type, const TSourceTable* joined) const {
  for (const auto& join : Joins)
    if (join->Type == type && join->JoinedTable == joined) return true;
  return false;
}

bool IsSysResultField(const TFieldDescriptor& desc) {
  return desc.Name.size() >= 5 && AnsiSameText(desc.Name.substr(0, 5), "Sys__");
}

void TSourceTable::SetJoinLevels() {
  // Walked with a list rather than recursion: a long chain of joins must not
  // exhaust the stack, and a cycle of links must not loop.
  std::vector<TSourceTable*> pending{this};
  std::unordered_set<const TSourceTable*> seen{this};
  while (!pending.empty()) {
    TSourceTable* table = pending.back();
    pending.pop_back();
    for (const auto& join : table->Joins) {
      TSourceTable* joined = join->JoinedTable;
      if (join->Type == jtSequence || !joined || !seen.insert(joined).second) continue;
      joined->JoinLevel = static_cast<uint16_t>(table->JoinLevel + 1);
      pending.push_back(joined);
    }
  }
}

}  // namespace tolvan
