// The conformance cases the real DLL runs under Wine, run here against the linked library.
#include <gtest/gtest.h>

#include "sim/sim.h"
#include "testkit/conformance.h"
#include "testkit/registry_fixtures.h"
#include "machine/sim_hardware_writer.h"
#include "machine/sim_registry_writer.h"
#include "detect/linked_exports.h"

namespace {

void ExpectAllPass(const CheckReport& report) {
    for (const CheckFailure& failure : report.failures) ADD_FAILURE_AT(failure.file.c_str(), static_cast<int>(failure.line)) << failure.what;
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

// Each case must leave no key open and no block allocated once its handles are closed.
void ExpectNothingLeft(const std::string& caseName, CheckReport& report) {
    report.Check(sim::OpenKeyCount() == 0, caseName + ": " + std::to_string(sim::OpenKeyCount()) + " keys left open");
    report.Check(sim::LiveBlockCount() == 0, caseName + ": " + std::to_string(sim::LiveBlockCount()) + " blocks left");
}

TEST(Conformance, DetectionFromTheRegistry) {
    sim::Reset();
    SimRegistryWriter registry;
    CheckReport report;
    RunRegistryCases(LinkedExports(), registry, report, ExpectNothingLeft);
    ExpectAllPass(report);
}

TEST(Conformance, DetectionByPortsAndPciReads) {
    sim::Reset();
    SimRegistryWriter registry;
    SimHardwareWriter hardware;
    CheckReport report;
    RunHardwareCases(LinkedExports(), registry, hardware, report, ExpectNothingLeft);
    ExpectAllPass(report);
}

}  // namespace
