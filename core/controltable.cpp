/*
 * Reads and writes the control string as a parameterised query on conames, without looking into
 * the text. StoreControlString first calls LoadControlString for the row count, which decides
 * between insert, update and refusal.
 */
#include "core/controltable.h"

#include <stdexcept>

#include "core/statements.h"
#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

namespace {

std::unique_ptr<tolvan::TTOLVANQuery> QueryOn(const std::string& databaseName,
                                              const std::string& sql) {
  auto query = std::make_unique<tolvan::TTOLVANQuery>();
  query->SetSessionName("Default");
  query->SetDatabaseName(databaseName);
  query->SetSQLText(sql);
  return query;
}

}  // namespace

TStoredControlString LoadControlString(const std::string& databaseName) {
  TStoredControlString stored;
  auto query = QueryOn(databaseName, kSqlControlString);
  query->Open();
  // The loop runs through all rows because their number matters; `text` holds the last one read
  // until the test below clears it for any count but one.
  for (query->First(); !query->Eof(); query->Next()) {
    ++stored.rowCount;
    stored.text = query->FieldByName("ctrl")->AsString();
  }
  query->Close();
  if (stored.rowCount != 1) stored.text.clear();
  return stored;
}

void StoreControlString(const std::string& databaseName, const std::string& text) {
  const int rows = LoadControlString(databaseName).rowCount;
  if (rows > 1) {
    throw std::runtime_error("The company table conames holds " + std::to_string(rows) +
                             " rows; it must hold one. Nothing was written.");
  }
  // Both statements must name their parameter cCtrl, as the same line fills it for either.
  auto query = QueryOn(databaseName, rows == 0 ? kSqlInsertControlString : kSqlUpdateControlString);
  query->ParamByName("cCtrl")->SetAsString(text);
  query->ExecSQL();
}

}  // namespace lumen
