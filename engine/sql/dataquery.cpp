/*
 * Parses one SQL statement into a query object and holds the small token helpers that its clause
 * parsers share. ParseStatement reads the opening words, settles the statement kind and the phrase
 * used in error messages, then passes control to the parser of that kind. A nested SELECT is a
 * further query object run through the same ParseStatement on the same shared parser, whose
 * position marks and current query ParseNested puts back afterwards. The helpers work on the
 * current token and move past what they accept, so they must be called in the order of the words
 * in the text.
 */
#include "engine/sql/dataquery.h"

#include <algorithm>
#include <charconv>

#include "engine/base/locales.h"
#include "engine/base/localeslist.h"
#include "engine/base/pathutils.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlservices.h"
#include "engine/storage/dataengine.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tabledefinition.h"

namespace tolvan {

namespace {

// Changes ASCII letters only, so the result does not depend on the C locale and bytes of other
// characters pass through unchanged.
std::string UpperText(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The engine's locales, or the built-in list when no engine object exists.
const TDataLocales& SqlLocales() {
  // The engine is looked up on each call, so a list built in before an engine existed does not
  // hide the engine's own later on.
  if (const TDataEngine* engine = FindDataEngine()) return engine->Locales();
  static const TDataLocales builtIn = [] {
    TDataLocales locales;
    locales.LoadLocales();
    return locales;
  }();
  return builtIn;
}

struct TKindWord {
  const char* Word;
  uint8_t Kind;
};

// First words followed by TABLE.
constexpr TKindWord TableStatements[] = {
    {"ALTER", skAlterTable},   {"EMPTY", skEmptyTable},     {"OPTIMIZE", skOptimizeTable},
    {"EXPORT", skExportTable}, {"IMPORT", skImportTable},   {"VERIFY", skVerifyTable},
    {"REPAIR", skRepairTable}, {"UPGRADE", skUpgradeTable}, {"RENAME", skRenameTable}};

}  // namespace

TDataQuery::TDataQuery(TQueryStatement& statement) : Statement(statement) {}
TDataQuery::~TDataQuery() {
  // Nothing may throw from here: the result table and its database are
  // given back as far as they can be.
  try {
    if (TargetCursor) {
      // The name is read while the cursor still exists, and the table is deleted only after the
      // cursor on it is closed and gone.
      const std::string name = TargetCursor->GetTableName();
      TargetCursor->Close(ResultTableTemporary);
      TargetCursor.reset();
      if (ResultTableTemporary && TargetDirectory) TargetDirectory->DeleteTable(name);
    }
  } catch (...) {
  }
  try {
    // In a try of its own, so that a failure while dropping the result table does not keep the
    // database open. A directory this query does not own is left alone.
    if (OwnsTargetDirectory && TargetDirectory)
      TargetDirectory->OwnerSession().CloseDataDirectory(*TargetDirectory);
  } catch (...) {
  }
}

TExpressionParser& TDataQuery::P() { return Statement.Parser; }
TExpressionVerifier& TDataQuery::V() { return Statement.Verifier; }

TDataQuery* TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> subQuery) {
  SubQueries.push_back(std::move(subQuery));
  // The pointer stays good when more sub-queries are added, because the list moves the owning
  // pointers and not the queries.
  return SubQueries.back().get();
}

void TDataQuery::ParseNested(TDataQuery& nested) {
  // Bounds the recursion of queries within queries. It comes before the count is raised, so a
  // refusal here has nothing to undo.
  if (Statement.Nesting >= MaxQueryNesting) P().RaiseInvalidExpression();
  TDataQuery* const outer = P().CurrentQuery;
  const size_t statementMark = P().GetStatementMark();
  // Runs on success and on failure alike; without it the outer query would go on with the inner
  // one's statement mark and as if the inner one were current.
  auto restore = [&] {
    P().CurrentQuery = outer;
    P().RestoreStatementMark(statementMark);
    --Statement.Nesting;
  };
  ++Statement.Nesting;
  P().CurrentQuery = &nested;
  try {
    nested.ParseStatement(this);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TDataQuery::SetContext(const std::string& words) {
  P().ContextPhrase = words + " SQL statement";
  V().ContextPhrase = P().ContextPhrase;
}

void TDataQuery::ParseStatement(TDataQuery* parent) {
  if (Executed) return;
  ParentQuery = parent;
  TExpressionParser& p = P();
  std::string words;
  // Takes the current word into the phrase and moves on. A later call overwrites the kind, so
  // take(0) only holds the place until the second word decides: "DROP TABLE" gives 0, then
  // skDropTable.
  auto take = [&](uint8_t kind) {
    Kind = kind;
    words += (words.empty() ? "" : " ") + UpperText(p.GetRawTokenText());
    p.NextToken();
  };

  // The mark is set after the parenthesis is passed, so the statement starts at its SELECT. Only a
  // SELECT may stand in parentheses.
  if (p.IsToken('(')) {
    p.NextToken();
    p.MarkStatementStart();
    InParentheses = true;
    p.ExpectKeyword("SELECT");
    take(skSelect);
  } else {
    p.MarkStatementStart();
    // Sub-queries and chain parts are SELECTs, whatever their first word.
    if (parent) p.ExpectKeyword("SELECT");
    if (p.IsKeyword("SELECT")) {
      take(skSelect);
    } else if (p.IsKeyword("INSERT")) {
      take(skInsert);
    } else if (p.IsKeyword("UPDATE")) {
      take(skUpdate);
    } else if (p.IsKeyword("DELETE")) {
      take(skDelete);
    } else if (p.IsKeyword("CREATE")) {
      take(0);
      if (p.IsKeyword("TABLE")) {
        take(skCreateTable);
      } else if (p.IsKeyword("INDEX")) {
        take(skCreateIndex);
      } else if (p.IsKeyword("UNIQUE")) {
        // UNIQUE and NOCASE already settle that this is an index; the words after them are left to
        // ParseCreateIndex.
        IndexUnique = true;
        take(skCreateIndex);
      } else if (p.IsKeyword("NOCASE")) {
        IndexNoCase = true;
        take(skCreateIndex);
      } else {
        p.RaiseExpected("TABLE, INDEX, UNIQUE, or NOCASE");
      }
    } else if (p.IsKeyword("DROP")) {
      take(0);
      if (p.IsKeyword("TABLE"))
        take(skDropTable);
      else if (p.IsKeyword("INDEX"))
        take(skDropIndex);
      else
        p.RaiseExpected("TABLE or INDEX");
    } else if (p.IsKeyword("START")) {
      take(0);
      p.ExpectKeyword("TRANSACTION");
      take(skStartTransaction);
    } else if (p.IsKeyword("ROLLBACK")) {
      take(skRollback);
    } else if (p.IsKeyword("COMMIT")) {
      take(skCommit);
    } else {
      // The word is only looked up here. It is taken once a table entry matches, and the kind from
      // that entry is set when TABLE has followed.
      const TKindWord* found = nullptr;
      for (const TKindWord& w : TableStatements)
        if (p.IsKeyword(w.Word)) found = &w;
      if (!found)
        p.RaiseExpected(
            "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, "
            "EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT");
      take(0);
      p.ExpectKeyword("TABLE");
      take(found->Kind);
    }
  }
  // Set before the clause parsers run, so that their errors name the statement, as in "ALTER TABLE
  // SQL statement".
  SetContext(words);

  switch (Kind) {
    case skSelect: ParseSelect(); break;
    case skInsert: ParseInsert(); break;
    case skUpdate: ParseUpdate(); break;
    case skDelete: ParseDelete(); break;
    case skCreateTable: ParseCreateTable(); break;
    case skAlterTable: ParseAlterTable(); break;
    case skCreateIndex: ParseCreateIndex(); break;
    case skStartTransaction: ParseStartTransaction(); break;
    case skRollback: ParseRollback(); break;
    case skCommit: ParseCommit(); break;
    // Takes both DROP forms and the TABLE statements listed above, except ALTER, which has its own
    // case.
    default: ParseMaintenance(); break;
  }
  // Read while this query's own statement mark still holds; for a nested query, ParseNested
  // restores the outer mark right after.
  StatementText = p.GetStatementText();
}

bool TDataQuery::IsOneOf(const TExpressionParser& p, const char* const* words) const {
  // The list must end with a null pointer, the only thing that stops the loop.
  for (; *words; ++words)
    if (p.IsKeyword(*words)) return true;
  return false;
}

void TDataQuery::ExpectWord(const char* word) {
  P().ExpectKeyword(word);
  P().NextToken();
}

// Moves on only when the word matches, so callers can try optional words one after another without
// losing a token.
bool TDataQuery::SkipWord(const char* word) {
  if (!P().IsKeyword(word)) return false;
  P().NextToken();
  return true;
}

void TDataQuery::ExpectEndOfStatement() {
  // Text after the ";" is never scanned: the ";" stays the current token.
  if (P().IsToken(';') || P().IsToken(tkEnd)) return;
  P().RaiseExpected("end of statement");
}

// The position is passed in because the parser may already stand beyond the text at fault.
void TDataQuery::RaiseTooLong(const char* what, size_t limit, int32_t line, int32_t column) {
  P().RaiseErrorAt(line, column,
                   std::string(what) + " longer than " + std::to_string(limit) + " characters in " +
                       P().ContextPhrase);
}

// Does not look at the token's type: the caller checks that it is a name or a string first. A text
// of exactly `limit` bytes is accepted.
std::string TDataQuery::TakeName(size_t limit, const char* what) {
  std::string name = P().GetTokenText();
  if (name.size() > limit) RaiseTooLong(what, limit, P().GetTokenLine(), P().GetTokenColumn());
  P().NextToken();
  return name;
}

std::string TDataQuery::ParseTableName() {
  TExpressionParser& p = P();
  if (!p.IsNameToken()) p.RaiseExpected("table name");
  // Both positions are kept so that each length error points at its own part: in "db\emp" a long
  // table name is reported at "emp", a long whole name at "db".
  const int32_t line = p.GetTokenLine(), column = p.GetTokenColumn();
  std::string name = p.GetTokenText();
  int32_t tableLine = line, tableColumn = column;
  p.NextToken();
  if (p.IsToken('\\')) {
    p.NextToken();
    if (!p.IsNameToken()) p.RaiseExpected("table name");
    tableLine = p.GetTokenLine();
    tableColumn = p.GetTokenColumn();
    name += '\\';
    name += p.GetTokenText();
    p.NextToken();
  }
  // A longer name would be cut on its way to the table files, and the
  // statement would then work on another table.
  if (BareTableName(name).size() > MaxTableNameLength)
    RaiseTooLong("Table name", MaxTableNameLength, tableLine, tableColumn);
  if (name.size() > MaxShortTextLength)
    RaiseTooLong("Database name", MaxShortTextLength, line, column);
  return name;
}

// `hi` must not be negative, since it is compared as unsigned. That comparison comes before the
// one with `lo`, so the value fits int64_t by then. With 1 to 4294967295, both 0 and 4294967296
// are refused.
int64_t TDataQuery::TakeInteger(int64_t lo, int64_t hi, const char* what) {
  TExpressionParser& p = P();
  if (!p.IsToken(tkInteger)) p.RaiseExpected(what);
  const std::string text = p.GetRawTokenText();
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Checked before narrowing: a value beyond the field would be stored cut.
  if (ec != std::errc() || end != text.data() + text.size() || value > static_cast<uint64_t>(hi) ||
      static_cast<int64_t>(value) < lo)
    p.RaiseErrorAt(p.GetTokenLine(), p.GetTokenColumn(),
                   "Value " + text + " out of range " + std::to_string(lo) + " to " +
                       std::to_string(hi) + " in " + p.ContextPhrase);
  p.NextToken();
  return static_cast<int64_t>(value);
}

// Only ever sets the flag; without the words it keeps the value the caller gave it.
void TDataQuery::ParseIfExists(bool& flag) {
  if (!SkipWord("IF")) return;
  ExpectWord("EXISTS");
  flag = true;
}

void TDataQuery::ParseIfNotExists(bool& flag) {
  if (!SkipWord("IF")) return;
  ExpectWord("NOT");
  ExpectWord("EXISTS");
  flag = true;
}

// Entered with the clause's first word still current, which is passed unchecked. What follows is
// either CODE with a number or a locale name.
void TDataQuery::ParseLocale() {
  TExpressionParser& p = P();
  p.NextToken();
  const TDataLocales& locales = SqlLocales();
  if (SkipWord("CODE")) {
    if (!p.IsToken(tkInteger)) p.RaiseExpected("locale code");
    // Kept because TakeInteger moves past the number before the locale list is asked about it.
    const int32_t line = p.GetTokenLine(), column = p.GetTokenColumn();
    const int64_t code = TakeInteger(0, UINT32_MAX, "locale code");
    if (!locales.IsValidLocale(static_cast<uint32_t>(code)))
      p.RaiseErrorAt(line, column,
                     "Expected locale code but instead found " + std::to_string(code) + " in " +
                         p.ContextPhrase);
    LocaleID = static_cast<uint32_t>(code);
  } else {
    if (!p.IsNameToken() || !locales.LocaleNameExists(p.GetTokenText()))
      p.RaiseExpected("locale constant");
    LocaleID = locales.GetLocaleID(p.GetTokenText());
    p.NextToken();
  }
  LocaleGiven = true;
}

void TDataQuery::ParseEncrypted() {
  TExpressionParser& p = P();
  p.NextToken();
  ExpectWord("WITH");
  if (!p.IsStringToken()) p.RaiseExpected("String");
  // A cut password would encrypt the table with another key than written.
  Password = TakeName(MaxShortTextLength, "Password");
  // An empty password leaves the table unencrypted, yet the clause still counts as given, which
  // sets it apart from a statement without one.
  Encrypted = !Password.empty();
  EncryptedGiven = true;
}

void TDataQuery::ParseCommitInterval() {
  TExpressionParser& p = P();
  p.NextToken();
  if (SkipWord("INTERVAL")) {
    // 0 would commit after no row at all: refused like a value too large.
    CommitInterval = static_cast<uint32_t>(TakeInteger(1, UINT32_MAX));
    CommitIntervalGiven = true;
    // FLUSH may follow the interval or stand alone; after a leading FLUSH the clause ends, so an
    // INTERVAL behind it is not taken here.
    if (SkipWord("FLUSH")) CommitFlush = true;
  } else if (SkipWord("FLUSH")) {
    CommitFlush = true;
  } else {
    p.RaiseExpected("INTERVAL and/or FLUSH");
  }
}

// Names count as equal when their AnsiUpperCase forms match. The map keeps the address of the
// first table, so the table must already be where it will stay.
void TDataQuery::CheckDuplicateCorrelationName(const TSourceTable& table) {
  const auto [entry, added] =
      CorrelationNames_.emplace(AnsiUpperCase(table.CorrelationName), &table);
  if (!added)
    V().RaiseErrorAt(entry->second->Line, entry->second->Column,
                     "Duplicate table or table correlation name " + table.CorrelationName);
}

void TDataQuery::AddSourceTable(std::unique_ptr<TSourceTable> table) {
  // Tables are numbered in 16 bits.
  if (SourceTables.size() >= UINT16_MAX)
    V().RaiseErrorAt(table->Line, table->Column,
                     "Maximum number of tables (" + std::to_string(UINT16_MAX) + ") exceeded");
  // Numbers start at 1. The check above keeps the sum in range: with 65534 tables present the next
  // gets 65535, and the one after is refused.
  table->Number = static_cast<uint16_t>(SourceTables.size() + 1);
  SourceTables.push_back(std::move(table));
  // Done after the move into the list, through the stored object, because `table` is empty by now.
  CheckDuplicateCorrelationName(*SourceTables.back());
}

}  // namespace tolvan
