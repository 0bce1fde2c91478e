// Test fixture of statement binding: a database with small tables created
// through the cursor, and statements prepared and bound on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/sql/querystatement.h"
#include "engine/tables/cursor.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {

class SqlBindTest : public TablesTest {
 protected:
  SqlBindTest() {
    Db = &OpenDatabase(*Session);
    // a (id INTEGER, a INTEGER, name VARCHAR(20), note MEMO, x FLOAT)
    MakeTable("a", {MakeField(1, "id", fldINTEGER), MakeField(2, "a", fldINTEGER),
                    MakeField(3, "name", fldSTRING, fldstVARCHAR, 20),
                    MakeField(4, "note", fldBLOB, fldstMEMO), MakeField(5, "x", fldFLOAT)});
    // b (id INTEGER, code CHAR(4))
    MakeTable("b", {MakeField(1, "id", fldINTEGER), MakeField(2, "code", fldSTRING, fldstCHAR, 4)});
  }

  void MakeTable(const std::string& name, std::vector<TFieldDescriptor> fields) {
    TTableDefinition definition;
    definition.Fields = std::move(fields);
    TDataCursor cursor(*Db);
    cursor.SetTableName(name);
    cursor.Exclusive = true;
    cursor.CreateTable(definition, {}, false);
  }

  // Prepares the text, opens its tables and binds its select list.
  std::unique_ptr<TQueryStatement> Bound(const std::string& text) {
    auto statement = std::make_unique<TQueryStatement>(*Db);
    statement->CheckOnPrepare = false;  // the steps below run one by one
    statement->Prepare(text);
    TDataQuery& q = *statement->Query;
    // IN sub-queries are bound before the query that holds them.
    for (auto& sub : q.SubQueries) {
      if (sub->QueryRole != qrInSubQuery) continue;
      sub->OpenSourceTables();
      sub->BindResultColumns();
      sub->CheckOrderBy();
    }
    q.OpenSourceTables();
    if (q.Kind == skSelect) {
      q.BindResultColumns();
      q.CheckHavingWithoutGroupBy();
      q.CheckOrderBy();
      if (q.HasWhere) q.VerifyCondition(*q.Where);
      q.BindHaving();
      if (q.HasGroupBy && !q.ImplicitGroup) q.CheckGroupBy();
      q.CheckDistinct();
    } else if (q.Kind == skInsert) {
      if (!q.SubQueries.empty() && q.SubQueries.front()->QueryRole == qrInsertSelect) {
        q.SubQueries.front()->OpenSourceTables();
        q.SubQueries.front()->BindResultColumns();
        q.AddSubSelectValues();
      }
      q.BindUpdateColumns(true);
      q.VerifyUpdateValues();
    } else if (q.Kind == skUpdate) {
      q.BindUpdateColumns(false);
      q.VerifyUpdateValues();
    }
    return statement;
  }

  // The engine text of the refusal of binding `text` (empty when bound).
  std::string BindError(const std::string& text, uint16_t* code = nullptr) {
    try {
      Bound(text);
    } catch (const ETOLVANEngineError& e) {
      if (code) *code = e.ErrorCode();
      return e.what();
    }
    return {};
  }

  static std::vector<std::string> ResultNames(const TQueryStatement& s) {
    std::vector<std::string> names;
    for (const auto& f : s.Query->ResultFields) names.push_back(f->ResultName);
    return names;
  }

  TDataDirectory* Db = nullptr;
};

}  // namespace tolvan
