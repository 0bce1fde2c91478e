// Writes the tax table script "pcbtbl.sql" (the shipped schedule of monthly
// tax deductions) to the file named on the command line; the build puts it
// beside the program.
#include <cstdio>
#include <exception>

#include "statutory/schedules/pcbschedule.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: writepcbtbl FILE\n");
    return 2;
  }
  try {
    lumen::WritePcbTableScript(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
