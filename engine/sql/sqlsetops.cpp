// UNION, INTERSECT and EXCEPT chains: the rows of each following query are
// merged into the first query's result table, step by step in statement
// order, then TOP trims the merged result.
//
// Rows are matched by a digest of their visible columns' values: NULL flags
// and value bytes, BLOBs by their content. Hidden columns (the counters of
// AVG and STDDEV, hidden aggregates) and the rows' stored record digests
// take no part, so a row of the first result and an incoming row with the
// same values always match. The digests of the result rows are kept in
// memory for one step; the marks of an INTERSECT step live there too and
// start empty at every step, so each step keeps exactly the rows it matched.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/expressions/valueconvert.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlvalues.h"
#include "engine/storage/digest.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/resultappend.h"

namespace tolvan {

namespace {

// The result columns of a query that the user sees, by field number.
std::vector<int32_t> VisibleColumns(const TDataQuery& query) {
  std::vector<int32_t> columns;
  for (const auto& field : query.ResultFields)
    if (!field->IsHiddenAggregate) columns.push_back(field->ResultColumn);
  return columns;
}

// The whole BLOB of a field of `record` (empty when NULL or empty).
std::vector<uint8_t> ReadWholeBlob(TDataCursor& cursor, int32_t field, std::span<uint8_t> record) {
  if (cursor.GetFieldData(field, record)) return {};
  const int32_t size = cursor.OpenBlob(field, record, false, BlobRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(size > 0 ? size : 0));
  try {
    if (size > 0) cursor.GetBlob(field, record, false, 0, size, bytes.data());
  } catch (...) {
    cursor.FreeBlob(field, record, false);
    throw;
  }
  cursor.FreeBlob(field, record, false);
  return bytes;
}

// A BLOB value of an incoming row; none for NULL.
using TBlobValue = std::optional<std::vector<uint8_t>>;

// Digest of the visible columns of a record of `cursor`. `blobs` holds the
// BLOB columns' values when the record's BLOBs are not stored (an incoming
// row), indexed like `columns`.
TDigest RowDigest(TDataCursor& cursor, std::span<uint8_t> record,
                  const std::vector<int32_t>& columns, const std::vector<TBlobValue>* blobs) {
  TMD5Context context;
  MD5Init(context);
  std::vector<uint8_t> value;
  for (size_t i = 0; i < columns.size(); ++i) {
    const int32_t field = columns[i];
    const TFieldDescriptor& desc = cursor.GetFieldDesc(field);
    value.assign(static_cast<size_t>(desc.PhysicalSize) + 8, 0);
    const bool null = desc.FieldType == fldBLOB && blobs
                          ? !(*blobs)[i].has_value()
                          : cursor.GetFieldData(field, record, value);
    const uint8_t flag = null ? 0 : 1;
    MD5Update(context, &flag, 1);
    if (null) continue;
    if (desc.FieldType == fldBLOB) {
      const std::vector<uint8_t> content =
          blobs ? *(*blobs)[i] : ReadWholeBlob(cursor, field, record);
      const uint64_t size = content.size();
      MD5Update(context, &size, sizeof size);
      if (!content.empty()) MD5Update(context, content.data(), content.size());
      continue;
    }
    size_t size = static_cast<size_t>(desc.PhysicalSize);
    // A text ends at its terminating zero: the bytes behind it are no part
    // of the value.
    if (desc.FieldType == fldSTRING) size = strnlen(reinterpret_cast<char*>(value.data()), size);
    MD5Update(context, value.data(), size);
  }
  TDigest digest{};
  MD5Final(context, digest);
  return digest;
}

bool IsNumericType(uint8_t type) {
  return IsIntegerType(type) || type == fldFLOAT || type == fldBCD;
}

// Converts an incoming value to the first query's column type. A number
// that the narrower type cannot hold (it would be clamped or cut) does not
// convert: converted back it would differ from the value it came from.
bool ConvertMergedValue(const TFieldDescriptor& from, const TFieldDescriptor& to, uint8_t* value,
                        size_t room) {
  const std::vector<uint8_t> original(value, value + room);
  if (!ConvertFieldValue(from.FieldType, from.PhysicalSize, value, room, to.Decimals,
                         to.PhysicalSize, to.FieldType))
    return false;
  if (!IsNumericType(from.FieldType) || !IsNumericType(to.FieldType) || to.FieldType == fldFLOAT)
    return true;
  std::vector<uint8_t> back(value, value + room);
  if (!ConvertFieldValue(to.FieldType, to.PhysicalSize, back.data(), back.size(), from.Decimals,
                         from.PhysicalSize, from.FieldType))
    return false;
  return std::memcmp(back.data(), original.data(), static_cast<size_t>(from.PhysicalSize)) == 0;
}

// The rows of the first result for one merge step: their digests, and the
// records found by each digest in primary order.
struct TResultRows {
  std::map<TDigest, std::vector<uint32_t>> ByDigest;
};

}  // namespace

void TDataQuery::MergeSetQueries() {
  if (SetQueries.empty() || !TargetCursor) return;
  TDataCursor& result = *TargetCursor;
  result.Resync();
  result.SelectIndex(0);
  const std::vector<int32_t> mine = VisibleColumns(*this);
  std::vector<uint8_t> row(result.GetRecordBufferLength());

  // Deletes the result rows whose record number is in `doomed`, or (with
  // `keep`) every row not in `keep`.
  auto deleteRows = [&](const std::set<uint32_t>& doomed, const std::set<uint32_t>* keep) {
    if (doomed.empty() && !keep) return;
    // A deletion may move the cursor past the row behind the deleted one:
    // walk again until a walk deletes nothing.
    for (bool again = true; again;) {
      again = false;
      result.SetToBegin();
      while (result.GetNextRecord(row) == 0) {
        if (result.GetBufferStatus(row) != 0) continue;
        const uint32_t number = result.GetBufferRecordNumber(row);
        const bool remove = keep ? keep->count(number) == 0 : doomed.count(number) > 0;
        if (!remove || result.GetCurrentRecord(row, true) != 0) continue;
        result.DeleteRecord(row, false);
        again = true;
      }
    }
  };

  for (auto& part : SetQueries) {
    const uint8_t kind = part->SetOperation;
    const bool distinctStep = kind == soUnion || kind == soIntersect || kind == soExcept;
    // The first result as it stands before the step; a step without ALL
    // first reduces it to distinct rows.
    TResultRows rows;
    if (kind != soUnionAll) {
      std::set<uint32_t> duplicates;
      result.SetToBegin();
      while (result.GetNextRecord(row) == 0) {
        if (result.GetBufferStatus(row) != 0) continue;
        const uint32_t number = result.GetBufferRecordNumber(row);
        auto& list = rows.ByDigest[RowDigest(result, row, mine, nullptr)];
        if (distinctStep && !list.empty())
          duplicates.insert(number);
        else
          list.push_back(number);
      }
      deleteRows(duplicates, nullptr);
    }

    std::set<uint32_t> matched, doomed;
    TDataCursor* source = part->TargetCursor ? part->TargetCursor.get() : part->ResultCursor;
    if (!source) continue;
    const std::vector<int32_t> theirs = VisibleColumns(*part);
    std::vector<uint8_t> in(source->GetRecordBufferLength());
    std::vector<uint8_t> out(result.GetRecordBufferLength());
    std::vector<TBlobValue> blobs(mine.size());
    std::vector<uint8_t> value(MaxRecordLength + 256);
    source->SelectIndex(0);
    source->SetToBegin();
    // Into an empty result (the first query gave no rows) the rows go
    // through the appender, which fills such a table in one pass; into any
    // other it appends each row as the cursor does. Nothing reads the result
    // table until the step's rows are in.
    TResultAppender appender(result);
    while (source->GetNextRecord(in) == 0) {
      if (source->GetBufferStatus(in) != 0) continue;
      result.InitRecord(out);
      for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
        blobs[i].reset();
        const TFieldDescriptor& to = result.GetFieldDesc(mine[i]);
        const TFieldDescriptor& from = source->GetFieldDesc(theirs[i]);
        if (to.FieldType == fldBLOB || from.FieldType == fldBLOB) {
          if (to.FieldType != from.FieldType)
            RaiseExecutionError(
                "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT "
                "operation");
          if (source->GetFieldData(theirs[i], in)) continue;
          // Written into the new row only when the row is appended.
          blobs[i] = ReadWholeBlob(*source, theirs[i], in);
          continue;
        }
        // Room for the wider of the two values and a text of any number.
        const size_t room = static_cast<size_t>(std::max(from.PhysicalSize, to.PhysicalSize)) + 256;
        std::fill(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(room), 0);
        if (source->GetFieldData(theirs[i], in, std::span<uint8_t>(value.data(), room)))
          continue;  // NULL stays NULL
        if ((from.FieldType != to.FieldType || from.SubType != to.SubType) &&
            !ConvertMergedValue(from, to, value.data(), room))
          RaiseExecutionError(
              "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT "
              "operation");
        result.SetFieldData(mine[i], out, value.data(), to.PhysicalSize);
      }
      sqlvalues::CanonicalNumbers(result, out);
      auto append = [&] {
        for (size_t i = 0; i < blobs.size(); ++i) {
          if (!blobs[i]) continue;
          result.OpenBlob(mine[i], out, false, BlobReadWrite);
          if (!blobs[i]->empty())
            result.PutBlob(mine[i], out, false, 0, static_cast<int64_t>(blobs[i]->size()),
                           blobs[i]->data());
        }
        appender.Append(out);
        result.FreeRecordBlobs(out);
      };
      if (kind == soUnionAll) {
        append();
        continue;
      }
      const TDigest digest = RowDigest(result, out, mine, &blobs);
      auto found = rows.ByDigest.find(digest);
      switch (kind) {
        case soUnion:
          if (found == rows.ByDigest.end()) {
            append();
            rows.ByDigest[digest];  // a later equal incoming row is dropped
          }
          break;
        case soIntersect:
          if (found != rows.ByDigest.end())
            for (uint32_t number : found->second) matched.insert(number);
          break;
        case soIntersectAll:
          // The first result row of that digest not matched yet.
          if (found != rows.ByDigest.end()) {
            for (uint32_t number : found->second)
              if (matched.insert(number).second) break;
          }
          break;
        case soExcept:
        case soExceptAll:
          // EXCEPT removes every match; EXCEPT ALL one result row per
          // incoming row.
          if (found != rows.ByDigest.end() && !found->second.empty()) {
            if (kind == soExcept) {
              doomed.insert(found->second.begin(), found->second.end());
              found->second.clear();
            } else {
              doomed.insert(found->second.front());
              found->second.erase(found->second.begin());
            }
          }
          break;
        default: break;
      }
    }
    appender.Finish();
    if (kind == soIntersect || kind == soIntersectAll)
      deleteRows({}, &matched);
    else
      deleteRows(doomed, nullptr);
    result.Resync();
  }

  // TOP closes the statement, so the parser gives it to the chain's last
  // query; it limits the merged result.
  int32_t top = Top;
  for (const auto& part : SetQueries)
    if (part->Top >= 0) top = part->Top;
  if (top >= 0) {
    // The first n rows in primary order stay; a deletion may move the
    // cursor past a row, so the walk repeats until it deletes nothing.
    for (bool again = true; again;) {
      again = false;
      int64_t kept = 0;
      result.SelectIndex(0);
      result.SetToBegin();
      while (result.GetNextRecord(row) == 0) {
        if (result.GetBufferStatus(row) != 0) continue;
        if (++kept <= top || result.GetCurrentRecord(row, true) != 0) continue;
        result.DeleteRecord(row, false);
        again = true;
      }
    }
  }
}

}  // namespace tolvan
