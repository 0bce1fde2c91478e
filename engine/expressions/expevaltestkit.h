// Test and benchmark support for the evaluator: an in-memory record of typed
// columns, the column resolver and column callback over it, and parsing plus
// verification of expression texts against it.
#pragma once

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/base/numberutils.h"
#include "engine/expressions/expevaluator.h"
#include "engine/expressions/expparser.h"
#include "engine/expressions/expverifier.h"

namespace tolvan::testkit {

struct TTestColumn {
  std::string Name;
  uint8_t Type = 0;
  uint8_t SubType = 0;
  int32_t Size = 0;  // declared value size (strings: length + 1)
  uint8_t Scale = 0;
  std::vector<uint8_t> Value;
  bool Null = true;
};

class TTestRecord {
 public:
  TTestRecord& Define(const std::string& name, uint8_t type, int32_t size, uint8_t subType = 0,
                      uint8_t scale = 0) {
    Columns.push_back({name, type, subType, size, scale,
                       std::vector<uint8_t>(static_cast<size_t>(size), 0), true});
    return *this;
  }
  TTestColumn& Column(const std::string& name) {
    for (auto& c : Columns)
      if (c.Name == name) return c;
    throw std::runtime_error("no column " + name);
  }
  template <typename T>
  TTestRecord& Set(const std::string& name, T value) {
    TTestColumn& c = Column(name);
    c.Value.assign(c.Value.size(), 0);
    std::memcpy(c.Value.data(), &value, std::min(sizeof(T), c.Value.size()));
    c.Null = false;
    return *this;
  }
  TTestRecord& SetText(const std::string& name, const std::string& text) {
    TTestColumn& c = Column(name);
    c.Value.assign(text.begin(), text.end());
    c.Value.push_back(0);
    c.Null = false;
    return *this;
  }
  TTestRecord& SetBcd(const std::string& name, Currency value, int scale) {
    TBcd bcd = CurrencyToBcd(scale, value);
    TTestColumn& c = Column(name);
    c.Value.assign(bcd.begin(), bcd.end());
    c.Null = false;
    return *this;
  }
  TTestRecord& SetNull(const std::string& name) {
    Column(name).Null = true;
    return *this;
  }

  std::vector<TTestColumn> Columns;
};

// Column callback: copies the column's value into the node (FieldNo is the
// column's index, set by the resolver).
inline bool FillColumn(void*, const void* record, TExpToken& node) {
  const auto& rec = *static_cast<const TTestRecord*>(record);
  const TTestColumn& c = rec.Columns.at(node.FieldNo);
  node.IsNull = c.Null;
  int32_t size = static_cast<int32_t>(c.Value.size());
  node.SetDataSize(std::max(size, 1));
  if (size > 0) std::memcpy(node.Value(), c.Value.data(), c.Value.size());
  return true;
}

// Parses a whole filter or SQL expression; predicates, aggregates and
// parameters are allowed. The tree is not verified.
inline TExpTree Parse(const std::string& text) {
  TExpressionParser parser;
  parser.SetSource(text);
  return parser.ParseWholeExpression(pfPredicates | pfAggregates | pfParameters);
}

// Parses and verifies a filter or SQL expression over the record's columns.
inline TExpTree Verified(TTestRecord& record, const std::string& text, bool condition = false) {
  TExpTree tree = Parse(text);
  TExpressionVerifier verifier;
  verifier.SetColumnResolver([&record](TExpToken& column) {
    for (size_t i = 0; i < record.Columns.size(); ++i)
      if (record.Columns[i].Name == column.Name) {
        column.FieldNo = static_cast<uint16_t>(i);
        column.DataType = record.Columns[i].Type;
        column.SubType = record.Columns[i].SubType;
        column.Size = record.Columns[i].Size;
        column.Scale = record.Columns[i].Scale;
        return true;
      }
    return false;
  });
  verifier.Verify(*tree, condition, true);
  return tree;
}

inline TExpEvalContext ContextFor(const TTestRecord& record, uint32_t locale = 0) {
  return TExpEvalContext{&record, nullptr, locale, FillColumn, nullptr};
}

}  // namespace tolvan::testkit
