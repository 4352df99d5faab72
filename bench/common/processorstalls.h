// Stops of single processors, measured: the tests' watchers
// (tests/support/hostpauses.h), here with a benchmark's own instance.
#pragma once

#include "tests/support/hostpauses.h"

namespace bench {
using ProcessorStalls = hostpauses::ProcessorStalls;
} // namespace bench
