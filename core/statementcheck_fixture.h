// The check behind each folder's statement test: every statement of a list
// prepared (parsed and checked against the tables, not run) on its database
// of the company folder that CoreDataTest builds. Included by tests only.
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

}  // namespace lumen
