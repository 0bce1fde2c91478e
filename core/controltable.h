// The company control string where it is kept: conames.ctrl of the one row
// of conames in a data database (encrypted table: the session must know the
// table password).
#pragma once

#include <string>

namespace lumen {

// The rows of conames and, when there is exactly one, its ctrl text.
struct TStoredControlString {
  int rowCount = 0;
  std::string text;
};

TStoredControlString LoadControlString(const std::string& databaseName);

// Makes `text` the ctrl of the one row of conames: appends the row to an
// empty table, changes it in a table of one row. A table of several rows is
// refused with std::runtime_error (which row counts would be a guess, and
// start-up reads none of them); engine errors pass to the caller.
void StoreControlString(const std::string& databaseName, const std::string& text);

}  // namespace lumen
