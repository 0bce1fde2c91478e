// Words that end a table reference instead of naming its correlation, by
// the place the reference stands in. Each list ends with nullptr.
#pragma once

namespace tolvan {

// Words that end a FROM item instead of naming its correlation.
inline constexpr const char* SelectFromStops[] = {
    "EXCLUSIVE", "LEFT",  "RIGHT",     "INNER",  "JOIN",           "WHERE",
    "ORDER",     "GROUP", "HAVING",    "TOP",    "RANGE",          "ENCRYPTED",
    "LOCALE",    "UNION", "INTERSECT", "EXCEPT", "NOJOINOPTIMIZE", nullptr};
inline constexpr const char* InsertSelectFromStops[] = {
    "EXCLUSIVE",      "LEFT",   "RIGHT", "INNER",     "JOIN",   "WHERE", "ORDER",     "GROUP",
    "HAVING",         "TOP",    "RANGE", "ENCRYPTED", "LOCALE", "UNION", "INTERSECT", "EXCEPT",
    "NOJOINOPTIMIZE", "COMMIT", nullptr};
inline constexpr const char* UpdateFromStops[] = {
    "EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT", "NOJOINOPTIMIZE", nullptr};
inline constexpr const char* JoinedTableStops[] = {"EXCLUSIVE", "ON", nullptr};

inline constexpr const char* InsertTableStops[] = {"EXCLUSIVE", "VALUES", "SELECT", nullptr};
inline constexpr const char* UpdateTableStops[] = {"EXCLUSIVE", "SET", nullptr};

}  // namespace tolvan
