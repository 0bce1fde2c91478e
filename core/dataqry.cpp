/*
 * Gives each query component its name, session and stored definition, and pairs it with a data
 * source kept in a map by name. FindStoredQuery supplies the SQL, database, live flag and
 * parameter types. qryEpfsch and qryPcbtbl also add a calculated Salrange at each open, filled by
 * handlers that use the range texts of the table module. dtaQry is set at the end of the
 * constructor and cleared by the destructor.
 */
#include "core/dataqry.h"

#include <cctype>

#include "core/datamodu.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvanparams.h"
#include "schema/queries.h"

namespace lumen {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values other than EOF, so the character has to pass as
  // unsigned.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

void SetUp(tolvan::TTOLVANQuery& query, std::string_view name) {
  query.SetName(name);
  query.SetSessionName("Default");
  const StoredQuery* stored = FindStoredQuery(name);
  // A name without a stored query keeps just its name and session; database and SQL are left for
  // the caller to set.
  if (stored == nullptr) return;
  query.SetDatabaseName(std::string(stored->database));
  query.SetRequestLive(stored->live);
  query.SetSQLText(stored->sql);
  // The types go on after the SQL text, since they belong to the parameters that text names.
  for (const QueryParamDef& param : stored->params) {
    query.ParamByName(param.name)->SetDataType(param.type);
  }
}

}  // namespace

TdtaQry* dtaQry = nullptr;

void TdtaQry::qryEpfschCalcFields(tolvan::TDataSet& query) {
  query.FieldByName("Salrange")
      ->SetAsString(AmountRangeText(query.FieldByName("fromamt")->AsFloat(),
                                    query.FieldByName("toamt")->AsFloat()));
}

void TdtaQry::qryPcbtblCalcFields(tolvan::TDataSet& query) {
  query.FieldByName("Salrange")
      ->SetAsString(WholeRangeText(query.FieldByName("salfrom")->AsFloat(),
                                   query.FieldByName("salto")->AsFloat()));
}

TdtaQry::TdtaQry() {
// Only the subject is lowered: qryEpfsch is paired with "dtsQryepfsch", the spelling to pass to
// FindDataSource.
#define LUMEN_DTAQRY_SETUP(subject)                                                   \
  SetUp(qry##subject, "qry" #subject);                                                \
  DataSources_["dtsQry" + Lower(#subject)] = std::make_unique<tolvan::TDataSource>(); \
  DataSources_["dtsQry" + Lower(#subject)]->SetDataSet(&qry##subject);
  LUMEN_DTAQRY_QUERIES(LUMEN_DTAQRY_SETUP)
#undef LUMEN_DTAQRY_SETUP
  DeclareFieldsAtOpen(qryEpfsch,
                      [](tolvan::TDataSet& q) { AddCalculatedField(q, "Salrange", 22); });
  DeclareFieldsAtOpen(qryPcbtbl,
                      [](tolvan::TDataSet& q) { AddCalculatedField(q, "Salrange", 13); });
  qryEpfsch.OnCalcFields = &TdtaQry::qryEpfschCalcFields;
  qryPcbtbl.OnCalcFields = &TdtaQry::qryPcbtblCalcFields;
  dtaQry = this;
}

TdtaQry::~TdtaQry() {
  if (dtaQry == this) dtaQry = nullptr;
  // The sources are detached first, so none still points at a query while it closes.
  for (auto& [name, source] : DataSources_) source->SetDataSet(nullptr);
#define LUMEN_DTAQRY_CLOSE(subject) qry##subject.Close();
  LUMEN_DTAQRY_QUERIES(LUMEN_DTAQRY_CLOSE)
#undef LUMEN_DTAQRY_CLOSE
}

std::vector<std::pair<std::string, tolvan::TTOLVANQuery*>> TdtaQry::AllQueries() {
  return {
#define LUMEN_DTAQRY_ENTRY(subject) {"qry" #subject, &qry##subject},
      LUMEN_DTAQRY_QUERIES(LUMEN_DTAQRY_ENTRY)
#undef LUMEN_DTAQRY_ENTRY
  };
}

tolvan::TTOLVANQuery* TdtaQry::FindQuery(std::string_view componentName) {
#define LUMEN_DTAQRY_FIND(subject) \
  if (componentName == "qry" #subject) return &qry##subject;
  LUMEN_DTAQRY_QUERIES(LUMEN_DTAQRY_FIND)
#undef LUMEN_DTAQRY_FIND
  return nullptr;
}

// The map keeps ownership, so the pointer is good only as long as the module lives.
tolvan::TDataSource* TdtaQry::FindDataSource(std::string_view name) {
  const auto found = DataSources_.find(name);
  return found == DataSources_.end() ? nullptr : found->second.get();
}

}  // namespace lumen
