// Test fixture for the table files: a scratch folder, an engine object and a
// table context with a fixed clock that collects the repair log lines; plus a
// small field list and reply parameters for the tests that need them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/base/testsupport.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafile.h"
#include "engine/storage/enginesettings.h"
#include "engine/storage/openfiles.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {

// Where a data file stops growing under the engine's limits: the last block
// count that may still take one block more, for records of `recordLength`
// bytes after `dataOffset`, at whichever limit comes first (the record
// count, or the file size).
struct TGrowthLimit {
  uint32_t LastToGrow;
  bool CountFirst;
};
inline TGrowthLimit GrowthLimitOf(const TEngineLimits& limits, int64_t dataOffset,
                                  int64_t recordLength) {
  const int64_t bySize = (limits.MaxTableFileSize - dataOffset) / recordLength - 1;
  const int64_t byCount = int64_t{limits.MaxRecordCount} - 1;
  return {static_cast<uint32_t>(std::min(bySize, byCount)), byCount < bySize};
}

// Appends one reply parameter: its 32-bit length, then its bytes.
inline void AddReplyParam(std::vector<uint8_t>& reply, const uint8_t* data, size_t size) {
  const auto length = static_cast<uint32_t>(size);
  for (int i = 0; i < 4; ++i) reply.push_back(static_cast<uint8_t>(length >> (8 * i)));
  reply.insert(reply.end(), data, data + size);
}

// Two fields: "name" CHAR(10) and "num" INTEGER, with their record offsets.
inline std::vector<TFieldDescriptor> CharAndIntegerFields() {
  std::vector<TFieldDescriptor> fields(2);
  fields[0].FieldNo = 1;
  fields[0].Name = "name";
  fields[0].FieldType = fldSTRING;
  fields[0].SubType = fldstCHAR;
  fields[0].Size = 10;
  fields[1].FieldNo = 2;
  fields[1].Name = "num";
  fields[1].FieldType = fldINTEGER;
  AssignFieldOffsets(fields);
  return fields;
}

class TableFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    Context.Engine = &Engine;
    Context.TableName = "t";
    Context.DatabaseName = Dir;
    Context.Now = [] { return 45000.5; };
    Context.Log = [this](const std::string& line) { Log.push_back(line); };
  }
  std::string Path(const std::string& name) const { return Dir + "/" + name; }
  std::vector<uint8_t> ReadAll(const std::string& name) const { return ReadFileBytes(Path(name)); }
  void WriteAll(const std::string& name, const std::vector<uint8_t>& bytes) const {
    WriteFileBytes(Path(name), bytes);
  }

  ScratchDir Scratch{"lumen-formats"};
  std::string Dir = Scratch.Path().string();
  TDataEngine Engine;
  TTableFileContext Context;
  std::vector<std::string> Log;
};

}  // namespace tolvan
