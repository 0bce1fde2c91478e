// The table, rows and change ops shared by the commit crash tests and their
// helper program (journalcrash_helper.cpp). Included by those only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/tables/tabledefinition.h"
#include "engine/tables/tabletestkit.h"

namespace tolvan {

constexpr int32_t kAccId = 1, kAccName = 2, kAccAmount = 3, kAccMemo = 4;

struct TAccRow {
  int32_t Id = 0;
  int32_t Amount = 0;
  int32_t MemoLength = 0;
  // Lets whole TAccRows maps be compared with ==.
  bool operator==(const TAccRow&) const = default;
};

// 'i' append, 'u' change, 'd' delete (Row.Id only).
struct TAccOp {
  char Kind = 'i';
  TAccRow Row;
};

using TAccRows = std::map<int32_t, TAccRow>;

// The bytes depend on id, amount and position, so a memo can be checked from its row alone. Id 1
// with amount 100 gives 131 % 26 = 1, so its memo starts "bcd".
inline std::vector<uint8_t> RowMemo(const TAccRow& row) {
  std::vector<uint8_t> memo(static_cast<size_t>(row.MemoLength));
  for (size_t k = 0; k < memo.size(); ++k) {
    memo[k] = static_cast<uint8_t>(
        'a' + (static_cast<uint32_t>(row.Id) * 31 + static_cast<uint32_t>(row.Amount) + k) % 26);
  }
  return memo;
}

// Writes the form ParseAccOp reads back: "i20:2000:150" for an append, just "d3" for a delete.
inline std::string AccOpText(const TAccOp& op) {
  std::string text(1, op.Kind);
  text += std::to_string(op.Row.Id);
  if (op.Kind != 'd') {
    text += ":" + std::to_string(op.Row.Amount) + ":" + std::to_string(op.Row.MemoLength);
  }
  return text;
}

inline TAccOp ParseAccOp(const std::string& text) {
  TAccOp op;
  op.Kind = text.empty() ? 'x' : text[0];
  size_t at = 1;
  // Reads the number at `at` and steps past its colon. After the last number find gives npos, and
  // substr then stops at the end of the text. A number left out makes std::stoi throw.
  auto next = [&] {
    const size_t end = text.find(':', at);
    const int32_t value = std::stoi(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
    return value;
  };
  op.Row.Id = next();
  if (op.Kind != 'd') {
    op.Row.Amount = next();
    op.Row.MemoLength = next();
  }
  return op;
}

// Keeps the expected rows in step with the table; append and change both store the whole row under
// its id.
inline void ApplyAccOp(TAccRows& rows, const TAccOp& op) {
  if (op.Kind == 'd') {
    rows.erase(op.Row.Id);
  } else {
    rows[op.Row.Id] = op.Row;
  }
}

inline TTableDefinition AccDefinition() {
  TTableDefinition definition;
  definition.Fields = {
      MakeField(kAccId, "id", fldINTEGER), MakeField(kAccName, "name", fldSTRING, fldstCHAR, 12),
      MakeField(kAccAmount, "amount", fldINTEGER), MakeField(kAccMemo, "memo", fldBLOB, fldstMEMO)};
  // Small blocks make even short memos span several: 240 bytes need at least four.
  definition.BlobBlockSize = 64;
  TIndexDescriptor byName;
  byName.Name = "byname";
  byName.FieldCount = 1;
  byName.FieldNumbers[0] = kAccName;
  // Slot 0 belongs to the primary index, so the first secondary index goes in slot 1 and
  // IndexCount leaves the primary out.
  definition.Indexes[1] = byName;
  definition.IndexCount = 1;
  return definition;
}

}  // namespace tolvan
