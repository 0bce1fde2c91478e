// The checks behind each folder's statement test, on the company folder that
// CoreDataTest builds: every statement of a list prepared (parsed and checked
// against the tables, not run) on its database, or one statement run with a
// sample value for each parameter. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "core/coredata_fixture.h"
#include "core/statementtext.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

// The statements of a script, split at each ";" outside quotes: preparing
// a script checks its first statement only.
inline std::vector<std::string> ScriptStatements(const std::string& script) {
  std::vector<std::string> parts(1);
  char quote = 0;
  for (char c : script) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  return parts;
}

inline void ExpectEveryStatementPrepares(const std::vector<TStatementText>& statements) {
  for (const TStatementText& statement : statements) {
    for (const std::string& sql : ScriptStatements(statement.sql)) {
      tolvan::TTOLVANQuery query;
      query.SetSessionName("Default");
      query.SetDatabaseName(statement.database);
      query.SetSQLText(sql);
      try {
        query.Prepare();
        query.UnPrepare();
      } catch (const std::exception& error) {
        ADD_FAILURE() << statement.sql << "\n  " << error.what();
      }
    }
  }
}

// Runs `sql` on `database`; each parameter gets a sample value of the type
// its name's first letter gives (cText, nNumber, lFlag, dDate).
inline void ExpectStatementRuns(const std::string& sql, const std::string& database = "MyData") {
  SCOPED_TRACE(sql);
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName(database);
  query.SetSQLText(sql);
  for (int i = 0; i < query.Params().Count(); ++i) {
    tolvan::TTOLVANParam& param = *query.Params().Items(i);
    switch (param.Name().front()) {
      case 'c': param.SetAsString("Q9"); break;
      case 'n': param.SetAsInteger(1); break;
      case 'l': param.SetAsBoolean(false); break;
      case 'd': param.SetAsDate(45292); break;  // 01/01/2024
      default: ADD_FAILURE() << "no sample for parameter " << param.Name();
    }
  }
  try {
    query.ExecSQL();
    query.Close();
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
  }
}

}  // namespace lumen
