// Test fixtures go into the simulated registry through the same writer machine profiles use.
#pragma once

#include "sim/sim_registry_writer.h"
#include "tests/conformance/registry_fixtures.h"
