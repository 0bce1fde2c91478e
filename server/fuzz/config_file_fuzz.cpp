// libFuzzer target: the input is a configuration file, read as a whole file
// and, from its second byte on, as a plain image of the generation the first
// byte picks. A refusal (an exception) is an answer; a crash or sanitizer
// report is a finding. Built and run by scripts/fuzz, never by the tests.
#include <exception>

#include "engine/storage/dataengine.h"
#include "server/configfile.h"
#include "server/configuration.h"

using namespace tolvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDataEngine engine;
  static const std::string password = TConfiguration::kDefaultPassword;
  static auto key = MD5OfString(password);
  static auto cipher = engine.InitCrypto(key.data(), key.size());
  try {
    ParseConfigFile(engine, *cipher, {data, data + size});
  } catch (const std::exception&) {
  }
  if (size == 0) return 0;
  static const int64_t kVersions[] = {39000, 40400, 40800, 42100};
  try {
    TConfigData out;
    DecodeConfigImage(data + 1, size - 1, kVersions[data[0] % 4], out);
  } catch (const std::exception&) {
  }
  return 0;
}
