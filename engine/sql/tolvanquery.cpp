/*
 * Runs SQL text, a single statement or a script, and presents a resulting cursor as a data set. A
 * change of the text closes the query and scans the first statement; Parse_ remembers where the
 * next one begins. RunText then prepares and executes statement after statement and returns the
 * last cursor. Opening calls RunText directly, while ExecSQL calls it first and hands the cursor
 * to Open, so nothing runs twice. The statement handle lives only while the query holds some use
 * of its database. With a master data set linked, an open query is run again when the master's
 * record changes.
 */
#include "engine/sql/tolvanquery.h"

#include <optional>

#include "engine/datasets/dberrors.h"
#include "engine/sql/querystatement.h"
#include "engine/tables/cursor.h"

namespace tolvan {

namespace {

// Longest database and table names a result is saved under.
constexpr size_t MaxSaveNameLength = 255;

// The executor that the database component calls. A data set passed in must be a query and keeps
// its new text and any open result afterwards; without one, a temporary query does the work and
// goes on return.
int RunThroughQuery(TTOLVANDatabase& database, const std::string& sql, const TTOLVANParams* params,
                    TTOLVANDBDataSet* given) {
  std::unique_ptr<TTOLVANQuery> owned;
  auto* query = dynamic_cast<TTOLVANQuery*>(given);
  if (given != nullptr && query == nullptr) DatabaseError(dbmsg::InvalidTypecast, given);
  if (query == nullptr) {
    owned = std::make_unique<TTOLVANQuery>();
    query = owned.get();
  }
  query->Close();
  query->SetSessionName(database.SessionName());
  query->SetDatabaseName(database.DatabaseName());
  query->SetSQLText(sql);
  // Setting the text scans it and rebuilds the parameters, so the values can only be given
  // afterwards.
  if (params != nullptr) query->SetParams(*params);
  query->ExecSQL();
  return query->RowsAffected();
}

// A Params copy for the statement scanner: same-named values are kept.
void ReplaceParams(TTOLVANParams& params, const TTOLVANParams& scanned) {
  // The new list follows the scanned statement and takes over old values by name: with a=1 and b=2
  // before, a statement naming b and c leaves b=2 and c without a value.
  TTOLVANParams fresh;
  for (int i = 0; i < scanned.Count(); ++i) fresh.AddParam()->SetName(scanned.Items(i)->Name());
  fresh.AssignValues(params);
  // The old values must be in the fresh list before this. Refilling the same collection keeps
  // references to it valid.
  params.Clear();
  for (int i = 0; i < fresh.Count(); ++i)
    params.AddParam()->Assign(static_cast<const TCollectionItem&>(*fresh.Items(i)));
}

}  // namespace

// Each query constructor calls this; a repeated call sets the same function again.
void RegisterQueryComponent() { TTOLVANDatabase::SetQueryExecutor(RunThroughQuery); }

// ---- Data link ----

TDataSet* TTOLVANQueryDataLink::DetailDataSet() const { return &Query_; }

void TTOLVANQueryDataLink::ActiveChanged() {
  if (Query_.Active()) Query_.RefreshParams();
}

// A null field means that the record as a whole changed. A change to a single field does not run
// the query again.
void TTOLVANQueryDataLink::RecordChanged(TField* field) {
  if (field == nullptr && Query_.Active()) Query_.RefreshParams();
}

void TTOLVANQueryDataLink::CheckBrowseMode() {
  if (Query_.Active()) Query_.CheckBrowseMode();
}

// ---- Construction ----

TTOLVANQuery::TTOLVANQuery(TComponent* owner)
    : TTOLVANDBDataSet(owner),
      Params_(std::make_unique<TTOLVANParams>(this)),
      Link_(std::make_unique<TTOLVANQueryDataLink>(*this)) {
  RegisterQueryComponent();
  // Direct edits of the string list come through here too, so the scanned statement follows the
  // text however it is changed.
  SQL_.OnChange = [this](TStrings&) { QueryChanged(); };
}

TTOLVANQuery::~TTOLVANQuery() {
  // An exception must not leave a destructor, so a failed close is handed to the application's
  // handler and the rest of the teardown still runs.
  try {
    Close();
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  }
  Statement_.reset();
  Prepared_ = false;
  Link_->SetDataSource(nullptr);
}

// ---- Text and parse state ----

void TTOLVANQuery::SetSQL(const TStrings& value) {
  // The same text again keeps the open cursor and the prepared handle.
  if (value.Text() == SQL_.Text()) return;
  CloseAndUnprepare();
  // The update bracket turns the line changes of the assignment into one change notice, and so
  // into one scan.
  SQL_.BeginUpdate();
  SQL_.Assign(value);
  SQL_.EndUpdate();
}

void TTOLVANQuery::SetSQLText(std::string_view text) {
  TStrings lines;
  lines.SetText(text);
  SetSQL(lines);
}

void TTOLVANQuery::QueryChanged() {
  Parse_ = TParseState();
  // While the component is loading, the scan leaves Params_ as it is and nothing is closed.
  if (IsLoading()) {
    ScanStatement(false);
    return;
  }
  CloseAndUnprepare();
  ScanStatement(ParamCheck_);
  DataEvent(dePropertyChange, 0);
}

void TTOLVANQuery::CloseAndUnprepare() {
  // The open cursor may be the statement's own result, so the data set lets go of it before the
  // handle is dropped.
  Close();
  Statement_.reset();
  Prepared_ = false;
  SetDatabaseUse(duPrepared, false);
}

std::string TTOLVANQuery::WholeText() const {
  std::string text;
  for (int i = 0; i < SQL_.Count(); ++i) {
    text += SQL_[i];
    text += "\r\n";
  }
  return text;
}

// Has to agree with WholeText, because scan positions in that text are compared with this length.
// Each line counts two more for its CR LF: "select 1" and "from t" give 10 + 8 = 18.
size_t TTOLVANQuery::WholeTextLength() const {
  size_t length = 0;
  for (int i = 0; i < SQL_.Count(); ++i) length += SQL_[i].size() + 2;
  return length;
}

void TTOLVANQuery::ScanStatement(bool createParams) {
  // The state before the scan is kept so that a retry after an error can scan the same statement
  // once more.
  Saved_ = Parse_;
  const std::string text = WholeText();
  TTOLVANParams scanned;
  scanned.ParseStatement(text, Parse_.Position, Parse_.Line, Parse_.Column, Parse_.StatementLine,
                         Parse_.StatementColumn, createParams, StatementText_);
  if (createParams) ReplaceParams(*Params_, scanned);
}

namespace {

bool IsBlankText(const std::string& text) {
  // Control characters count as blank too. Without the cast, bytes above 127 would be negative
  // where char is signed and would pass for blanks.
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace

void TTOLVANQuery::SkipEmptyStatements(int length) {
  while (IsBlankText(StatementText_) && Parse_.Position < length) {
    const int before = Parse_.Position;
    ScanStatement(ParamCheck_);
    // A scan that does not move forward would otherwise repeat for ever.
    if (Parse_.Position <= before) break;
  }
}

// ---- Options ----

void TTOLVANQuery::SetMaxRowCount(int32_t value) {
  if (value == MaxRowCount_) return;
  MaxRowCount_ = value;
  // A handle already prepared takes the new limit at once; otherwise SetPrepared passes it on when
  // the handle is made.
  if (Prepared_ && Statement_) Statement_->SetMaxRowCount(value);
}

void TTOLVANQuery::SetReadOnly(bool value) {
  if (value == ReadOnly_) return;
  CheckInactive();
  ReadOnly_ = value;
}

// ---- Master ----

void TTOLVANQuery::SetDataSource(TDataSource* value) {
  // A query that depended on itself through its master would set off its own refresh.
  if (value != nullptr && IsLinkedTo(value)) DatabaseError(qrymsg::CircularLink, this);
  Link_->SetDataSource(value);
}

void TTOLVANQuery::RefreshParams() {
  // Controls stay disabled across the close and reopen, and both ways out enable them again, since
  // the calls must balance.
  DisableControls();
  try {
    TDataSource* source = Link_->DataSource();
    TDataSet* master = source != nullptr ? source->DataSet() : nullptr;
    // In dsSetKey the master's buffer holds search values, not a record to take parameters from.
    // Reopening is enough otherwise, as the run itself reads the master's values.
    if (master != nullptr && master->Active() && master->State() != dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TTOLVANQuery::SetParamsFromCursor() {
  TDataSource* source = Link_->DataSource();
  TDataSet* master = source != nullptr ? source->DataSet() : nullptr;
  if (master == nullptr) return;
  master->FieldDefs().Update();
  for (int i = 0; i < Params_->Count(); ++i) {
    TTOLVANParam& param = *Params_->Items(i);
    // A value the caller has bound takes precedence over the master's field of the same name.
    if (param.Bound()) continue;
    param.AssignField(*master->FieldByName(param.Name()));
    // Left unbound so that the next run reads the field again; a bound parameter would stay at
    // this record's value.
    param.SetBound(false);
  }
}

void TTOLVANQuery::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                       std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  TDataSource* source = Link_->DataSource();
  TDataSet* master = source != nullptr ? source->DataSet() : nullptr;
  if (master == nullptr) return;
  // The link goes by name: a parameter counts as a master field only if the master has a field
  // called the same.
  for (int i = 0; i < Params_->Count(); ++i) {
    TField* field = master->FindField(Params_->Items(i)->Name());
    if (field == nullptr) continue;
    masterFields.push_back(field);
    if (TField* own = FindField(Params_->Items(i)->Name()); own != nullptr)
      detailFields.push_back(own);
  }
}

// ---- Preparing and database use ----

void TTOLVANQuery::Prepare() {
  CheckInactive();
  const bool had = SetDatabaseUse(duPrepared, true);
  try {
    SetPrepared(true);
  } catch (...) {
    // Only a use taken by this call is given back; one held before stays.
    if (!had) SetDatabaseUse(duPrepared, false);
    throw;
  }
}

void TTOLVANQuery::UnPrepare() {
  CheckInactive();
  SetPrepared(false);
  SetDatabaseUse(duPrepared, false);
}

void TTOLVANQuery::SetPrepared(bool value) {
  if (value == Prepared_) return;
  if (value) {
    if (StatementText_.empty()) DatabaseError(qrymsg::NoSQLStatement, this);
    TDataDirectory* directory = Database() != nullptr ? Database()->DataDirectory() : nullptr;
    if (directory == nullptr) DatabaseError(dbamsg::Closed, this);
    // On a database of a remote session the statement is made on the server.
    auto statement = std::make_unique<TQueryStatement>(*directory);
    // The new handle becomes Statement_ only after its preparation succeeds, so a failure leaves
    // Statement_ and Prepared_ as they were.
    statement->RequestLive = RequestLive_;
    statement->SetMaxRowCount(MaxRowCount_);
    // Line and column tell where this statement begins within the whole text.
    statement->Prepare(StatementText_, Parse_.StatementLine, Parse_.StatementColumn);
    Statement_ = std::move(statement);
  } else {
    Statement_.reset();
  }
  Prepared_ = value;
}

bool TTOLVANQuery::SetDatabaseUse(int kind, bool on) {
  // Giving up the last use drops the handle first. A query prepared and then opened keeps it on
  // closing, because duPrepared is still on; one that was only opened loses it.
  if (!on && InDatabaseUse(kind)) {
    bool others = false;
    for (int k = 0; k < DatabaseUseCount; ++k)
      if (k != kind && InDatabaseUse(k)) others = true;
    // A statement handle never outlives the use of its database.
    if (!others) {
      Statement_.reset();
      Prepared_ = false;
    }
  }
  return TTOLVANDBDataSet::SetDatabaseUse(kind, on);
}

void TTOLVANQuery::ReleaseStatements() {
  Statement_.reset();
  Prepared_ = false;
  SetDatabaseUse(duPrepared, false);
}

// ---- Opening and running ----

void TTOLVANQuery::OpenCursor(bool infoQuery) {
  if (Cursor_ == nullptr) {
    // ExecSQL has already run the text and left its cursor here; running it again would repeat the
    // statement's effects.
    if (Executed_) {
      Cursor_ = ExecutedCursor_;
    } else {
      if (SQL_.Count() == 0) DatabaseError(qrymsg::NoSQLStatement, this);
      const bool had = SetDatabaseUse(duCursor, true);
      try {
        Cursor_ = RunText();
      } catch (...) {
        if (!had) SetDatabaseUse(duCursor, false);
        throw;
      }
    }
    // Text that ran without yielding a cursor cannot be opened as a data set.
    if (Cursor_ == nullptr) DatabaseError(dbmsg::CreateHandleError, this);
  }
  TTOLVANDBDataSet::OpenCursor(infoQuery);
}

void TTOLVANQuery::ExecSQL() {
  CheckInactive();
  const bool had = SetDatabaseUse(duCursor, true);
  try {
    if (SQL_.Count() == 0) DatabaseError(qrymsg::NoSQLStatement, this);
    TDataCursor* cursor = RunText();
    if (Statement_ && Statement_->Kind == 1 && cursor != nullptr) {
      // Open reaches OpenCursor, which picks up this cursor. The two members are reset on success
      // and on failure, so that a later Open runs the text afresh.
      Executed_ = true;
      ExecutedCursor_ = cursor;
      try {
        Open();
      } catch (...) {
        Executed_ = false;
        ExecutedCursor_ = nullptr;
        throw;
      }
      Executed_ = false;
      ExecutedCursor_ = nullptr;
    } else if (!had) {
      // No data set was opened, so the use taken above ends here, and the handle goes with it
      // unless another use remains.
      SetDatabaseUse(duCursor, false);
    }
  } catch (...) {
    // An open data set still needs its use of the database, even when an exception passes through.
    if (!had && !Active()) SetDatabaseUse(duCursor, false);
    throw;
  }
}

void TTOLVANQuery::SaveToTable(const std::string& databaseName, const std::string& tableName) {
  // Does nothing unless the open cursor is the very result the current handle produced.
  if (!Statement_ || !Active() || Cursor_ == nullptr || Cursor_ != Statement_->GetResultCursor())
    return;
  Statement_->SaveResult(databaseName.substr(0, MaxSaveNameLength),
                         tableName.substr(0, MaxSaveNameLength));
}

void TTOLVANQuery::ImportTable(const std::string& fileName, char delimiter, bool firstLineNames,
                               const std::vector<std::string>* fieldNames,
                               const std::string& dateFormat, const std::string& timeFormat,
                               char decimalSeparator) {
  // Without an open data set there may be no cursor to dereference, so the check comes first here
  // and in the three methods below.
  CheckActive();
  DoImportTable(*Cursor_, fileName, delimiter, firstLineNames, fieldNames, dateFormat, timeFormat,
                decimalSeparator);
}

void TTOLVANQuery::ExportTable(const std::string& fileName, char delimiter, bool firstLineNames,
                               const std::vector<std::string>* fieldNames,
                               const std::string& dateFormat, const std::string& timeFormat,
                               char decimalSeparator) {
  CheckActive();
  DoExportTable(*Cursor_, fileName, delimiter, firstLineNames, fieldNames, dateFormat, timeFormat,
                decimalSeparator);
}

void TTOLVANQuery::LoadFromStream(TStream& stream) {
  CheckActive();
  DoLoadFromStream(*Cursor_, stream);
}

void TTOLVANQuery::SaveToStream(TStream& stream) {
  CheckActive();
  DoSaveToStream(*Cursor_, stream);
}

void TTOLVANQuery::InstallHandlers(bool& progress, bool& dataLost, bool& log) {
  // Only events that are assigned get a handler. RunText calls this once per statement, after the
  // handle is prepared, because a new handle starts without them.
  TQueryStatement& handle = *Statement_;
  auto percent = [this, &handle, &progress](const TProgressEvent& event) {
    if (!event) return;
    progress = true;
    // The captured reference leads to this query's own event member, not to a local, so it is
    // still valid when the handler fires after this method has returned.
    handle.ProgressHandler = [this, &event](uint16_t value) { event(*this, value); };
  };
  auto stepped = [this, &handle, &progress, &log](const TSteppedProgressEvent& event,
                                                  const TLogEvent& logEvent) {
    if (event) {
      progress = true;
      handle.StepProgressHandler = [this, &event](const std::string& step, uint16_t value) {
        event(*this, step, value);
      };
    }
    if (logEvent) {
      log = true;
      handle.LogHandler = [this, &logEvent](const std::string& text) { logEvent(*this, text); };
    }
  };
  auto lost = [this, &handle, &dataLost] {
    if (!OnDataLost) return;
    dataLost = true;
    handle.DataLostHandler = [this](uint8_t cause, const std::string& context, bool& keepGoing,
                                    bool& stopAsking) {
      OnDataLost(*this, static_cast<TDataLossCause>(cause), context, keepGoing, stopAsking);
    };
  };
  switch (handle.Kind) {
    case 1:
    case 2:
    case 3:
    case 4:
      if (OnQueryProgress) {
        progress = true;
        handle.QueryProgressHandler = [this](uint16_t value, bool& abort) {
          OnQueryProgress(*this, value, abort);
        };
      }
      // The event comes before the master's values, so a parameter it leaves bound is not
      // overwritten by them.
      if (Params_->Count() > 0 && OnGetParams) OnGetParams(*this);
      if (Link_->DataSource() != nullptr) SetParamsFromCursor();
      break;
    case 6:
      percent(OnAlterProgress);
      lost();
      break;
    case 8: percent(OnOptimizeProgress); break;
    case 9: percent(OnExportProgress); break;
    case 10: percent(OnImportProgress); break;
    case 11: stepped(OnVerifyProgress, OnVerifyLog); break;
    case 12: stepped(OnRepairProgress, OnRepairLog); break;
    case 13: stepped(OnUpgradeProgress, OnUpgradeLog); break;
    case 16:
      percent(OnIndexProgress);
      lost();
      break;
    default: break;
  }
}

void TTOLVANQuery::ExecuteStatement(TDataCursor*& cursor, bool /*progress*/, bool /*dataLost*/,
                                    bool /*log*/) {
  TQueryStatement& handle = *Statement_;
  // Cleared for each statement, so after a script the plan is that of the last one executed.
  Plan_.Clear();
  // The engine form is written over the last run's, in its storage; its
  // BLOB copies go when the run is over, also when it fails.
  struct TDropBlobCopies {
    TEngineParams& Form;
    ~TDropBlobCopies() { Form.BlobCopies.clear(); }
  } dropCopies{Form_};
  if (Params_->Count() > 0) {
    // A local handle takes the commonest values straight from the
    // collection; the others go through the engine form, which a remote
    // handle takes over and sends with the execution.
    if (!handle.BindParamValues(*Params_)) {
      const size_t count = Params_->WriteEngineValues(Form_);
      handle.BindParams(std::move(Form_), count);
    }
  } else if (handle.ParamCount > 0) {
    // No values, so that "?" marks without one are refused.
    handle.BindParams(TEngineParams(), 0);
  }
  handle.Execute(cursor, PlanWanted);
  // Totals run over the whole text: two statements affecting 3 and 4 rows give 7. They are kept in
  // the query because the handle may be gone when the caller asks.
  RowsAffected_ += handle.RowsAffected;
  ExecutionTime_ += handle.ExecutionTime;
  if (PlanWanted) Plan_.SetText(handle.GetPlanText());
}

void TTOLVANQuery::RollbackScriptTransaction(bool scriptTransaction) {
  TTOLVANDatabase* database = Database();
  if (scriptTransaction && database != nullptr && database->GetInTransaction())
    database->Rollback();
}

TDataCursor* TTOLVANQuery::RunText() {
  // Zeroed once per run, not per statement, since ExecuteStatement adds to both.
  RowsAffected_ = 0;
  ExecutionTime_ = 0;
  TAbortAction action = aaContinue;
  const int length = static_cast<int>(WholeTextLength());
  bool several = false;
  bool scriptTransaction = false;
  TDataCursor* cursor = nullptr;

  auto removeHandlers = [this] {
    if (!Statement_) return;
    Statement_->QueryProgressHandler = nullptr;
    Statement_->ProgressHandler = nullptr;
    Statement_->StepProgressHandler = nullptr;
    Statement_->DataLostHandler = nullptr;
    Statement_->LogHandler = nullptr;
  };
  // The first statement's parameters as the caller set them: scanning the
  // later statements replaces Params, and the first statement's values come
  // back with its text so that the script can be run again as it was. Only
  // a text with more after its first statement runs several, so a single
  // statement (the prepared, repeated case) takes no copy.
  std::optional<TTOLVANParams> first;
  if (Parse_.Position < length) first.emplace().Assign(*Params_);
  auto restoreFirst = [this, &several, &first] {
    if (!several) return;
    // Scanning from the start brings back the first statement's text and parameter names; only
    // then can the saved values be assigned to them.
    Parse_ = TParseState();
    ScanStatement(ParamCheck_);
    if (first) Params_->AssignValues(*first);
    HandleOfLaterStatement_ = true;
  };
  // The handle a script's earlier run left prepared is its last
  // statement's: the first is prepared anew.
  if (HandleOfLaterStatement_) {
    SetPrepared(false);
    HandleOfLaterStatement_ = false;
  }
  SkipEmptyStatements(length);

  try {
    while (action != aaAbort) {
      try {
        try {
          // Does nothing when the handle is already prepared, which is how a repeated run reuses
          // it.
          SetPrepared(true);
        } catch (...) {
          // A failed preparation must count as well, or the text would stay at this statement
          // instead of going back to the first.
          if (Parse_.Position < length) several = true;
          throw;
        }
        if (Parse_.Position < length) several = true;
        bool progress = false, dataLost = false, log = false;
        InstallHandlers(progress, dataLost, log);
        if (BeforeExecute) BeforeExecute(*this);
        ExecuteStatement(cursor, progress, dataLost, log);
        removeHandlers();
        // The script owns a transaction only once its START TRANSACTION
        // succeeded: one refused because the caller's transaction is active
        // must never lead to rolling back the caller's work.
        if (Statement_->Kind == 18) scriptTransaction = true;
        if (Statement_->Kind == 19 || Statement_->Kind == 20) scriptTransaction = false;
      } catch (const std::exception& error) {
        removeHandlers();
        cursor = nullptr;
        if (!OnQueryError) {
          // The script's own transaction never stays half done.
          RollbackScriptTransaction(scriptTransaction);
          throw;
        }
        // An event handler that leaves the action alone lets the script go on with the next
        // statement.
        action = aaContinue;
        try {
          OnQueryError(*this, error, action);
        } catch (...) {
          RollbackScriptTransaction(scriptTransaction);
          throw;
        }
        if (action == aaAbort) {
          RollbackScriptTransaction(scriptTransaction);
          // Leaves by an exception, so the outer catch still restores the first statement.
          Abort();
        }
        // If the failed statement ran from position 20 to 45, this sets the position back to 20,
        // and the scan below finds the same statement again. It also keeps the end check from
        // stopping when that statement was the last.
        if (action == aaRetry) Parse_ = Saved_;
      }
      if (AfterExecute) AfterExecute(*this);
      if (Parse_.Position >= length) break;
      ScanStatement(ParamCheck_);
      SkipEmptyStatements(length);
      // Blank text at the end stops the loop before the handle is dropped, so the last statement's
      // cursor stays usable.
      if (IsBlankText(StatementText_)) break;
      // The handle still belongs to the previous statement; dropping it makes the next pass
      // prepare the new text.
      SetPrepared(false);
    }
    // A cursor that cannot be written makes the whole query read-only.
    if (cursor != nullptr && cursor->ReadOnly) ReadOnly_ = true;
  } catch (...) {
    restoreFirst();
    throw;
  }
  restoreFirst();
  return cursor;
}

}  // namespace tolvan
