#include "hr/hrforms.h"

namespace lumen {

void RegisterHrForms() {}

}  // namespace lumen
