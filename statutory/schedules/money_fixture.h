// Money written as text in the tests of the statutory rules and the pay
// run: C("1234.56") is RM1,234.56. Included by tests only.
#pragma once

#include "engine/base/currency.h"

namespace lumen {

inline tolvan::Currency C(const char* text) { return tolvan::Currency::Parse(text); }

}  // namespace lumen
