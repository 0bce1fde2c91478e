/*
 * Checks the lookup from request code to name: known codes give their full name, while codes
 * without one, up to 65535, give an empty text instead of an error.
 */
#include "engine/storage/requestcodes.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

TEST(RequestCodes, NamesOfKnownAndUnknownCodes) {
  const struct {
    uint16_t Code;
    const char* Name;
  } cases[] = {
      {0, "REQUEST_CONNECTPARAMS"},
      {41, "REQUEST_DELALLMEMTABLES"},
      {133, "REQUEST_RESTORE"},
      {451, "REQUEST_TABLESIZE"},
      {991, "REQUEST_GETPROCUSER"},
      {1181, "REQUEST_GETADMINTHREADCACHESIZE"},
      {1251, "REQUEST_PROCEDURE"},
      {1360, "REQUEST_DELETERECORDBLOCK"},
      {2, ""},
      {460, ""},
      {840, ""},
      {1365, ""},
      {65535, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetRequestName(c.Code), c.Name) << c.Code;
  // 8 characters for the prefix and 23 after it, so a long name comes back uncut.
  EXPECT_EQ(GetRequestName(REQUEST_GETADMINTHREADCACHESIZE).size(), 31u);
}

}  // namespace
}  // namespace tolvan
