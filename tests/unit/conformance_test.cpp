// The conformance cases the real DLL runs under Wine, run here against the linked library.
#include <gtest/gtest.h>

#include "sim/linked_exports.h"
#include "sim/sim.h"
#include "tests/conformance/conformance.h"

namespace {

void ExpectAllPass(const CheckReport& report) {
    for (const std::string& failure : report.failures) ADD_FAILURE() << failure;
    EXPECT_GT(report.passed, 0);
}

TEST(Conformance, CatalogueAsTheSetupReadsIt) {
    sim::Reset();
    CheckReport report;
    RunCatalogueCases(LinkedExports(), report);
    ExpectAllPass(report);
    EXPECT_EQ(sim::LiveBlockCount(), 0);
    EXPECT_EQ(sim::OpenKeyCount(), 0);
}

}  // namespace
