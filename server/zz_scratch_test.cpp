/*
 * Prints the offset, physical size and raw bytes of one field of a test record to stderr,
 * asserting nothing.
 */
#include <gtest/gtest.h>
#include "server/testing/datakit.h"
namespace tolvan {
class ScratchInt : public DataServerTest {};
TEST_F(ScratchInt, Bytes) {
  auto rec = Record("a", 3);
  const auto& d = Field(2);
  std::cerr << "off " << d.Offset << " phys " << d.PhysicalSize << ":";
  for (int i = 0; i <= d.PhysicalSize; ++i) std::cerr << " " << int(rec[d.Offset + i]);
  std::cerr << "\n";
}
}
