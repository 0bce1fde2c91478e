// libFuzzer target: the input is the byte stream a client sends on one
// connection. It goes through the frame receiver, unpacking and dispatch of
// a real connection; a crash or sanitizer report is a finding. Built and run
// by scripts/fuzz, never by the tests.
#include "server/fuzz/fuzzserver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tolvan::ServeBytes({data, data + size});
  return 0;
}
