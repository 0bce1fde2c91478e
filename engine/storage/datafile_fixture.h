// Test fixture for the table files: a scratch folder, an engine object and a
// table context with a fixed clock that collects the repair log lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafile.h"
#include "engine/storage/openfiles.h"

namespace tolvan {

// Appends one reply parameter: its 32-bit length, then its bytes.
inline void AddReplyParam(std::vector<uint8_t>& reply, const uint8_t* data, size_t size) {
  const auto length = static_cast<uint32_t>(size);
  for (int i = 0; i < 4; ++i) reply.push_back(static_cast<uint8_t>(length >> (8 * i)));
  reply.insert(reply.end(), data, data + size);
}

// The engine error code `f` raises; 0 when it raises none.
inline uint16_t ErrorCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETOLVANEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

class TableFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumen-formats-XXXXXX";
    Dir = mkdtemp(pattern);
    Context.Engine = &Engine;
    Context.TableName = "t";
    Context.DatabaseName = Dir;
    Context.Now = [] { return 45000.5; };
    Context.Log = [this](const std::string& line) { Log.push_back(line); };
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  std::string Path(const std::string& name) const { return Dir + "/" + name; }
  std::vector<uint8_t> ReadAll(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void WriteAll(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  TDataEngine Engine;
  TTableFileContext Context;
  std::string Dir;
  std::vector<std::string> Log;
};

}  // namespace tolvan
