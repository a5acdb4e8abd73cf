// The conformance cases the real DLL runs under Wine, run here against the linked library, and the careful
// caller they run through, held to the faults it is there to catch.
#include <gtest/gtest.h>

#include "sim/sim.h"
#include "testkit/careful_caller.h"
#include "testkit/conformance.h"
#include "testkit/registry_fixtures.h"
#include "testkit/sim_import_counter.h"
#include "machine/sim_hardware_writer.h"
#include "machine/sim_registry_writer.h"
#include "detect/linked_exports.h"
#include "platform/platform.h"

namespace {

void ExpectAllPass(const CheckReport& report) {
    for (const CheckFailure& failure : report.failures)
        ADD_FAILURE_AT(failure.file.c_str(), static_cast<int>(failure.line)) << failure.caseName << ": " << failure.what;
    EXPECT_GT(report.passed, 0);
}

TEST(Conformance, CatalogueAsTheSetupReadsIt) {
    sim::Reset();
    SimImportCounter imports;
    CheckReport report;
    RunCatalogueCases(LinkedExports(), report, &imports);
    ExpectAllPass(report);
    EXPECT_EQ(sim::LiveBlockCount(), 0);
    EXPECT_EQ(sim::OpenKeyCount(), 0);
}

TEST(Conformance, DetectionFromTheRegistry) {
    sim::Reset();
    SimRegistryWriter registry;
    SimImportCounter imports;
    CheckReport report;
    RunRegistryCases(LinkedExports(), registry, report, &imports);
    ExpectAllPass(report);
}

TEST(Conformance, DetectionByPortsAndPciReads) {
    sim::Reset();
    SimRegistryWriter registry;
    SimHardwareWriter hardware;
    SimImportCounter imports;
    CheckReport report;
    RunHardwareCases(LinkedExports(), registry, hardware, report, &imports);
    ExpectAllPass(report);
}

// A library that is the linked one but for one fault, as a careful caller must catch it.
NCDETECT_EXPORTS faulty;

uint32_t NCDETECT_API IdentifyOnePastTheText(int32_t index, char16_t* buffer, int32_t size) {
    const uint32_t r = NcDetectIdentify(index, buffer, size);
    if (r == 0 && index >= 1000) {
        int32_t end = 0;
        while (buffer[end] != 0) ++end;
        buffer[end + 1] = u'!';
    }
    return r;
}

uint32_t NCDETECT_API MaskOverTheCount(int32_t type, char16_t* buffer, int32_t size) {
    const uint32_t r = NcDetectQueryMask(type, buffer, size);
    if (r != 0 && buffer != nullptr && size > 0) buffer[0] = 0;
    return r;
}

uint32_t NCDETECT_API RangeOnePastTheCount(int32_t type, const char16_t* name, uint32_t* values, int32_t* count) {
    const uint32_t r = NcDetectParamRange(type, name, values, count);
    if (r == 0) values[*count] = 7;
    return r;
}

uint32_t NCDETECT_API SearchWritingConfidenceOnRefusal(int32_t type, uint32_t interfaceType, uint32_t bus, uint32_t first,
                                                       uint32_t* token, uint32_t* confidence) {
    const uint32_t r = NcDetectFirstNext(type, interfaceType, bus, first, token, confidence);
    if (r != 0 && confidence != nullptr) *confidence = 0;
    return r;
}

// Opens a key or takes a block and keeps it, on the first identify answer only.
bool leakKey = false, leakBlock = false;
uint32_t NCDETECT_API IdentifyKeepingWhatItTook(int32_t index, char16_t* buffer, int32_t size) {
    if (index == 1100) {
        REG_KEY key = 0;
        if (leakKey) PlatformRegOpenKey(REG_LOCAL_MACHINE, "Hardware\\Description\\System", &key);
        if (leakBlock) PlatformMalloc(24);
    }
    return NcDetectIdentify(index, buffer, size);
}

std::vector<std::string> Failures(const NCDETECT_EXPORTS& exports) {
    sim::Reset();
    sim::CreateKey("Hardware\\Description\\System");
    SimImportCounter imports;
    CheckReport report;
    RunCatalogueCases(exports, report, &imports);
    std::vector<std::string> failures;
    for (const CheckFailure& f : report.failures) failures.push_back(f.caseName + ": " + f.what);
    return failures;
}

bool Holds(const std::vector<std::string>& failures, const std::string& text) {
    for (const std::string& f : failures)
        if (f.find(text) != std::string::npos) return true;
    return false;
}

std::string Shown(const std::vector<std::string>& failures) {
    std::string shown;
    for (const std::string& f : failures) shown += "\n  " + f;
    return shown;
}

TEST(CarefulCaller, NamesTheCaseAndTheUnitOfEveryFaultOfOneExport) {
    struct Fault {
        const char* name;
        void (*make)(NCDETECT_EXPORTS&);
        std::string expected;  // what one failure must say
    };
    const Fault faults[] = {
        {"one unit past a successful identify text",
         [](NCDETECT_EXPORTS& x) { x.Identify = IdentifyOnePastTheText; },
         "type 1100 MSORVMPISA: Identify(1100) size 11 (0) wrote text unit 11 (U+0021), past its room of 11, where it may "
         "write units 0 to 10"},
        {"the first unit of a refused parameter list",
         [](NCDETECT_EXPORTS& x) { x.QueryMask = MaskOverTheCount; },
         "type 1000 VIRIZEREDUV: QueryMask(1000) size 67 (8) wrote list unit 0 (U+0000), where it may write nothing"},
        {"one value past the count",
         [](NCDETECT_EXPORTS& x) { x.ParamRange = RangeOnePastTheCount; },
         "type 1000 VIRIZEREDUV: ParamRange(1000, SLOTNUMBER) count 64 (0) wrote values unit 15 (0x7), where it may "
         "write units 0 to 14"},
        {"a confidence written with a refusal",
         [](NCDETECT_EXPORTS& x) { x.FirstNext = SearchWritingConfidenceOnRefusal; },
         "numbers that name no type: FirstNext(999, 2, bus 0, first) (87) wrote confidence unit 0 (0x0), where it may "
         "write nothing"},
        {"a registry key left open",
         [](NCDETECT_EXPORTS& x) { leakKey = true, x.Identify = IdentifyKeepingWhatItTook; },
         "the types counted: 1 registry key left open: HKLM\\Hardware\\Description\\System"},
        {"a registry key left open on every call of one kind",
         [](NCDETECT_EXPORTS& x) { leakKey = true, x.Identify = IdentifyKeepingWhatItTook; },
         "type 1100 MSORVMPISA: 2 registry keys left open: HKLM\\Hardware\\Description\\System (2 times)"},
        {"a block left allocated",
         [](NCDETECT_EXPORTS& x) { leakBlock = true, x.Identify = IdentifyKeepingWhatItTook; },
         "the types counted: 1 block left allocated: a block of 24 bytes"},
    };
    for (const Fault& fault : faults) {
        faulty = LinkedExports();
        leakKey = leakBlock = false;
        fault.make(faulty);
        const std::vector<std::string> failures = Failures(faulty);
        EXPECT_TRUE(Holds(failures, fault.expected)) << fault.name << ": expected\n  " << fault.expected << "\namong" << Shown(failures);
    }
    leakKey = leakBlock = false;
    EXPECT_EQ(Failures(LinkedExports()), std::vector<std::string>{});
}

}  // namespace
