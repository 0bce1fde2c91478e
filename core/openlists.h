// Opening and closing groups of the table and query modules' components by
// a list of names, with the data fixes and default rows that opening brings.
#pragma once

#include <string>

namespace lumen {

// The name and the password of the account made in an empty user table:
// one lower-case letter.
inline constexpr const char* kDefaultUserName = "a";

// "empdata, payin" -> "_empdata_payin_": blanks dropped, commas become "_",
// an "_" at each end. A name is selected when "_" + name + "_" occurs.
std::string NameListText(const std::string& names);

// Opens (or closes) the selected tables of dtaMod, in the module's order;
// "all" selects every entry. Opening sets each component's index and runs
// the entry's fixes and default rows; with showProgress each entry first
// shows "Opening <FILE>.DAT..." as progress. The status text is put back at
// the end. An engine error stops the list and reaches the caller.
void OpenTables(const std::string& names, bool open, bool showProgress);

// Sets Active of the selected queries of dtaQry; "tp1" or "taxex" opens
// qryTp1 with cType set to the names text. Any error shows "There was a
// problem opening a query. Please inform technical support." and answers
// false; the queries handled before keep their new state.
bool OpenQueries(const std::string& names, bool open);

}  // namespace lumen
