// String functions of the evaluator. Positions and lengths count bytes;
// results are built in the node's own buffer, and an empty result of
// SUBSTRING, REPLACE, the TRIM forms, LEFT, RIGHT and REPEAT is NULL.
#include <cstring>

#include "engine/base/locales.h"
#include "engine/base/os.h"
#include "engine/expressions/expevaldetail.h"
#include "engine/expressions/expoperators.h"
#include "engine/expressions/expvalues.h"

namespace tolvan::expeval {

using namespace expval;

namespace {

// A count argument: integer types as their low 32 bits, anything else 0.
int64_t CountOf(const TExpToken& n) { return IsInteger(n) ? static_cast<int32_t>(IntOf(n)) : 0; }

// Sizes the node for a text of `length` bytes and answers where to write it.
char* TextBuffer(TExpToken& node, int64_t length) {
  if (length < 0) length = 0;
  if (length + 1 > MaxComputedValueSize) RaiseValueRange(node);
  node.SetDataSize(static_cast<int32_t>(length + 1));
  Reserve(node, static_cast<int32_t>(length + 1));
  return reinterpret_cast<char*>(node.Value());
}

// Terminates the text written at the node's value. TRIM works in place on a
// copied value, which may fill its buffer without a terminator (a damaged
// record): the buffer then grows by the one byte.
void FinishText(TExpToken& node, int64_t length, bool emptyIsNull) {
  const auto terminated = static_cast<int32_t>(length + 1);
  if (node.Size < terminated) node.SetDataSize(terminated);
  Reserve(node, terminated);
  node.Value()[length] = 0;
  if (length == 0 && emptyIsNull) node.IsNull = true;
}

void SetText(TExpToken& node, std::string_view text, bool emptyIsNull) {
  char* out = TextBuffer(node, static_cast<int64_t>(text.size()));
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  FinishText(node, static_cast<int64_t>(text.size()), emptyIsNull);
}

void Substring(TExpToken& node, const TExpEvalContext& c) {
  std::string_view x = TextOf(EvalArg(node, 0, c));
  int64_t start = std::max<int64_t>(CountOf(EvalArg(node, 1, c)), 1);
  int64_t count = static_cast<int64_t>(x.size()) - start + 1;
  if (node.GetArgument(2) != nullptr) count = std::min(count, CountOf(EvalArg(node, 2, c)));
  if (count <= 0) return SetText(node, {}, true);
  SetText(node, x.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)), true);
}

void Replace(TExpToken& node, const TExpEvalContext& c) {
  std::string_view text = TextOf(EvalArg(node, 2, c));
  std::string_view with = TextOf(EvalArg(node, 1, c));
  std::string_view what = TextOf(EvalArg(node, 0, c));
  if (what.empty() || what == with) return SetText(node, text, true);
  int64_t occurrences = 0;
  for (size_t p = text.find(what); p != std::string_view::npos;
       p = text.find(what, p + what.size()))
    ++occurrences;
  int64_t length =
      static_cast<int64_t>(text.size()) +
      occurrences * (static_cast<int64_t>(with.size()) - static_cast<int64_t>(what.size()));
  char* out = TextBuffer(node, length);
  size_t from = 0, at = 0;
  for (size_t p = text.find(what); p != std::string_view::npos; p = text.find(what, from)) {
    std::memcpy(out + at, text.data() + from, p - from);
    at += p - from;
    std::memcpy(out + at, with.data(), with.size());
    at += with.size();
    from = p + what.size();
  }
  std::memcpy(out + at, text.data() + from, text.size() - from);
  FinishText(node, length, true);
}

void Trim(TExpToken& node, const TExpEvalContext& c) {
  // Argument 0 holds the character to trim. It is mostly a constant, but any
  // primary may stand there (a column, a function), so it is evaluated too.
  std::string_view chars = TextOf(EvalArg(node, 0, c));
  TExpToken& x = EvalArg(node, 1, c);
  node.AssignValue(x);
  if (node.Size < 1) node.SetDataSize(1);
  std::string_view text = TextOf(node);
  size_t first = 0, last = text.size();
  if (!chars.empty()) {
    char ch = chars[0];
    if (node.Code != efRTrim)
      while (first < last && text[first] == ch) ++first;
    if (node.Code != efLTrim)
      while (last > first && text[last - 1] == ch) --last;
  }
  char* out = reinterpret_cast<char*>(node.Value());
  std::memmove(out, out + first, last - first);
  FinishText(node, static_cast<int64_t>(last - first), true);
}

void LeftRightRepeat(TExpToken& node, const TExpEvalContext& c) {
  std::string_view x = TextOf(EvalArg(node, 0, c));
  // Counts are taken in 64 bits; LEFT and RIGHT never need more than the
  // text itself, and REPEAT is refused beyond the value size limit.
  int64_t n = std::max<int64_t>(CountOf(EvalArg(node, 1, c)), 0);
  const int64_t length = static_cast<int64_t>(x.size());
  if (node.Code == efRepeat) {
    int64_t total = n * length;
    char* out = TextBuffer(node, total);
    for (int64_t i = 0; i < n && length > 0; ++i) std::memcpy(out + i * length, x.data(), x.size());
    return FinishText(node, total, true);
  }
  int64_t take = std::min(n, length);
  size_t from = node.Code == efLeft ? 0 : static_cast<size_t>(length - take);
  SetText(node, x.substr(from, static_cast<size_t>(take)), true);
}

}  // namespace

bool EvaluateStringFunction(TExpToken& node, const TExpEvalContext& c) {
  switch (node.Code) {
    case efUpper:
    case efLower: {
      node.AssignValue(EvalArg(node, 0, c));
      char* text = reinterpret_cast<char*>(node.Value());
      size_t length = static_cast<size_t>(std::clamp(node.Size, 0, node.ValueCapacity()));
      if (node.Code == efUpper)
        LocaleUpperCase(c.Locale, text, length);
      else
        LocaleLowerCase(c.Locale, text, length);
      return true;
    }
    case efSubstring: Substring(node, c); return true;
    case efReplace: Replace(node, c); return true;
    case efPos:
    case efOccurs: {
      std::string_view sought = TextOf(EvalArg(node, 0, c));
      TExpToken& searched = EvalArg(node, 1, c);
      std::string_view text = TextOf(searched);
      int64_t answer = 0;
      if (!sought.empty() && !searched.IsNull) {
        if (node.Code == efPos) {
          size_t p = text.find(sought);
          answer = p == std::string_view::npos ? 0 : static_cast<int64_t>(p) + 1;
        } else {
          for (size_t p = text.find(sought); p != std::string_view::npos;
               p = text.find(sought, p + sought.size()))
            ++answer;
        }
      }
      StoreInt(node, answer);
      return true;
    }
    case efLTrim:
    case efRTrim:
    case efAllTrim: Trim(node, c); return true;
    case efLength: {
      TExpToken& x = EvalArg(node, 0, c);
      StoreInt(node, x.IsNull ? 0 : static_cast<int64_t>(TextOf(x).size()));
      return true;
    }
    case efLeft:
    case efRight:
    case efRepeat: LeftRightRepeat(node, c); return true;
    case efConcat: {
      TExpToken& a = EvalArg(node, 0, c);
      TExpToken& b = EvalArg(node, 1, c);
      SizeForConcatenation(node, a, b);
      EvaluateBinaryOperator(eoAdd, a, b, c.Locale, node);
      return true;
    }
    case efCurrentGuid: SetText(node, NewGuidText(), false); return true;
    default: return false;
  }
}

}  // namespace tolvan::expeval
