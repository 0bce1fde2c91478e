/*
 * Reports a broken invariant on standard error and aborts, flushing first because abort need not
 * flush streams.
 */
#include "engine/base/lumenassert.h"

#include <cstdio>
#include <cstdlib>

namespace tolvan {

void AssertFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tolvan
