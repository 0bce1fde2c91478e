// Helpers shared by the tests of the engine and the program: the error an
// action raises, valid dates and times, file contents and a scratch folder.
// Included by tests only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/base/converterror.h"
#include "engine/base/dateutils.h"
#include "engine/base/engineerror.h"

namespace tolvan {

// A readable name for a parameterised test case, for the name generators of
// INSTANTIATE_TEST_SUITE_P: the case number, then the letters and digits of
// `text` with every other run of characters as one underscore, cut to 48
// characters. "a + b * c" as case 7 gives "07_a_b_c".
inline std::string CaseName(size_t index, std::string_view text) {
  std::string name = (index < 10 ? "0" : "") + std::to_string(index) + "_";
  for (char c : text) {
    if (name.size() >= 48) break;
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (word)
      name.push_back(c);
    else if (name.back() != '_')
      name.push_back('_');
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

// The engine error code `action` raises; 0 when it raises none.
inline uint16_t ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETOLVANEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// The message of the conversion error `action` raises; "no error" when it
// raises none.
inline std::string ConvertErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "no error";
}

// The date value of a valid calendar date (the test fails on an invalid one).
inline double EncodedDate(int year, int month, int day) {
  double value = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, value)) << year << "-" << month << "-" << day;
  return value;
}

// The time value of a valid time of day (the test fails on an invalid one).
inline double EncodedTime(int hour, int minute, int second = 0, int msec = 0) {
  double value = 0;
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, msec, value))
      << hour << ":" << minute << ":" << second << "." << msec;
  return value;
}

// The whole content of a file; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's content with `bytes`, creating it when missing.
inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A new empty folder under /tmp, removed with everything in it when the
// object goes. Removal never throws: a folder left behind is no test failure.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "lumen") {
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    Path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return Path_; }
  // The full name of `name` inside the folder.
  std::string File(const std::string& name) const { return (Path_ / name).string(); }

 private:
  std::filesystem::path Path_;
};

}  // namespace tolvan
