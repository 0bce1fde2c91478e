// TExpToken: one node of an expression tree (filters, default values, SQL),
// with its kind, operator or function code, typed value buffer and children.
//
// Node structure
// --------------
//   Kind  Name (in verifier messages)    Children
//   1     "unary operator"               Left
//   2     "binary operator"              Left, Right
//   3     "compare operator"             Left, Right (made by tree preparation;
//                                        PartialLength, CaseInsensitive)
//   4     "extended binary operator"     Args (LIKE, IN, BETWEEN and negations)
//   5     "column name"                  none; the IN (SELECT ...) operand is a
//                                        kind 5 node whose QueryLink is the
//                                        sub-query
//   6     "constant value"               none
//   7     (never made; exists only in the old wire numbering)
//   8     "function name"                Args (may hold empty entries)
//
// A node owns its children (Left, Right and every non-empty Args entry); the
// Parent, QueryLink, SourceLink, FoldedFrom and CustomFunction links are not
// owned. Operator codes (kinds 1 to 4) and function codes (kind 8) are the
// constants below; argument positions per code are listed beside them.
//
// The value buffer holds the node's current value in the in-memory form of
// its data type (String zero-terminated, Date day number, Time milliseconds,
// Timestamp double of milliseconds, Boolean word, integers, Float double, BCD
// 34-byte record, Bytes raw). Sizes 1 to 1024 always live in one 1024-byte
// block, so the value can change size without reallocation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvan {

class TDataQuery;  // SQL engine: one parsed statement (sub-queries of IN)
struct TExpCustomFunction;

// Node kinds.
constexpr uint8_t ekUnary = 1;
constexpr uint8_t ekBinary = 2;
constexpr uint8_t ekCompare = 3;
constexpr uint8_t ekExtended = 4;
constexpr uint8_t ekColumn = 5;
constexpr uint8_t ekConstant = 6;
constexpr uint8_t ekUnused7 = 7;
constexpr uint8_t ekFunction = 8;

// Operator codes.
constexpr uint8_t eoEqual = 3;     // also IS NULL, CASE comparisons
constexpr uint8_t eoNotEqual = 4;  // <> or ><, also IS NOT NULL
constexpr uint8_t eoGreater = 5;
constexpr uint8_t eoLess = 6;
constexpr uint8_t eoGreaterEqual = 7;
constexpr uint8_t eoLessEqual = 8;
constexpr uint8_t eoNot = 9;
constexpr uint8_t eoAnd = 10;
constexpr uint8_t eoOr = 11;
constexpr uint8_t eoNegate = 15;    // unary -
constexpr uint8_t eoPlusSign = 16;  // unary +
constexpr uint8_t eoAdd = 17;       // + and ||
constexpr uint8_t eoSubtract = 18;
constexpr uint8_t eoMultiply = 19;
constexpr uint8_t eoDivide = 20;
constexpr uint8_t eoLike = 28;      // args: value, pattern [, escape]
constexpr uint8_t eoInList = 29;    // args: value, member 1..n
constexpr uint8_t eoInSelect = 30;  // args: value, sub-query column node
constexpr uint8_t eoBetween = 33;   // args: value, low, high
constexpr uint8_t eoNotBetween = 34;
constexpr uint8_t eoNotLike = 35;
constexpr uint8_t eoNotInList = 36;
constexpr uint8_t eoNotInSelect = 37;
constexpr uint8_t eoMod = 72;  // binary MOD (also the MOD function)

// Function codes (kind 8).
constexpr uint8_t efSum = 21;
constexpr uint8_t efRunSum = 22;
constexpr uint8_t efCount = 23;  // value or the star column
constexpr uint8_t efMin = 24;
constexpr uint8_t efMax = 25;
constexpr uint8_t efAvg = 26;
constexpr uint8_t efStdDev = 27;
constexpr uint8_t efUpper = 31;
constexpr uint8_t efLower = 32;
constexpr uint8_t efSubstring = 38;  // text, start [, length]
constexpr uint8_t efReplace = 39;    // search, replacement, text searched
constexpr uint8_t efPos = 40;        // sought, searched
constexpr uint8_t efOccurs = 41;     // sought, searched
constexpr uint8_t efLTrim = 42;      // characters, text
constexpr uint8_t efRTrim = 43;
constexpr uint8_t efAllTrim = 44;
constexpr uint8_t efLength = 45;
constexpr uint8_t efLeft = 46;  // text, count
constexpr uint8_t efRight = 47;
constexpr uint8_t efRepeat = 48;
constexpr uint8_t efConcat = 49;
constexpr uint8_t efCast = 50;         // value [, length or precision [, scale]]
constexpr uint8_t efExtractYear = 51;  // 51..60: YEAR .. MSECOND
constexpr uint8_t efExtractMSecond = 60;
constexpr uint8_t efYearsFromMSecs = 61;  // 61..66: YEARS .. MSECS FROMMSECS
constexpr uint8_t efDaysFromMSecs = 62;
constexpr uint8_t efHoursFromMSecs = 63;
constexpr uint8_t efMinsFromMSecs = 64;
constexpr uint8_t efSecsFromMSecs = 65;
constexpr uint8_t efMSecsFromMSecs = 66;
constexpr uint8_t efIf = 67;  // condition, then, else
constexpr uint8_t efCoalesce = 68;
constexpr uint8_t efIfNull = 69;  // tested, when NULL, otherwise
constexpr uint8_t efAbs = 70;
constexpr uint8_t efRound = 71;  // value [, decimals]
constexpr uint8_t efMod = 72;
constexpr uint8_t efACos = 73;
constexpr uint8_t efASin = 74;
constexpr uint8_t efATan = 75;
constexpr uint8_t efATan2 = 76;
constexpr uint8_t efCeil = 77;
constexpr uint8_t efCos = 78;
constexpr uint8_t efCot = 79;
constexpr uint8_t efDegrees = 80;
constexpr uint8_t efExp = 81;
constexpr uint8_t efFloor = 82;
constexpr uint8_t efLog = 83;
constexpr uint8_t efLog10 = 84;
constexpr uint8_t efPi = 85;
constexpr uint8_t efPower = 86;
constexpr uint8_t efRadians = 87;
constexpr uint8_t efRand = 88;
constexpr uint8_t efSign = 89;
constexpr uint8_t efSin = 90;
constexpr uint8_t efSqrt = 91;
constexpr uint8_t efTan = 92;
constexpr uint8_t efTrunc = 93;
constexpr uint8_t efTextSearch = 94;  // words, column
constexpr uint8_t efTextOccurs = 95;
constexpr uint8_t efLastAutoInc = 96;  // table name constant
constexpr uint8_t efIdentCurrent = 97;
constexpr uint8_t efCustom = 98;  // one argument per declared parameter
constexpr uint8_t efCurrentDate = 99;
constexpr uint8_t efCurrentTime = 100;
constexpr uint8_t efCurrentTimestamp = 101;
constexpr uint8_t efCurrentGuid = 102;
constexpr uint8_t efNullIf = 105;    // a, b, Boolean work node (verifier)
constexpr uint8_t efCase = 106;      // WHEN list, THEN list
constexpr uint8_t efCaseWhen = 107;  // one condition per WHEN
constexpr uint8_t efCaseThen = 108;  // one value per THEN, then the ELSE value

