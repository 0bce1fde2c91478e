// PrepareExpressionTree: a prepared copy of a verified tree, node by node.
#include "engine/expressions/expprepare.h"

#include <cstring>

#include "engine/expressions/expoperators.h"
#include "engine/expressions/expvalues.h"

namespace tolvan {

using namespace expval;

namespace {

class TPreparer {
 public:
  TPreparer(const TExpEvalContext& context, bool caseInsensitive, bool noPartial)
      : Context_(context), CaseInsensitive_(caseInsensitive), NoPartial_(noPartial) {}

  TExpTree Prepare(const TExpToken* n) {
    if (n == nullptr) return nullptr;
    switch (n->Kind) {
      case ekUnary: {
        if (!ContainsColumnReference(n->Left.get())) return FoldConstantNode(*n, *n, Context_);
        TExpTree c = Copy(*n);
        c->Left = Prepare(n->Left.get());
        return c;
      }
      case ekBinary:
      case ekCompare:
        if (n->Code >= eoEqual && n->Code <= eoLessEqual) return PrepareComparison(*n);
        return CopyWithOperands(*n);
      case ekExtended: return PrepareExtended(*n);
      case ekColumn:
      case ekConstant: return Copy(*n);
      case ekFunction: {
        TExpTree c = Copy(*n);
        for (size_t i = 0; i < n->ArgCount(); ++i) {
          const TExpToken* arg = n->GetArgument(i);
          // CASE keeps its WHEN and THEN lists as lists.
          bool list = arg != nullptr && arg->Kind == ekFunction &&
                      (arg->Code == efCaseWhen || arg->Code == efCaseThen);
          c->SetArgument(i, list ? Prepare(arg) : PrepareOrFold(arg, arg));
        }
        return c;
      }
      default: return nullptr;
    }
  }

 private:
  static TExpTree Copy(const TExpToken& n) {
    auto c = std::make_unique<TExpToken>();
    c->AssignFields(n);
    return c;
  }

  // Prepared when it reads a column, else folded against `reference`.
  TExpTree PrepareOrFold(const TExpToken* x, const TExpToken* reference) {
    if (x == nullptr) return nullptr;
    if (ContainsColumnReference(x)) return Prepare(x);
    return FoldConstantNode(reference != nullptr ? *reference : *x, *x, Context_);
  }

  TExpTree CopyWithOperands(const TExpToken& n) {
    TExpTree c = Copy(n);
    c->Left = PrepareOrFold(n.Left.get(), n.Left.get());
    c->Right = PrepareOrFold(n.Right.get(), n.Right.get());
    return c;
  }

  static bool SameCaseFunctions(const TExpToken* column, const TExpToken* other) {
    return IsCaseFunctionOfColumn(column) && IsCaseFunction(other) && column->Code == other->Code;
  }

  // Cuts a String constant's value after `count` characters.
  static void CutText(TExpToken& k, int32_t count) {
    Reserve(k, count + 1);
    k.Value()[count] = 0;
    k.Size = count + 1;
  }

  TExpTree PrepareComparison(const TExpToken& n) {
    TExpTree c = Copy(n);
    if (SameCaseFunctions(n.Left.get(), n.Right.get())) c->CaseInsensitive = true;
    c->Left = Prepare(n.Left.get());
    c->Right = PrepareOrFold(n.Right.get(), n.Left.get());
    if (!c->Left || !c->Right) return c;
    TExpToken& k = *c->Right;
    if (k.Kind != ekConstant) return c;
    if (k.Overflow) {
      AdjustInexactComparison(*c);
      return c;
    }
    if (k.DataType != fldSTRING || (c->Code != eoEqual && c->Code != eoNotEqual)) return c;

    std::string_view text = TextOf(k);
    const bool wildcard = IsTrailingWildcardPattern(text, '*', 0);
    if (!wildcard && !CaseInsensitive_) return c;
    c->Kind = ekCompare;
    c->CaseInsensitive = CaseInsensitive_;
    c->PartialLength = 0;
    if (wildcard && !NoPartial_) {
      size_t count = text.find_last_not_of('*');
      count = count == std::string_view::npos ? 0 : count + 1;
      if (count == 0) {
        MakeConstantComparison(*c, c->Code == eoEqual);
        return c;
      }
      c->PartialLength = static_cast<int32_t>(count);
      CutText(k, static_cast<int32_t>(count));
    }
    return c;
  }

