// The second workstation of the export form's tests: the payroll's run
// lock helper itself (commands and replies are described there), built
// here so that these tests can start it.
#include "payroll/runlock_helper.cpp"  // NOLINT(bugprone-suspicious-include)
