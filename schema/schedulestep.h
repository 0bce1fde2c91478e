// The once-only step that brings a company database of an earlier version to
// the SOCSO and EIS schedule of October 2024 and to the EPF bonus rule's
// wage cut-off of 5,000.00.
#pragma once

#include <string>

namespace lumen {

// Runs while the database has `socsch22` but lacks `socsch24`, whose
// creation marks the step done: first every `epfctrl` row that still holds the cut-off earlier
// versions seeded ("20000") gets "5000" (a cut-off the clerk set stays), then
// `socsch24` is created with its rows. A database without `socsch22` (a new
// one, which the creation procedure seeds whole, or none of the company's)
// is left alone.
// A run cut short leaves `socsch24` missing, so the next run does it again;
// the change of the cut-off is the same whether done once or twice. Answers
// whether the step ran.
bool ApplySchedule2024Step(const std::string& database);

}  // namespace lumen
