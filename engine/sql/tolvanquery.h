// TTOLVANQuery: SQL text run against a database component, a SELECT result
// presented as a dataset. The text may hold several statements separated by
// ";"; each runs through a statement handle of its own, with the ":name"
// marks of the text bound from Params by position. An error handler may
// continue, retry or abort a script; a script's own transaction is rolled
// back when one of its statements fails and the error goes to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/datasource.h"
#include "engine/datasets/stringlist.h"
#include "engine/datasets/tolvandbdataset.h"
#include "engine/datasets/tolvanparams.h"

namespace tolvan {

class TQueryStatement;
class TTOLVANQuery;

namespace qrymsg {
inline constexpr std::string_view NoSQLStatement = "No SQL statement available";
inline constexpr std::string_view CircularLink = "Circular data links are not allowed";
}  // namespace qrymsg

enum TAbortAction : uint8_t { aaContinue = 0, aaRetry = 1, aaAbort = 2 };

// The link to the master dataset whose fields give unbound parameters their
// values: the query is opened again when the master moves, opens or closes.
class TTOLVANQueryDataLink : public TDetailDataLink {
 public:
  explicit TTOLVANQueryDataLink(TTOLVANQuery& query) : Query_(query) {}
  TDataSet* DetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override;

 private:
  TTOLVANQuery& Query_;
};

class TTOLVANQuery : public TTOLVANDBDataSet {
 public:
  explicit TTOLVANQuery(TComponent* owner = nullptr);
  ~TTOLVANQuery() override;

  std::string EngineVersion() const { return std::string(TOLVAN_ENGINE_VERSION); }

  // ---- The text and its parameters ----
  TStrings& SQL() { return SQL_; }
  const TStrings& SQL() const { return SQL_; }
  // Replaces the lines when the text differs (closing and unpreparing).
  void SetSQL(const TStrings& value);
  void SetSQLText(std::string_view text);
  TTOLVANParams& Params() { return *Params_; }
  // Takes the values of same-named parameters only.
  void SetParams(const TTOLVANParams& value) { Params_->AssignValues(value); }
  TTOLVANParam* ParamByName(std::string_view name) const { return Params_->ParamByName(name); }
  bool ParamCheck() const { return ParamCheck_; }
  void SetParamCheck(bool value) { ParamCheck_ = value; }
  // The current statement with its marks replaced by "?".
  const std::string& StatementText() const { return StatementText_; }

  // ---- Options ----
  bool RequestLive() const { return RequestLive_; }
  void SetRequestLive(bool value) { RequestLive_ = value; }
  int32_t MaxRowCount() const { return MaxRowCount_; }
  void SetMaxRowCount(int32_t value);
  bool ReadOnly() const { return ReadOnly_; }
  // The dataset must be closed.
  void SetReadOnly(bool value);
  bool PlanWanted = false;
  const TStrings& Plan() const { return Plan_; }

  // ---- Master ----
  TDataSource* DataSource() const override { return Link_->DataSource(); }
  // "Circular data links are not allowed" for a source that depends on us.
  void SetDataSource(TDataSource* value);
  void RefreshParams();
  void SetParamsFromCursor();
  void GetDetailLinkFields(std::vector<TField*>& masterFields,
                           std::vector<TField*>& detailFields) override;

  // ---- Running ----
  bool Prepared() const { return Prepared_; }
  void Prepare();
  void UnPrepare();
  void ExecSQL();
  // Copies the open result into a table; nothing while not open on it.
  void SaveToTable(const std::string& databaseName, const std::string& tableName);
  int32_t RowsAffected() const { return RowsAffected_; }
  double ExecutionTime() const { return ExecutionTime_; }
  // The handle of the current statement while prepared.
  TQueryStatement* StatementHandle() const { return Statement_.get(); }

  // ---- Transfer through the open result ("Cannot perform this operation
  // on a closed dataset" while closed) ----
  void ImportTable(const std::string& fileName, char delimiter, bool firstLineNames,
                   const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                   const std::string& timeFormat, char decimalSeparator);
  void ExportTable(const std::string& fileName, char delimiter, bool firstLineNames,
                   const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                   const std::string& timeFormat, char decimalSeparator);
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);

  // ---- Events (the query as sender) ----
  using TQueryNotifyEvent = std::function<void(TTOLVANQuery& sender)>;
  using TAbortProgressEvent =
      std::function<void(TTOLVANQuery& sender, uint16_t percentDone, bool& abort)>;
  using TAbortErrorEvent =
      std::function<void(TTOLVANQuery& sender, const std::exception& error, TAbortAction& action)>;
  TAbortProgressEvent OnQueryProgress;
  TProgressEvent OnSaveProgress;
  TQueryNotifyEvent OnGetParams, BeforeExecute, AfterExecute;
  TAbortErrorEvent OnQueryError;

  bool SetDatabaseUse(int kind, bool on) override;

 protected:
  void OpenCursor(bool infoQuery) override;
  // The result cursor belongs to the statement handle.
  void DestroyCursor() override {}
  bool GetCanModify() override { return TTOLVANDBDataSet::GetCanModify() && !ReadOnly_; }
  void ReleaseStatements() override;

 private:
  friend class TTOLVANQueryDataLink;
  struct TParseState {
    int Position = 1, Line = 1, Column = 1, StatementLine = 1, StatementColumn = 1;
  };

  void QueryChanged();
  // Closes, frees the statement handle and gives the prepared use back.
  void CloseAndUnprepare();
  // The lines, each ended by CR LF.
  std::string WholeText() const;
  // The size of WholeText without building it.
  size_t WholeTextLength() const;
  void ScanStatement(bool createParams);
  // Scans on past empty statements (";;") while text is left.
  void SkipEmptyStatements(int length);
  void SetPrepared(bool value);
  // Runs the statements from the current one; the last one's result cursor.
  TDataCursor* RunText();
  void InstallHandlers(bool& progress, bool& dataLost, bool& log);
  void ExecuteStatement(TDataCursor*& cursor, bool progress, bool dataLost, bool log);
  // Rolls back the database's transaction when the script started it.
  void RollbackScriptTransaction(bool scriptTransaction);

  TStrings SQL_;
  TStrings Plan_;
  std::unique_ptr<TTOLVANParams> Params_;
  std::unique_ptr<TTOLVANQueryDataLink> Link_;
  std::unique_ptr<TQueryStatement> Statement_;
  // The engine form of Params, kept from run to run for its storage.
  TEngineParams Form_;
  std::string StatementText_;
  TParseState Parse_;
  TParseState Saved_;
  bool ParamCheck_ = true;
  bool RequestLive_ = false;
  int32_t MaxRowCount_ = -1;
  bool ReadOnly_ = false;
  bool Prepared_ = false;
  // A script of several statements ran: the handle left prepared is its
  // last statement's, which the next run must not take for the first.
  bool HandleOfLaterStatement_ = false;
  bool Executed_ = false;
  TDataCursor* ExecutedCursor_ = nullptr;
  int32_t RowsAffected_ = 0;
  double ExecutionTime_ = 0;
};

// Lets TTOLVANDatabase::Execute run its texts through query components.
// Using TTOLVANQuery registers it too.
void RegisterQueryComponent();

}  // namespace tolvan
