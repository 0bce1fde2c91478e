// The commands of lumen-ctrlstring, the installation tool that writes what
// the program only reads: the company control string and the main-office
// marker.
//
//   set <data folder> [key=value ...]  the control string of the folder's
//       conames table; keys sessiontype, remotedb, remotedbctrl, remoteip,
//       remoteuser, remotepass, trafficpass (missing ones are empty); with
//       sessiontype=R, remoteip must be a host or host:port
//   show <data folder>                 its settings, the password masked
//   marker <program folder>            writes "ismain.ini" there
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lumen {

// Runs one command; answers the exit status (0 done, 1 refused or failed,
// 2 wrong use), messages to `out` and `err`.
int RunCtrlStringTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lumen