  TExpTree PrepareExtended(const TExpToken& n) {
    TExpTree c = Copy(n);
    const TExpToken* value = n.GetArgument(0);
    switch (n.Code) {
      case eoLike:
      case eoNotLike: {
        if (SameCaseFunctions(value, n.GetArgument(1))) c->CaseInsensitive = true;
        TExpTree left = Prepare(value);
        TExpTree pattern = PrepareOrFold(n.GetArgument(1), value);
        TExpTree escape = Prepare(n.GetArgument(2));
        if (left && pattern && TryPrefixLike(*c, escape.get(), left, pattern)) return c;
        c->SetArgument(0, std::move(left));
        c->SetArgument(1, std::move(pattern));
        if (escape) c->SetArgument(2, std::move(escape));
        return c;
      }
      case eoInList:
      case eoNotInList:
      case eoBetween:
      case eoNotBetween: {
        bool same = IsCaseFunctionOfColumn(value);
        for (size_t i = 1; i < n.ArgCount() && same; ++i)
          same = SameCaseFunctions(value, n.GetArgument(i));
        if (same) c->CaseInsensitive = true;
        c->SetArgument(0, Prepare(value));
        for (size_t i = 1; i < n.ArgCount(); ++i)
          c->SetArgument(i, PrepareOrFold(n.GetArgument(i), value));
        AdjustInexactMembers(*c);
        return c;
      }
      default:
        for (size_t i = 0; i < n.ArgCount(); ++i) c->SetArgument(i, Prepare(n.GetArgument(i)));
        return c;
    }
  }

  // A pattern of "%" only matches every value but NULL, which LIKE never
  // matches: the node becomes x IS NOT NULL (x IS NULL for NOT LIKE), in the
  // form the parser gives those tests, so that the prepared filter selects the
  // rows the LIKE itself selects.
  static void MakeNullTest(TExpToken& c, bool isNull, TExpTree operand) {
    auto null = std::make_unique<TExpToken>();
    null->Kind = ekConstant;
    null->Text = "NULL";
    null->IsNull = true;
    null->DataType = operand->DataType;
    null->SubType = operand->SubType;
    null->Scale = operand->Scale;
    if (operand->Size > 0) null->SetDataSize(operand->Size);
    c.Kind = ekBinary;
    c.Code = isNull ? eoEqual : eoNotEqual;
    c.Text = isNull ? "=" : "<>";
    c.PartialLength = 0;
    c.CaseInsensitive = false;
    c.Left = std::move(operand);
    c.Right = std::move(null);
  }

  // LIKE with a constant pattern whose only wildcards are a trailing run of
  // "%" (and no "_") becomes a prefix compare node (= for LIKE, <> for NOT
  // LIKE). Answers false, leaving everything, when the pattern does not
  // qualify.
  static bool TryPrefixLike(TExpToken& c, const TExpToken* escapeNode, TExpTree& left,
                            TExpTree& pattern) {
    TExpToken& k = *pattern;
    if (k.Kind != ekConstant || k.DataType != fldSTRING || k.IsNull) return false;
    // An escape that is not a constant is known only record by record.
    if (escapeNode != nullptr && escapeNode->Kind != ekConstant) return false;
    std::string_view escapeText = escapeNode != nullptr ? TextOf(*escapeNode) : std::string_view();
    const char e = escapeText.empty() ? 0 : escapeText[0];
    std::string text(TextOf(k));
    if (!IsTrailingWildcardPattern(text, '%', e) || text.find('_') != std::string::npos)
      return false;
    // Walk back over the trailing "%" run; an escaped "%" becomes a literal.
    size_t count = text.size();
    while (count > 0 && text[count - 1] == '%') {
      --count;
      if (count > 0 && e != 0 && text[count - 1] == e) {
        text[count - 1] = '%';
        break;
      }
    }
    // Any other escape character would have to be decoded first: such
    // patterns stay LIKE.
    if (e != 0 && text.substr(0, count).find(e) != std::string::npos) return false;
    const bool like = c.Code == eoLike;
    c.Kind = ekCompare;
    c.Code = like ? eoEqual : eoNotEqual;
    c.Text = like ? "=" : "<>";
    if (count == 0) {
      MakeNullTest(c, !like, std::move(left));
      return true;
    }
    std::memcpy(k.Value(), text.data(), count);
    CutText(k, static_cast<int32_t>(count));
    c.PartialLength = static_cast<int32_t>(count);
    c.Left = std::move(left);
    c.Right = std::move(pattern);
    return true;
  }

  const TExpEvalContext& Context_;
  const bool CaseInsensitive_;
  const bool NoPartial_;
};

}  // namespace

TExpTree PrepareExpressionTree(const TExpToken* tree, const TExpEvalContext& context,
                               bool caseInsensitive, bool noPartialCompare) {
  return TPreparer(context, caseInsensitive, noPartialCompare).Prepare(tree);
}

}  // namespace tolvan
