// lumen-ctrlstring: writes and shows the company control string of a data
// folder and writes the main-office marker of a program folder.
#include <iostream>
#include <string>
#include <vector>

#include "app/ctrlstring/ctrlstringtool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return lumen::RunCtrlStringTool(args, std::cout, std::cerr);
}
