// The shared work queries and the short-lived queries through which forms
// run ad-hoc SQL, the reference checks before a row is deleted, one-field
// lookups by key and small table utilities.
#pragma once

#include <cstdint>
#include <string>

#include "engine/datasets/variant.h"

namespace tolvan {
class TTOLVANQuery;
class TTOLVANTable;
}  // namespace tolvan

namespace lumen {

// The two shared work queries, made on first use in session "Default" and
// kept to the end of the run (FreeWorkQueries). A SELECT leaves its result
// open in them until the caller closes it or the next statement replaces it.
tolvan::TTOLVANQuery& gWorkQuery();
tolvan::TTOLVANQuery& gWorkQuery2();
void FreeWorkQueries();

// Runs `sql` (one statement, or several separated by ";") on the work query
// on `databaseName` (closed and switched when it names another database) and
// answers the rows the statements affected. Errors pass to the caller.
int32_t OpenWorkQuery(const std::string& sql, const std::string& databaseName);
int32_t OpenWorkQuery2(const std::string& sql, const std::string& databaseName);

// Opens `sql` on a query of its own and answers the named field of the
// first row: QueryInt 0 and QueryString "" when there is no row or the
// value is NULL. Errors pass to the caller.
int32_t QueryInt(const std::string& sql, const std::string& fieldName,
                 const std::string& sessionName, const std::string& databaseName);
std::string QueryString(const std::string& sql, const std::string& fieldName,
                        const std::string& sessionName, const std::string& databaseName);

// Runs `sql` through OpenWorkQuery on "MyData" and answers the field as an
// integer, but only when " " + fieldName + " " occurs in sql; otherwise 0
// and nothing runs. The database argument is not used.
int32_t QueryIntChecked(const std::string& sql, const std::string& fieldName,
                        const std::string& databaseName);

// Runs `sql` on a query of its own under the hourglass.
void ExecSqlOnce(const std::string& sql, const std::string& sessionName,
                 const std::string& databaseName);

// Post, then write the table's buffers through.
void PostAndFlush(tolvan::TTOLVANTable& table);

// Edit unless already editing or inserting, Post, then write the buffers
// through unless the data database (dtaTemp.dbaData) is in a transaction,
// whose commit writes them.
void PostQueryAndFlush(tolvan::TTOLVANQuery& query);

// Whether another table refers to row `recordNumber` of `tableName`
// ("branch", "empdata", "clmtype", "inctype", "race", "religion",
// "taxallow"; any other name: false).
bool IsRecordInUse(int32_t recordNumber, const std::string& tableName);

// The field of the row that FindKey finds for `key` on `indexName`: "" or 0
// when none. The table's index, its position (when restorePosition) and
// its closed state are put back, also when an error passes.
std::string LookupTableText(const tolvan::TVariant& key, tolvan::TTOLVANTable& table,
                            const std::string& indexName, const std::string& fieldName,
                            bool restorePosition);
double LookupTableFloat(const tolvan::TVariant& key, tolvan::TTOLVANTable& table,
                        const std::string& indexName, const std::string& fieldName,
                        bool restorePosition);

// Deletes base + ".tmp", ".dat", ".idx" and ".blb" in the current folder,
// base being the file-name part of tableName up to its first "."; missing
// files are no error.
void DeleteTableFiles(const std::string& tableName);

}  // namespace lumen
