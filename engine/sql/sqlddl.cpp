// The data definition grammar of TDataQuery: CREATE TABLE, ALTER TABLE and
// CREATE INDEX with their column, key and table option clauses.
#include <memory>
#include <string>

#include "engine/base/charset.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/textutils.h"
#include "engine/expressions/expevaluator.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"

namespace tolvan {

namespace {

// Words that end the column list of CREATE TABLE.
constexpr const char* ColumnListStops[] = {"CONSTRAINT", "PRIMARY",     "UNIQUE", "NOCASE",
                                           "TEXT",       "DESCRIPTION", "BLOB",   "LOCALE",
                                           "ENCRYPTED",  "USER",        nullptr};
// Words that start a key definition.
constexpr const char* KeyStarts[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", nullptr};
// Words after REDEFINE's column that are no new column name.
constexpr const char* RedefineStops[] = {
    "AT",      "DESCRIPTION", "NOT",       "NULLABLE", "DEFAULT", "MIN",      "MINIMUM", "MAX",
    "MAXIMUM", "CHARCASE",    "COMPRESS",  "TEXT",     "STOP",    "SPACE",    "INCLUDE", "INDEX",
    "BLOB",    "LOCALE",      "ENCRYPTED", "USER",     "LAST",    "NOBACKUP", nullptr};

}  // namespace

// Keys written on columns enter CreateIndexes while the columns are read, so they come before the
// key clause at the end, and that order decides which index is primary.
void TDataQuery::ParseCreateTable() {
  TExpressionParser& p = P();
  ParseIfNotExists(IfNotExists);
  TargetName = ParseTableName();
  p.ExpectToken('(');
  while (!p.IsToken(')') && !IsOneOf(p, ColumnListStops)) {
    CreateFields.push_back(std::make_unique<TCreateField>(this));
    TCreateField& field = *CreateFields.back();
    ParseColumnDefinition(field, true);
    // A word after a column without a comma belongs to that column. In "a INTEGER DESCRIPTION 'x'"
    // the text describes a, but with a comma before DESCRIPTION the loop stops at that word and
    // the text describes the table.
    if (!p.IsToken(',')) {
      ParseColumnAttributes(field);
      if (!p.IsToken(',')) break;
    }
    p.NextToken();
  }
  // Only one key clause is read here. The table options follow it directly, with no comma between
  // them.
  if (IsOneOf(p, KeyStarts)) {
    CreateIndexes.push_back(std::make_unique<TCreateIndex>(this));
    ParseKeyDefinition(*CreateIndexes.back());
  }
  ParseTableOptions(false);
  p.ExpectToken(')');
  ExpectEndOfStatement();
}

// REDEFINE may call this twice for one field: the first call fills the column name, the second the
// new name. A type found in either call is stored in the same field.
void TDataQuery::ParseColumnDefinition(TCreateField& field, bool typeRequired) {
  TExpressionParser& p = P();
  p.MarkExpressionStart();
  TExpTree name = p.ParsePrimary(0);
  V().ExpectColumnName(*name);
  // A longer name would be cut in the field descriptor.
  if (name->Name.size() > MaxSqlColumnNameLength)
    RaiseTooLong("Column name", MaxSqlColumnNameLength, name->Line, name->Column);
  // An empty ColumnName marks the first call. The name is copied before its token is moved into
  // the field.
  if (field.ColumnName.empty()) {
    field.ColumnName = name->Name;
    field.NameToken = std::move(name);
  } else {
    field.NewName = name->Name;
    field.NewNameToken = std::move(name);
  }

  // The token takes its position before the type is parsed, so that it points at the type's first
  // word.
  TExpToken type;
  type.Line = p.GetTokenLine();
  type.Column = p.GetTokenColumn();
  type.Text = p.GetRawTokenText();
  type.QueryLink = this;
  // When the type is optional and absent, this is false and the field keeps the type, size and
  // scale it had.
  if (p.ParseDataType(type, 0, !typeRequired)) {
    V().ResolveTypeSize(type);
    field.DataType = type.DataType;
    field.SubType = type.SubType;
    // A resolved string size counts one more than the field stores: 11 becomes 10. Byte types keep
    // the size unchanged.
    if (type.DataType == fldSTRING)
      field.Size = static_cast<uint16_t>(type.Size - 1);
    else if (type.DataType == fldBYTES || type.DataType == fldVARBYTES)
      field.Size = static_cast<uint16_t>(type.Size);
    else if (type.DataType == fldBCD)
      field.Scale = type.Scale;
  }
  // Taken in the first call only, so the text starts at the column's own name and not at the new
  // one.
  if (field.NewName.empty()) field.DefinitionText = p.GetExpressionText();
}

// The clauses are optional but have a fixed order, from DESCRIPTION to COMPRESS. One written out
// of turn stays unread for the caller, as NOT NULL does after DEFAULT. The Given flags tell a
// written value from an untouched default.
void TDataQuery::ParseColumnAttributes(TCreateField& field) {
  TExpressionParser& p = P();
  if (SkipWord("DESCRIPTION")) {
    // Longer descriptions are cut silently, whereas column names and literals that are too long
    // are refused.
    field.Description = p.GetTokenText().substr(0, MaxShortTextLength);
    field.DescriptionGiven = true;
    p.NextToken();
  }
  if (SkipWord("NOT")) {
    ExpectWord("NULL");
    field.Required = field.RequiredGiven = true;
  } else if (SkipWord("NULLABLE")) {
    field.Required = false;
    field.RequiredGiven = true;
  }
  // A key written on a column becomes an index definition with that single column, just as a
  // separate key clause would. Its position is that of the keyword, and a UNIQUE index takes the
  // column's name.
  if (p.IsKeyword("PRIMARY") || p.IsKeyword("UNIQUE")) {
    auto index = std::make_unique<TCreateIndex>(this);
    index->Line = p.GetTokenLine();
    index->Column = p.GetTokenColumn();
    if (SkipWord("PRIMARY")) {
      ExpectWord("KEY");
    } else {
      p.NextToken();
      index->Unique = true;
      index->IndexName = field.ColumnName;
    }
    auto key = std::make_unique<TCreateIndexField>(this);
    key->ColumnName = field.ColumnName;
    key->ColumnText = field.NameToken ? field.NameToken->Text : field.ColumnName;
    // Field and index each own their name token, so the tree is copied. Line and column are then
    // set on the copy to match the original.
    key->ColumnToken = CopyExpressionTree(field.NameToken.get());
    if (key->ColumnToken) {
      key->ColumnToken->Line = field.NameToken->Line;
      key->ColumnToken->Column = field.NameToken->Column;
    }
    index->Columns.push_back(std::move(key));
    CreateIndexes.push_back(std::move(index));
  }
  if (SkipWord("DEFAULT")) {
    field.DefaultValue = ParseLiteralValue("default expression");
    field.DefaultGiven = true;
  }
  if (SkipWord("MIN") || SkipWord("MINIMUM")) {
    field.MinValue = ParseLiteralValue("minimum expression");
    field.MinGiven = true;
  }
  if (SkipWord("MAX") || SkipWord("MAXIMUM")) {
    field.MaxValue = ParseLiteralValue("maximum expression");
    field.MaxGiven = true;
  }
  if (SkipWord("CHARCASE")) {
    if (p.IsKeyword("UPPER"))
      field.CharCase = 2;
    else if (p.IsKeyword("LOWER"))
      field.CharCase = 1;
    else if (p.IsKeyword("NOCHANGE"))
      field.CharCase = 0;
    else
      p.RaiseExpected("UPPER, LOWER, or NOCHANGE");
    // The word is passed only after it matched, so an error is raised while the wrong word is
    // still the current token.
    p.NextToken();
    field.CharCaseGiven = true;
  }
  if (SkipWord("COMPRESS")) {
    // The range given to TakeInteger makes the narrowing cast lossless.
    field.Compression = static_cast<uint8_t>(TakeInteger(0, UINT8_MAX));
    field.CompressionGiven = true;
  }
}

// Returns the literal as text and does not evaluate it: CURRENT_DATE stays a word, and a string
// comes without its quotes.
std::string TDataQuery::ParseLiteralValue(const char* what) {
  TExpressionParser& p = P();
  // Kept from the start, because after a sign the parser already stands on the following token
  // when the length is checked.
  const int32_t line = p.GetTokenLine(), column = p.GetTokenColumn();
  std::string text;
  if (p.IsKeyword("CURRENT_DATE") || p.IsKeyword("CURRENT_TIME") ||
      p.IsKeyword("CURRENT_TIMESTAMP") || p.IsKeyword("CURRENT_GUID") || p.IsKeyword("TRUE") ||
      p.IsKeyword("FALSE") || p.IsToken(tkInteger) || p.IsToken(tkNumber)) {
    text = p.GetRawTokenText();
  } else if (p.IsStringToken()) {
    text = p.GetTokenText();
  } else if (p.IsToken('-') || p.IsToken('+')) {
    // Sign and number are two tokens joined without a gap, so "- 5" gives "-5".
    text = p.GetRawTokenText();
    p.NextToken();
    text += p.GetRawTokenText();
  } else {
    p.RaiseExpected(what);
  }
  // The field descriptor keeps 100 characters: a cut literal would be
  // another default or limit than written.
  if (text.size() > MaxLiteralLength) RaiseTooLong("Literal", MaxLiteralLength, line, column);
  p.NextToken();
  return text;
}

// PRIMARY KEY is required even after UNIQUE or NOCASE, so this clause cannot define a secondary
// index. The flags must come in the order that ParseIndexFlags reads them.
void TDataQuery::ParseKeyDefinition(TCreateIndex& index) {
  TExpressionParser& p = P();
  index.Line = p.GetTokenLine();
  index.Column = p.GetTokenColumn();
  if (SkipWord("CONSTRAINT")) p.NextToken();  // the name is not kept
  ParseIndexFlags(index);
  ExpectWord("PRIMARY");
  ExpectWord("KEY");
  ParseIndexColumns(index, false);
  ParseIndexCompression(index);
}

// Sets flags but does not clear them, which lets ParseCreateIndex preset them. UNIQUE has to come
// before NOCASE.
void TDataQuery::ParseIndexFlags(TCreateIndex& index) {
  if (SkipWord("UNIQUE")) index.Unique = true;
  if (SkipWord("NOCASE")) index.NoCase = true;
}

// An empty "()" is accepted only when allowEmpty is set, as for the text index; otherwise at least
// one column is read.
void TDataQuery::ParseIndexColumns(TCreateIndex& index, bool allowEmpty) {
  TExpressionParser& p = P();
  p.ExpectToken('(');
  if (allowEmpty && p.SkipToken(')')) return;
  do {
    ParseIndexColumn(index);
  } while (p.SkipToken(','));
  p.ExpectToken(')');
}

void TDataQuery::ParseIndexColumn(TCreateIndex& index) {
  TExpressionParser& p = P();
  auto column = std::make_unique<TCreateIndexField>(this);
  p.MarkExpressionStart();
  TExpTree node = p.ParsePrimary(0);
  V().ExpectColumnName(*node);
  // Taken before the direction word is read, so that DESC or ASC does not become part of the
  // column text.
  column->ColumnText = p.GetExpressionText();
  column->ColumnName = node->Name;
  column->ColumnToken = std::move(node);
  if (SkipWord("DESC") || SkipWord("DESCENDING"))
    column->Descending = true;
  else if (SkipWord("ASC") || SkipWord("ASCENDING"))
    column->Descending = false;
  index.Columns.push_back(std::move(column));
}

void TDataQuery::ParseIndexCompression(TCreateIndex& index) {
  TExpressionParser& p = P();
  // Without the clause the index keeps the compression it was constructed with.
  if (!SkipWord("COMPRESS")) return;
  if (p.IsKeyword("FULL"))
    index.Compression = icFull;
  else if (p.IsKeyword("DUPBYTE"))
    index.Compression = icDupByte;
  else if (p.IsKeyword("TRAILBYTE"))
    index.Compression = icTrailByte;
  else if (p.IsKeyword("NONE"))
    index.Compression = icNone;
  else
    p.RaiseExpected("FULL, DUPBYTE, TRAILBYTE, or NONE");
  p.NextToken();
}

// The options have a fixed order, and each may be left out. The Given flags record which were
// written, so that ALTER TABLE can tell a stated value from the statement's default.
void TDataQuery::ParseTableOptions(bool alter) {
  TExpressionParser& p = P();
  if (p.IsKeyword("TEXT")) ParseTextIndex();
  if (SkipWord("DESCRIPTION")) {
    Description = p.GetTokenText().substr(0, MaxShortTextLength);
    DescriptionGiven = true;
    p.NextToken();
  }
  if (SkipWord("INDEX")) {
    ExpectWord("PAGE");
    ExpectWord("SIZE");
    IndexPageSize = static_cast<int32_t>(TakeInteger(0, INT32_MAX));
    IndexPageSizeGiven = true;
  }
  if (SkipWord("BLOB")) {
    ExpectWord("BLOCK");
    ExpectWord("SIZE");
    BlobBlockSize = static_cast<int32_t>(TakeInteger(0, INT32_MAX));
    BlobBlockSizeGiven = true;
  }
  if (p.IsKeyword("LOCALE")) ParseLocale();
  if (p.IsKeyword("ENCRYPTED")) ParseEncrypted();
  // Allows up to two USER clauses, MAJOR and MINOR in either order. A third USER stays unread.
  for (int clause = 0; clause < 2 && SkipWord("USER"); ++clause) {
    const bool major = p.IsKeyword("MAJOR");
    if (!major && !p.IsKeyword("MINOR")) p.RaiseExpected("MAJOR or MINOR");
    p.NextToken();
    ExpectWord("VERSION");
    const auto version = static_cast<uint16_t>(TakeInteger(0, UINT16_MAX));
    (major ? UserMajorVersion : UserMinorVersion) = version;
    (major ? UserMajorVersionGiven : UserMinorVersionGiven) = true;
  }
  // This option has no Given flag; it asks for the restructure directly.
  if (SkipWord("LAST")) {
    ExpectWord("AUTOINC");
    LastAutoInc = static_cast<int32_t>(TakeInteger(0, INT32_MAX));
    RestructureNeeded = true;
  }
  // In CREATE TABLE the word is not even consumed, so it meets the closing parenthesis check.
  if (alter && SkipWord("NOBACKUP")) NoBackup = true;
}

// Entered with TEXT as the current token. The index object is made even for "()", so a list
// written empty differs from no clause at all, where this method does not touch TextIndex.
void TDataQuery::ParseTextIndex() {
  TExpressionParser& p = P();
  p.NextToken();
  ExpectWord("INDEX");
  TextIndex = std::make_unique<TCreateIndex>(this);
  TextIndex->Line = p.GetTokenLine();
  TextIndex->Column = p.GetTokenColumn();
  ParseIndexColumns(*TextIndex, true);
  if (SkipWord("STOP")) {
    ExpectWord("WORDS");
    // Splits at blanks: 'and or' gives two stop words.
    SplitToList(ParseConstantText(), " ", StopWords);
    StopWordsGiven = true;
  }
  if (SkipWord("SPACE")) {
    ExpectWord("CHARS");
    SpaceChars = CharsToCharSet(ParseConstantText());
    SpaceCharsGiven = true;
  }
  if (SkipWord("INCLUDE")) {
    ExpectWord("CHARS");
    IncludeChars = CharsToCharSet(ParseConstantText());
    IncludeCharsGiven = true;
  }
}

// A text computed at once from constants: one string, or strings joined with
// "+" or "||".
std::string TDataQuery::ParseConstantText() {
  // The tree is evaluated at once, without any row, so a column reference is refused before
  // anything else. 'a b' + ' c' gives "a b c", and a null result gives an empty text.
  TExpTree tree = P().ParseAdditive(0);
  if (const TExpToken* column = FindColumnReference(tree.get())) V().ExpectConstant(*column);
  V().Verify(*tree, false, false);
  V().CheckStringType(*tree, false);
  EvaluateExpression(*tree, nullptr, nullptr, 0, nullptr);
  return tree->IsNull ? std::string() : tree->StringValue();
}

void TDataQuery::ParseCreateIndex() {
  TExpressionParser& p = P();
  CreateIndexes.push_back(std::make_unique<TCreateIndex>(this));
  TCreateIndex& index = *CreateIndexes.back();
  // Starts from the flags the query already holds, adds those still to be read, and stores the
  // result back into the query.
  index.Unique = IndexUnique;
  index.NoCase = IndexNoCase;
  index.Line = p.GetTokenLine();
  index.Column = p.GetTokenColumn();
  ParseIndexFlags(index);
  // With neither flag set, INDEX is not expected here, and the next word is read as IF NOT EXISTS
  // or as the index name.
  if (index.Unique || index.NoCase) ExpectWord("INDEX");
  IndexUnique = index.Unique;
  IndexNoCase = index.NoCase;
  ParseIfNotExists(IfNotExists);
  if (!p.IsNameToken()) p.RaiseExpected("index name");
  index.IndexName = TakeName(MaxSqlIndexNameLength, "Index name");
  IndexName = index.IndexName;
  ExpectWord("ON");
  TargetName = ParseTableName();
  ParseIndexColumns(index, false);
  ParseIndexCompression(index);
  ExpectEndOfStatement();
}

// Actions are separated by commas. The loop also ends when a comma is followed by a word that
// starts no action, so "DROP c, DESCRIPTION 'x'" goes on to the table options. No action at all is
// allowed too.
void TDataQuery::ParseAlterTable() {
  TExpressionParser& p = P();
  ParseIfExists(IfExists);
  TargetName = ParseTableName();
  while (p.IsKeyword("ADD") || p.IsKeyword("REDEFINE") || p.IsKeyword("DROP")) {
    ParseAlterAction();
    if (!p.SkipToken(',')) break;
  }
  ParseTableOptions(true);
  ExpectEndOfStatement();
}

void TDataQuery::ParseAlterAction() {
  TExpressionParser& p = P();
  const bool add = p.IsKeyword("ADD"), redefine = p.IsKeyword("REDEFINE");
  const bool drop = !add && !redefine;
  // Position of the action word itself, used for a dropped key, which has no ParseKeyDefinition
  // call to set one.
  const int32_t line = p.GetTokenLine(), column = p.GetTokenColumn();
  p.NextToken();

  // DROP takes the key path only for CONSTRAINT and PRIMARY. After ADD or REDEFINE, UNIQUE and
  // NOCASE start a key as well.
  if ((!drop && IsOneOf(p, KeyStarts)) ||
      (drop && (p.IsKeyword("CONSTRAINT") || p.IsKeyword("PRIMARY")))) {
    CreateIndexes.push_back(std::make_unique<TCreateIndex>(this));
    TCreateIndex& index = *CreateIndexes.back();
    index.IsAdd = add;
    index.IsRedefine = redefine;
    index.IsDrop = drop;
    if (!drop) {
      ParseKeyDefinition(index);
      return;
    }
    // A dropped key is only flags and a position, since DROP PRIMARY KEY lists no columns.
    index.Line = line;
    index.Column = column;
    if (SkipWord("CONSTRAINT")) p.NextToken();
    ExpectWord("PRIMARY");
    ExpectWord("KEY");
    return;
  }

  // The word COLUMN is optional and carries no meaning of its own.
  SkipWord("COLUMN");
  CreateFields.push_back(std::make_unique<TCreateField>(this));
  TCreateField& field = *CreateFields.back();
  field.IsAdd = add;
  field.IsRedefine = redefine;
  field.IsDrop = drop;
  if (add) {
    ParseIfNotExists(field.IfNotExists);
    ParseColumnDefinition(field, true);
  } else {
    ParseIfExists(field.IfExists);
    // Neither REDEFINE nor DROP needs a type; the column may be named alone.
    ParseColumnDefinition(field, false);
    if (drop) {
      // A type written after the dropped column is read and ignored.
      field.DataType = field.SubType = field.Scale = 0;
      field.Size = 0;
      return;
    }
    // Whatever else follows is the new column name. In "REDEFINE c d" the word d is read as that
    // name, while in "REDEFINE c AT 1" AT is a stop word and c keeps its name.
    if (!p.IsToken(tkEnd) && !p.IsToken(';') && !p.IsToken(',') && !IsOneOf(p, RedefineStops))
      ParseColumnDefinition(field, false);
  }
  // The comma is left for the loop in ParseAlterTable, which uses it to go on to the next action.
  if (p.IsToken(',')) return;
  // Positions start at 1, and AT must be written before the column attributes.
  if (SkipWord("AT")) field.Position = static_cast<uint16_t>(TakeInteger(1, UINT16_MAX));
  ParseColumnAttributes(field);
}

}  // namespace tolvan
