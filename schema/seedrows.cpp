#include "schema/seedrows.h"

#include "schema/seeds.h"

namespace lumen {

std::span<const SeedRows> FixedSeedRows() {
  // In the order in which the reference tables are created.
  static const SeedRows kAll[] = {
      CountrySeedRows(), IfpreferSeedRows(), IftblistSeedRows(), MdaccessSeedRows(),
      RaceSeedRows(),    ReligionSeedRows(), StatruleSeedRows(), TaxallowSeedRows(),
      TaxtblSeedRows(),  Taxtbl2SeedRows(),
  };
  return kAll;
}

}  // namespace lumen
