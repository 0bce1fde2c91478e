#include "core/emailcheck.h"

#include <string>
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

// A line break or other control character inside quotes would carry on into
// the mail header or link the address is written to: never valid.
TEST(IsValidEmailTest, ControlCharactersInQuotesAreInvalid) {
  const std::pair<std::string, const char*> cases[] = {
      {"\"a\rb\"@x.org", "carriage return"},
      {"\"a\nb\"@x.org", "line feed"},
      {"\"a\nBcc: c@y.org\"@x.org", "line feed before a header"},
      {std::string("\"a\0b\"@x.org", 12), "NUL"},
      {"\"a\tb\"@x.org", "tab"},
      {"\"a\x7f\"@x.org", "DEL"},
      {"\"a\\\nb\"@x.org", "escaped line feed"},
      {std::string("\"a\\\0\"@x.org", 11), "escaped NUL"},
  };
  for (const auto& [address, what] : cases) EXPECT_FALSE(IsValidEmail(address)) << what;
  EXPECT_TRUE(IsValidEmail("\"a\\\"b c\"@x.org"));  // escaped quote and a blank stay valid
}

}  // namespace
}  // namespace lumen
