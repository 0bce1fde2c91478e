// Test fixture of statement execution: a database with small tables filled
// through the cursor, statements prepared and run on it, and their result
// rows read back as texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/sql/querystatement.h"
#include "engine/tables/cursor.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {

// One value of a row written by a test: NULL, an integer, a float or a text.
using TTestValue = std::variant<std::monostate, int64_t, double, std::string>;

class SqlExecTest : public TablesTest {
 protected:
  SqlExecTest() {
    Db = &OpenDatabase(*Session);
    Session->SetPrivateDir(Dir);
  }

  // Each record's ID and the digest of its bytes, in physical order.
  std::vector<std::string> Records(const std::string& table) {
    TDataCursor cursor(*Db);
    cursor.SetTableName(table);
    cursor.Open();
    cursor.SelectIndex(PhysicalOrderSlot);
    std::vector<uint8_t> row(cursor.GetRecordBufferLength());
    std::vector<std::string> out;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row) == 0) {
      std::string line = "id " + std::to_string(cursor.GetBufferRecordID(row)) + " digest ";
      for (uint8_t b : cursor.ComputeRecordHash(row)) line += std::to_string(b) + ".";
      out.push_back(line);
    }
    return out;
  }

  void MakeTable(const std::string& name, std::vector<TFieldDescriptor> fields,
                 std::vector<TIndexDescriptor> indexes = {}) {
    TTableDefinition definition;
    definition.Fields = std::move(fields);
    if (!indexes.empty()) {
      definition.Indexes[0] = indexes[0];
      for (size_t i = 1; i < indexes.size(); ++i) definition.Indexes[i] = indexes[i];
      definition.IndexCount = static_cast<uint8_t>(indexes.size() - 1);
    }
    TDataCursor cursor(*Db);
    cursor.SetTableName(name);
    cursor.Exclusive = true;
    cursor.CreateTable(definition, {}, false);
  }

  // A table `name` (x INTEGER) in the database of another `folder`, which
  // is closed again.
  void MakeTableInFolder(const std::string& folder, const std::string& name) {
    TDataDirectory& there = Session->OpenDataDirectory("", folder);
    {
      TDataCursor maker(there);
      maker.SetTableName(name);
      maker.Exclusive = true;
      TTableDefinition definition;
      definition.Fields = {MakeField(1, "x", fldINTEGER)};
      maker.CreateTable(definition, {}, false);
    }
    Session->CloseDataDirectory(there);
  }

  // emp (id INTEGER, name VARCHAR(20), dept INTEGER) with a unique primary
  // index on id and the secondary index "byname" on name, holding
  // (1, ann, 1), (2, bob, 2) and (3, cy, 1); `name` makes a twin of it.
  void MakeEmpTable(const std::string& name = "emp") {
    MakeTable(name,
              {MakeField(1, "id", fldINTEGER), MakeField(2, "name", fldSTRING, fldstVARCHAR, 20),
               MakeField(3, "dept", fldINTEGER)},
              {Index("", {1}, true), Index("byname", {2})});
    Insert(name, {{int64_t{1}, std::string("ann"), int64_t{1}},
                  {int64_t{2}, std::string("bob"), int64_t{2}},
                  {int64_t{3}, std::string("cy"), int64_t{1}}});
  }

  // The text of a plan kept in the golden folder.
  static std::string Golden(const std::string& name) {
    std::ifstream file(std::string(LUMEN_SQL_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static TIndexDescriptor Index(const std::string& name, std::vector<uint16_t> fields,
                                bool unique = false) {
    TIndexDescriptor index;
    index.Name = name;
    index.Unique = unique ? 1 : 0;
    index.Compression = 3;
    for (uint16_t f : fields) index.FieldNumbers[index.FieldCount++] = f;
    return index;
  }

  // Appends rows; each value goes to the field of its position.
  void Insert(const std::string& name, const std::vector<std::vector<TTestValue>>& rows) {
    TDataCursor cursor(*Db);
    cursor.SetTableName(name);
    cursor.Open();
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    for (const auto& row : rows) {
      cursor.InitRecord(record);
      for (size_t i = 0; i < row.size(); ++i) {
        const int32_t field = static_cast<int32_t>(i + 1);
        const TFieldDescriptor& desc = cursor.GetFieldDesc(field);
        uint8_t bytes[64] = {};
        if (std::holds_alternative<std::monostate>(row[i])) {
          cursor.SetFieldData(field, record, nullptr, 0);
        } else if (const auto* text = std::get_if<std::string>(&row[i])) {
          cursor.SetFieldText(field, record, *text);
        } else if (desc.FieldType == fldFLOAT) {
          const double v = std::holds_alternative<double>(row[i])
                               ? std::get<double>(row[i])
                               : static_cast<double>(std::get<int64_t>(row[i]));
          std::memcpy(bytes, &v, 8);
          cursor.SetFieldData(field, record, bytes, 8);
        } else if (desc.FieldType == fldLARGEINT) {
          const int64_t v = std::get<int64_t>(row[i]);
          std::memcpy(bytes, &v, 8);
          cursor.SetFieldData(field, record, bytes, 8);
        } else if (desc.FieldType == fldSMALLINT) {
          const auto v = static_cast<int16_t>(std::get<int64_t>(row[i]));
          std::memcpy(bytes, &v, 2);
          cursor.SetFieldData(field, record, bytes, 2);
        } else {
          const auto v = static_cast<int32_t>(std::get<int64_t>(row[i]));
          std::memcpy(bytes, &v, 4);
          cursor.SetFieldData(field, record, bytes, 4);
        }
      }
      cursor.AppendRecord(record);
    }
  }

  std::unique_ptr<TQueryStatement> Prepared(const std::string& text, bool live = false) {
    auto statement = std::make_unique<TQueryStatement>(*Db);
    statement->RequestLive = live;
    statement->TickSource = [] { return 1000u; };
    statement->Prepare(text);
    return statement;
  }

  // A value as text: "NULL", integers in decimal, floats with up to 6
  // significant digits, texts as they are.
  static std::string CellText(TDataCursor& cursor, int32_t field, std::span<const uint8_t> row) {
    const TFieldDescriptor& desc = cursor.GetFieldDesc(field);
    std::vector<uint8_t> value(static_cast<size_t>(desc.PhysicalSize) + 8, 0);
    if (cursor.GetFieldData(field, row, value)) return "NULL";
    char buffer[64];
    switch (desc.FieldType) {
      case fldSTRING: return std::string(reinterpret_cast<const char*>(value.data()));
      case fldSMALLINT: {
        int16_t v;
        std::memcpy(&v, value.data(), 2);
        return std::to_string(v);
      }
      case fldWORD:
      case fldBOOLEAN: {
        uint16_t v;
        std::memcpy(&v, value.data(), 2);
        return std::to_string(v);
      }
      case fldLARGEINT: {
        int64_t v;
        std::memcpy(&v, value.data(), 8);
        return std::to_string(v);
      }
      case fldFLOAT:
      case fldTIMESTAMP: {
        double v;
        std::memcpy(&v, value.data(), 8);
        std::snprintf(buffer, sizeof buffer, "%.6g", v);
        return buffer;
      }
      default: {
        int32_t v;
        std::memcpy(&v, value.data(), 4);
        return std::to_string(v);
      }
    }
  }

  // The visible columns of every result row in the cursor's current order,
  // one text per row with " | " between the values.
  static std::vector<std::string> Rows(TDataCursor& cursor, bool hidden = false) {
    std::vector<std::string> rows;
    std::vector<uint8_t> row(cursor.GetRecordBufferLength());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row) == 0) {
      if (cursor.GetBufferStatus(row) != 0) continue;
      std::string line;
      for (int32_t f = 1; f <= cursor.GetFieldCount(); ++f) {
        if (!hidden && cursor.GetFieldDesc(f).Name.rfind("Sys__", 0) == 0) continue;
        if (!line.empty()) line += " | ";
        line += CellText(cursor, f, row);
      }
      rows.push_back(line);
    }
    cursor.SetToBegin();
    return rows;
  }

  // Prepares and runs `text`, answering the result rows.
  std::vector<std::string> Query(const std::string& text) {
    auto statement = Prepared(text);
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor);
    if (!cursor) return {};
    return Rows(*cursor);
  }

  // Prepares and runs a statement without result rows, answering its rows
  // affected.
  int32_t Run(const std::string& text) {
    auto statement = Prepared(text);
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor);
    return statement->Query->RowsAffected;
  }

  static std::vector<std::string> ColumnNames(TDataCursor& cursor) {
    std::vector<std::string> names;
    for (int32_t f = 1; f <= cursor.GetFieldCount(); ++f)
      names.push_back(cursor.GetFieldDesc(f).Name);
    return names;
  }

  std::string ErrorOf(const std::function<void()>& action, uint16_t* code = nullptr) {
    try {
      action();
    } catch (const ETOLVANEngineError& e) {
      if (code) *code = e.ErrorCode();
      return e.what();
    }
    return {};
  }

  TDataDirectory* Db = nullptr;
};

}  // namespace tolvan