// A value buffer never shrinks below this block while it holds a value.
constexpr int32_t ValueBlockSize = 1024;
// Largest String value presented to custom functions as itself (512 chars).
constexpr int32_t MaxParamStringSize = 513;
// Largest value a string function or concatenation may produce: the verifier
// caps declared sizes at it, and the evaluator refuses larger results with
// TOLVAN_MAXVALERR instead of exhausting memory.
constexpr int64_t MaxComputedValueSize = 16 * 1024 * 1024;

class TExpToken {
 public:
  TExpToken();
  ~TExpToken();
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  std::string Text;  // source text as written (see the parser)
  uint8_t Kind = 0;
  uint8_t Code = 0;
  uint8_t OptimizeLevel = 0;  // filter optimiser work fields
  int32_t EstimatedRecords = 0;
  int64_t EstimatedBytes = 0;
  int32_t Depth = 0;
  std::string Name;                 // column name, at most 255 characters
  uint16_t FieldNo = 0;             // set by the column resolver
  std::string Qualifier;            // table or alias before the dot
  void* SourceLink = nullptr;       // TSourceTable or TDataCursor; not owned
  TDataQuery* QueryLink = nullptr;  // query being parsed; not owned
  bool IsNull = false;
  bool Overflow = false;      // a folded constant did not fit its type
  int32_t PartialLength = 0;  // compare nodes: leading characters compared
  bool CaseInsensitive = false;
  bool Reserved = false;  // copied, compared and saved; never set
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  int32_t Size = 0;  // bytes in use (strings: max length + 1)
  uint8_t Scale = 0;
  int32_t Line = 0;
  int32_t Column = 0;
  TExpToken* Parent = nullptr;  // not owned
  std::unique_ptr<TExpToken> Left;
  std::unique_ptr<TExpToken> Right;
  TExpToken* FoldedFrom = nullptr;  // not owned (kept by its maker)
  std::vector<std::unique_ptr<TExpToken>> Args;
  const TExpCustomFunction* CustomFunction = nullptr;  // evaluator's cache

  // Value buffer.
  uint8_t* Value() { return Value_.data(); }
  const uint8_t* Value() const { return Value_.data(); }
  int32_t ValueCapacity() const { return static_cast<int32_t>(Value_.size()); }
  // Sizes the buffer: 1..1024 one 1024-byte block (new bytes zeroed, larger
  // blocks shrunk back); larger sizes grow to that size; 0 frees it.
  void AllocValueBuffer(int32_t size);
  // Stores the size, sizing the buffer when it differs from Size.
  void SetDataSize(int32_t size);
  // Stores a zero-terminated text value of the given type (Size = length + 1).
  void SetStringValue(const std::string& text);
  std::string StringValue() const;  // up to the first zero byte or the buffer end

  // Copies every field but the children, line, column, folded-from link and
  // cached custom function. The value buffer is copied whole.
  void AssignFields(const TExpToken& source);
  // Copies value, NULL and overflow flags, type, subtype, size and scale.
  void AssignValue(const TExpToken& source);

  TExpToken* GetArgument(size_t index) const {
    return index < Args.size() ? Args[index].get() : nullptr;
  }
  // Stores the node at the index, growing the list with empty entries.
  void SetArgument(size_t index, std::unique_ptr<TExpToken> node);
  size_t ArgCount() const { return Args.size(); }

  // The value as a custom-function parameter: long strings (more than 512
  // characters) and BLOBs are presented as BLOB Memo of size 8, whose 8
  // bytes hold the 32-bit length and a 32-bit 0; the function host reads the
  // long value through ParamData(), never through an address in the value.
  uint8_t GetParamType() const;
  uint8_t GetParamSubType() const;
  int32_t GetParamSize() const;
  void GetParamValue(uint8_t* destination) const;
  const uint8_t* ParamData() const { return Value(); }

  // Field comparison of SameExpressionTree (children not compared).
  bool SameNode(const TExpToken& other) const;

 private:
  std::vector<uint8_t> Value_;
};

}  // namespace tolvan
