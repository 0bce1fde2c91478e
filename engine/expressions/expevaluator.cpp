// The evaluator's dispatch by node kind, the extended operators (LIKE, IN,
// BETWEEN), the conditional functions and the table functions.
#include "engine/expressions/expevaluator.h"

#include "engine/base/likepattern.h"
#include "engine/expressions/expevaldetail.h"
#include "engine/expressions/expoperators.h"
#include "engine/expressions/expvalues.h"

namespace tolvan {

using namespace expval;

namespace expeval {

void RaiseIncomplete(const TExpToken& node) {
  TErrorContext context;
  context.Message = "Internal error: incomplete expression at \"" + node.Text + "\"";
  RaiseError(TOLVAN_SQLEXEC, context);
}

}  // namespace expeval

using namespace expeval;

int32_t TExpEvalServices::SubQueryRecordCount(TDataQuery* subQuery, TExpToken& inNode) {
  (void)subQuery;
  TErrorContext context;
  context.Message = "Sub-queries cannot be evaluated here: " + inNode.Text;
  RaiseError(TOLVAN_SQLEXEC, context);
}

namespace {

TExpToken& Operand(const std::unique_ptr<TExpToken>& link, const TExpToken& node) {
  if (!link) RaiseIncomplete(node);
  return *link;
}

[[gnu::noinline]] void EvaluateBinaryNode(TExpToken& node, const TExpEvalContext& c) {
  TExpToken& left = Operand(node.Left, node);
  Evaluate(left, c);
  if (node.Code == eoAnd || node.Code == eoOr) {
    // Short circuit on the left word alone; NULL flags are not consulted.
    bool word = BooleanOf(left);
    if (word == (node.Code == eoOr)) {
      SetBoolean(node, word);
      return;
    }
  }
  TExpToken& right = Operand(node.Right, node);
  Evaluate(right, c);
  if (node.Code == eoAnd || node.Code == eoOr) {
    // The left word did not decide, so the right one does.
    node.IsNull = false;
    SetBoolean(node, BooleanOf(right));
    return;
  }
  if (node.Code >= eoEqual && node.Code <= eoLessEqual) {
    // Numbers of one type, and a BCD against an integer, go straight to
    // their order.
    if (int order = 0; SameTypeOrder(left, right, order) || BcdIntegerOrder(left, right, order)) {
      SetBoolean(node, AnswerOfOrder(node.Code, order));
      return;
    }
  }
  if (node.Code == eoAdd && IsText(left) && IsText(right)) SizeForConcatenation(node, left, right);
  EvaluateBinaryOperator(node.Code, left, right, c.Locale, node);
}

[[gnu::noinline]] void EvaluateCompareNode(TExpToken& node, const TExpEvalContext& c) {
  TExpToken& left = Operand(node.Left, node);
  TExpToken& right = Operand(node.Right, node);
  Evaluate(left, c);
  Evaluate(right, c);
  if (IsText(left))
    EvaluatePartialCompare(node.Code, node.PartialLength, node.CaseInsensitive, c.Locale, node,
                           right, left);
  else
    EvaluateBinaryOperator(node.Code, left, right, c.Locale, node);
}

[[gnu::noinline]] void EvaluateExtendedNode(TExpToken& node, const TExpEvalContext& c) {
  bool answer = false;
  switch (node.Code) {
    case eoLike:
    case eoNotLike: {
      TExpToken& value = EvalArg(node, 0, c);
      TExpToken& pattern = EvalArg(node, 1, c);
      // The escape operand is mostly a constant, but any primary may stand
      // there (a column, a function), so it is evaluated too.
      const TExpToken* escape = node.GetArgument(2) != nullptr ? &EvalArg(node, 2, c) : nullptr;
      std::string_view escapeText = escape != nullptr ? TextOf(*escape) : std::string_view();
      char escapeChar = escapeText.empty() ? 0 : escapeText[0];
      bool like = !value.IsNull && !pattern.IsNull &&
                  MatchLikeP(c.Locale, TextOf(value), TextOf(pattern), escapeChar);
      answer = node.Code == eoLike ? like : !like;
      break;
    }
    case eoInList:
    case eoNotInList: {
      TExpToken& value = EvalArg(node, 0, c);
      bool found = false;
      size_t i = 1;
      if (value.DataType == fldINTEGER && !value.IsNull) {
        // The commonest list, Integer constants against an Integer: the
        // value is read once, and each member in place while they last.
        const auto v = Read<int32_t>(value);
        for (; i < node.ArgCount(); ++i) {
          TExpToken* member = node.GetArgument(i);
          if (member == nullptr || member->Kind != ekConstant || member->DataType != fldINTEGER ||
              member->IsNull)
            break;
          member->Overflow = false;
          found = Read<int32_t>(*member) == v;
          SetBoolean(node, found);
          if (found) break;
        }
      }
      for (; i < node.ArgCount() && !found; ++i) {
        TExpToken& member = EvalArg(node, i, c);
        if (int order = 0; SameTypeOrder(value, member, order)) {
          found = order == 0;
          SetBoolean(node, found);
        } else {
          EvaluateBinaryOperator(eoEqual, value, member, c.Locale, node);
          found = BooleanOf(node);
        }
      }
      answer = node.Code == eoInList ? found : !found;
      break;
    }
    case eoInSelect:
    case eoNotInSelect: {
      TExpToken& subQuery = Arg(node, 1);
      TExpEvalServices none;
      TExpEvalServices& services = c.Services != nullptr ? *c.Services : none;
      bool found = services.SubQueryRecordCount(subQuery.QueryLink, node) != 0;
      answer = node.Code == eoInSelect ? found : !found;
      break;
    }
    case eoBetween:
    case eoNotBetween: {
      TExpToken& value = EvalArg(node, 0, c);
      TExpToken& low = EvalArg(node, 1, c);
      TExpToken& high = EvalArg(node, 2, c);
      // Numbers of one type go straight to their order; the node's word
      // takes each answer as the comparison operators would write it.
      int order = 0;
      bool inside = false;
      if (SameTypeOrder(value, low, order)) {
        inside = order == 0 || order == 1;
        SetBoolean(node, inside);
      } else {
        EvaluateBinaryOperator(eoGreaterEqual, value, low, c.Locale, node);
        inside = BooleanOf(node);
      }
      if (inside) {
        if (SameTypeOrder(value, high, order)) {
          inside = order == 0 || order == -1;
          SetBoolean(node, inside);
        } else {
          EvaluateBinaryOperator(eoLessEqual, value, high, c.Locale, node);
          inside = BooleanOf(node);
        }
      }
      answer = node.Code == eoBetween ? inside : !inside;
      break;
    }
    default: return;
  }
  node.IsNull = false;
  SetBoolean(node, answer);
}

// IF, IFNULL, COALESCE, NULLIF, CASE and the CASE lists. Only the branch
// taken is evaluated; its value is cast into the node's own type.
bool EvaluateConditional(TExpToken& node, const TExpEvalContext& c) {
  switch (node.Code) {
    case efIf: {
      bool condition = BooleanOf(EvalArg(node, 0, c));
      CastValue(node, EvalArg(node, condition ? 1 : 2, c));
      return true;
    }
    case efIfNull: {
      bool isNull = EvalArg(node, 0, c).IsNull;
      CastValue(node, EvalArg(node, isNull ? 1 : 2, c));
      return true;
    }
    case efCoalesce:
      for (size_t i = 0; i < node.ArgCount(); ++i) {
        TExpToken& arg = EvalArg(node, i, c);
        if (!arg.IsNull) {
          CastValue(node, arg);
          return true;
        }
      }
      SetNullCleared(node);
      return true;
    case efNullIf: {
      TExpToken& a = EvalArg(node, 0, c);
      TExpToken& b = EvalArg(node, 1, c);
      // The verifier's Boolean work node takes the comparison; without one
      // the node itself serves, as it is overwritten next anyway.
      TExpToken* work = node.GetArgument(2);
      TExpToken& scratch = work != nullptr ? *work : node;
      EvaluateBinaryOperator(eoEqual, a, b, c.Locale, scratch);
      if (BooleanOf(scratch)) {
        SetNullCleared(node);
      } else {
        // The flag is cleared before a is copied in, so a NULL a stays NULL.
        node.IsNull = false;
        node.AssignValue(a);
      }
      return true;
    }
    case efCase: {
      TExpToken& whens = Arg(node, 0);
      TExpToken& thens = Arg(node, 1);
      for (size_t i = 0; i < whens.ArgCount(); ++i) {
        if (BooleanOf(EvalArg(whens, i, c))) {
          CastValue(node, EvalArg(thens, i, c));
          return true;
        }
      }
      if (thens.ArgCount() > whens.ArgCount()) {
        CastValue(node, EvalArg(thens, whens.ArgCount(), c));
      } else {
        // No ELSE entry: NULL rather than the value of an earlier record.
        SetNullCleared(node);
      }
      return true;
    }
    case efCaseWhen:
    case efCaseThen:
      for (size_t i = 0; i < node.ArgCount(); ++i)
        if (node.GetArgument(i) != nullptr) EvalArg(node, i, c);
      return true;
    default: return false;
  }
}

// Aggregates (per-row values for the SQL engine), the table functions and CAST.
bool EvaluateOtherFunction(TExpToken& node, const TExpEvalContext& c) {
  switch (node.Code) {
    case efSum:
    case efRunSum:
    case efCount:
    case efMin:
    case efMax:
    case efAvg:
    case efStdDev:
      if (node.GetArgument(0) != nullptr) node.AssignValue(EvalArg(node, 0, c));
      return true;
    case efTextSearch:
    case efTextOccurs: {
      TExpToken& words = EvalArg(node, 0, c);
      TExpToken& column = EvalArg(node, 1, c);
      TExpCursorAccess* cursor =
          c.Services != nullptr ? c.Services->CursorOf(column.SourceLink) : nullptr;
      std::string_view value = TextOf(column);
      if (node.Code == efTextSearch) {
        bool found = cursor != nullptr && cursor->TextSearch(column.FieldNo, column.Name,
                                                             column.Size - 1, value, TextOf(words));
        SetBoolean(node, found);
      } else {
        int32_t count = cursor != nullptr
                            ? cursor->TextOccurs(column.FieldNo, column.Name, value, TextOf(words))
                            : 0;
        StoreInt(node, count);
      }
      return true;
    }
    case efLastAutoInc:
    case efIdentCurrent: {
      TExpCursorAccess* cursor =
          c.Services != nullptr ? c.Services->CursorOf(node.SourceLink) : nullptr;
      StoreInt(node, cursor != nullptr ? cursor->GetLastAutoIncValue() : 0);
      return true;
    }
    case efCast: CastValue(node, EvalArg(node, 0, c)); return true;
    case efCustom: EvaluateCustomFunction(node, c); return true;
    default: return false;
  }
}

[[gnu::noinline]] void EvaluateFunctionNode(TExpToken& node, const TExpEvalContext& c) {
  if (EvaluateConditional(node, c) || EvaluateStringFunction(node, c) ||
      EvaluateNumericFunction(node, c) || EvaluateDateFunction(node, c) ||
      EvaluateOtherFunction(node, c))
    return;
  // A code without an entry leaves the node as it is.
}

// Cold paths kept out of the dispatch below, so that it needs no stack frame
// of its own and reaches each kind's evaluation by a jump.
[[gnu::noinline]] void EvaluateUnaryNode(TExpToken& node, const TExpEvalContext& c) {
  TExpToken& operand = Operand(node.Left, node);
  Evaluate(operand, c);
  EvaluateUnaryOperator(node.Code, operand, node);
}

[[noreturn, gnu::noinline, gnu::cold]] void RaiseColumnWithoutCallback(const TExpToken& node) {
  TErrorContext context;
  context.Message = "Internal error: Column \"" + node.Name + "\" specified illegally";
  context.Line = 0;
  context.Column = 0;
  RaiseError(TOLVAN_SQLPARSE, context);
}

}  // namespace

void EvaluateExpression(TExpToken& node, const TExpEvalContext& c) {
  node.Overflow = false;
  switch (node.Kind) {
    case ekUnary: node.IsNull = false; return EvaluateUnaryNode(node, c);
    case ekBinary: node.IsNull = false; return EvaluateBinaryNode(node, c);
    case ekCompare: node.IsNull = false; return EvaluateCompareNode(node, c);
    case ekExtended: node.IsNull = false; return EvaluateExtendedNode(node, c);
    case ekColumn:
      node.IsNull = false;
      if (c.Column == nullptr) RaiseColumnWithoutCallback(node);
      c.Column(c.Owner, c.Record, node);
      return;
    case ekFunction: node.IsNull = false; return EvaluateFunctionNode(node, c);
    default: return;  // constants stand as they are
  }
}

}  // namespace tolvan
