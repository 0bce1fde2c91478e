#include "core/emailcheck.h"

#include <utility>

#include <gtest/gtest.h>

namespace lumen {
namespace {

TEST(IsValidEmailTest, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"john.doe@example.com", true},   {"john@example", false},
      {"john@-example.com", false},     {"john@example-.com", false},
      {"john@ex-ample.com", true},      {"\"john doe\"@example.com", true},
      {"john..doe@example.com", false}, {"john@example.com.", false},
      {"@example.com", false},          {"john@1example.com", false},
      {"jo\"hn@example.com", false},    {"\"a\\\"b\"@x.org", true},
      {"\xe9l\xe8ve@ecole.fr", true},   {"a b@example.com", false},
  };
  for (const auto& [address, valid] : cases) EXPECT_EQ(IsValidEmail(address), valid) << address;
}

}  // namespace
}  // namespace lumen
