// The verifier's error messages: the texts that name expected types and node
// kinds, and the raising of errors at a node's line and column (part of
// TExpressionVerifier).
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/expressions/expverifier.h"

namespace tolvan {

// The names come out in table order, whatever the sets hold, and NULL always leads the list. A
// single match reads "NULL, Integer"; two or more get an "or" before the last one, as in "NULL,
// String, or Memo".
std::string TExpressionVerifier::TypeSetText(const TCodeSet& types, const TCodeSet& subTypes) {
  struct TName {
    uint8_t Type;
    int SubType;  // -1: any
    const char* Name;
  };
  static const TName names[] = {{fldSTRING, fldstCHAR, "FixedChar"},
                                {fldSTRING, fldstGUID, "GUID"},
                                {fldSTRING, 0, "String"},
                                {fldBYTES, -1, "Bytes"},
                                {fldVARBYTES, -1, "VarBytes"},
                                {fldBOOLEAN, -1, "Boolean"},
                                {fldSMALLINT, -1, "SmallInt"},
                                {fldWORD, -1, "Word"},
                                {fldINTEGER, fldstAUTOINC, "AutoInc"},
                                {fldINTEGER, 0, "Integer"},
                                {fldLARGEINT, -1, "LargeInt"},
                                {fldFLOAT, fldstMONEY, "Currency"},
                                {fldFLOAT, 0, "Float"},
                                {fldBCD, -1, "BCD"},
                                {fldDATE, -1, "Date"},
                                {fldTIME, -1, "Time"},
                                {fldTIMESTAMP, -1, "Timestamp"},
                                {fldBLOB, fldstMEMO, "Memo"},
                                {fldBLOB, fldstGRAPHIC, "Graphic"},
                                {fldBLOB, 0, "BLOB"}};
  std::string text = "NULL";
  int added = 0;
  size_t lastBlank = 0;
  for (const TName& n : names) {
    // One subtype set serves the whole table, so bit 0 admits the plain form of String, Integer,
    // Float and BLOB alike, provided the type's own bit is set too. Entries with -1 skip that
    // test, which also keeps -1 from being cast to a huge index.
    if (!types.test(n.Type) || (n.SubType >= 0 && !subTypes.test(static_cast<size_t>(n.SubType))))
      continue;
    text += ",";
    lastBlank = text.size();
    text += " ";
    text += n.Name;
    ++added;
  }
  // lastBlank is the index of the blank before the last name added, so the replacement leaves the
  // comma standing.
  if (added >= 2) text.replace(lastBlank, 1, " or ");
  return text;
}

// Bit i of kindBits selects names[i], so the array must stay in the order of the kind bits. 0x11
// sets bits 0 and 4 and gives "unary operator, or column name"; 0 gives an empty text.
std::string TExpressionVerifier::KindSetText(uint8_t kindBits) {
  static const char* const names[] = {
      "unary operator", "binary operator", "compare operator", "extended binary operator",
      "column name",    "constant value",  "function name"};
  std::vector<std::string> chosen;
  for (int i = 0; i < 7; ++i)
    if (kindBits & (1 << i)) chosen.emplace_back(names[i]);
  std::string text;
  for (size_t i = 0; i < chosen.size(); ++i) {
    if (i > 0) text += (i + 1 == chosen.size()) ? ", or " : ", ";
    text += chosen[i];
  }
  return text;
}

void TExpressionVerifier::RaiseErrorAt(int32_t line, int32_t column, const std::string& message) {
  TErrorContext context;
  context.Database = ContextName1.substr(0, 255);
  context.Table = ContextName2.substr(0, 255);
  // The cut comes after the phrase is appended, so an overlong message loses its end, the context
  // phrase, first.
  context.Message = (message + " in " + ContextPhrase).substr(0, 255);
  context.Line = line;
  context.Column = column;
  RaiseError(ErrorCode, context);
}

void TExpressionVerifier::RaiseErrorAtToken(const TExpToken& node, const std::string& message) {
  // The position is that of the token FindLastToken returns for the node, whereas RaiseExpected
  // reports the node's own position.
  const TExpToken* last = FindLastToken(&node);
  RaiseErrorAt(last->Line, last->Column, message);
}

void TExpressionVerifier::RaiseExpected(const TExpToken& node, const std::string& what) {
  RaiseErrorAt(node.Line, node.Column, "Expected " + what + " but instead found " + node.Text);
}

void TExpressionVerifier::RaiseExpectedTypes(const TExpToken& node, const TCodeSet& types,
                                             const TCodeSet& subTypes) {
  // With Integer as the sole match the message begins "Expected NULL, Integer expression but
  // instead found".
  RaiseExpected(node, TypeSetText(types, subTypes) + " expression");
}

void TExpressionVerifier::RaiseExpectedKinds(const TExpToken& node, uint8_t kindBits) {
  RaiseExpected(node, KindSetText(kindBits));
}

}  // namespace tolvan
