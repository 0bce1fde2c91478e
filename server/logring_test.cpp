// The host's ring of log records.
#include "server/logring.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

TLogRecord Numbered(int n) {
  TLogRecord r;
  r.Message = std::to_string(n);
  return r;
}

TEST(LogRing, KeepsTheNewestAndNumbersFromTheOldest) {
  TLogRing ring(3);
  TLogRecord r;
  EXPECT_EQ(ring.Count(), 0u);
  EXPECT_FALSE(ring.Get(1, r));
  // Five records go into a ring of three, so "1" and "2" fall out. Positions start at 1 with the
  // oldest kept: 1 gives "3", 3 gives "5", while 0 and 4 give nothing.
  for (int i = 1; i <= 5; ++i) ring.Add(Numbered(i));
  EXPECT_EQ(ring.Count(), 3u);
  ASSERT_TRUE(ring.Get(1, r));
  EXPECT_EQ(r.Message, "3");
  ASSERT_TRUE(ring.Get(3, r));
  EXPECT_EQ(r.Message, "5");
  EXPECT_FALSE(ring.Get(0, r));
  EXPECT_FALSE(ring.Get(4, r));
}

}  // namespace
}  // namespace tolvan
