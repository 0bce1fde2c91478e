// The fixed seed rows of each reference table, one function per table; every
// table's rows stand in a file of their own (seeds_<table>.cpp).
#pragma once

#include "schema/seedrows.h"

namespace lumen {

SeedRows CountrySeedRows();
SeedRows IfpreferSeedRows();
SeedRows IftblistSeedRows();
SeedRows MdaccessSeedRows();
SeedRows RaceSeedRows();
SeedRows ReligionSeedRows();
SeedRows StatruleSeedRows();
SeedRows TaxallowSeedRows();
SeedRows TaxtblSeedRows();
SeedRows Taxtbl2SeedRows();

}  // namespace lumen
