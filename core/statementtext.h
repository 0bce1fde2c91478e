// A fixed statement of the program layer with the database it runs on. Each
// folder lists its statements (those built from values with representative
// ones), and a test prepares every one against a company folder: a
// statement naming a table or column the tables lack fails that test rather
// than an error dialog, or nothing at all, in front of a user. The folders'
// statement headers declare their texts constexpr without inline, so each
// has internal linkage: a like-named text of another folder never stands in
// for it at link time.
#pragma once

#include <string>

namespace lumen {

struct TStatementText {
  std::string database;  // "MyData" or "MyControl"
  std::string sql;
};

}  // namespace lumen
