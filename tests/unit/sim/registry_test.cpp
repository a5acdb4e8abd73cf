// The simulated registry answers the calls the system makes as the Win32 registry does.
#include <gtest/gtest.h>

#include <string.h>

#include "platform/platform.h"
#include "sim/sim.h"

namespace {

// Win32's codes for what the system does not tell apart, as the simulated registry gives them.
constexpr uint32_t INVALID_HANDLE = 6;     // ERROR_INVALID_HANDLE
constexpr uint32_t NOT_ENOUGH_MEMORY = 8;  // ERROR_NOT_ENOUGH_MEMORY: what a call made to fail answers

class SimRegistryTest : public testing::Test {
protected:
    void SetUp() override {
        sim::Reset();
        sim::SetString("Software\\Vendor\\Cards\\2", "Title", "second");
        sim::SetString("Software\\Vendor\\Cards\\10", "Title", "tenth", false);
        sim::SetString("Software\\Vendor\\Cards\\b", "Title", "bee");
        sim::SetDword("Software\\Vendor\\Cards\\A", "Slot", 7);
    }

    REG_KEY Open(const char* path) {
        REG_KEY key = 0;
        EXPECT_EQ(PlatformRegOpenKey(REG_LOCAL_MACHINE, path, &key), REG_SUCCESS) << path;
        return key;
    }
};

TEST_F(SimRegistryTest, NamesCompareWithoutCase) {
    REG_KEY key = Open("SOFTWARE\\vendor\\CARDS\\a");
    uint8_t data[4];
    uint32_t size = sizeof data;
    EXPECT_EQ(PlatformRegQueryValue(key, "SLOT", data, &size), REG_SUCCESS);
    EXPECT_EQ(data[0], 7);
    EXPECT_EQ(PlatformRegCloseKey(key), REG_SUCCESS);
    EXPECT_EQ(sim::OpenKeyCount(), 0);
}

TEST_F(SimRegistryTest, MissingKeysAndBadPathsAreNotFound) {
    REG_KEY key = 0;
    for (const char* path : {"Software\\Vendor\\Nothing", "Software\\\\Vendor", "\\Software", "Software\\Vendor\\Cards\\2\\"})
        EXPECT_EQ(PlatformRegOpenKey(REG_LOCAL_MACHINE, path, &key), REG_FILE_NOT_FOUND) << path;
    EXPECT_EQ(sim::OpenKeyCount(), 0);
}

TEST_F(SimRegistryTest, EnumerationIsByNameAndEndsWithNoMoreItems) {
    REG_KEY cards = Open("Software\\Vendor\\Cards");
    std::vector<std::string> names;
    char name[260];
    uint32_t size = sizeof name;
    for (uint32_t i = 0; PlatformRegEnumKey(cards, i, name, &size) == REG_SUCCESS; ++i, size = sizeof name) {
        EXPECT_EQ(size, strlen(name));
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"10", "2", "A", "b"}));
    size = sizeof name;
    EXPECT_EQ(PlatformRegEnumKey(cards, 4, name, &size), REG_NO_MORE_ITEMS);
    // A name buffer too small for the name and its terminator.
    size = 2;
    EXPECT_EQ(PlatformRegEnumKey(cards, 0, name, &size), REG_MORE_DATA);
    PlatformRegCloseKey(cards);
}

TEST_F(SimRegistryTest, ValuesComeBackAsWrittenOrAsMoreData) {
    REG_KEY tenth = Open("Software\\Vendor\\Cards\\10");
    uint8_t data[8];
    memset(data, 0xEE, sizeof data);
    uint32_t size = sizeof data;
    EXPECT_EQ(PlatformRegQueryValue(tenth, "Title", data, &size), REG_SUCCESS);
    EXPECT_EQ(size, 5u);  // stored without its terminator, returned so
    EXPECT_EQ(data[5], 0xEE);
    size = 4;
    EXPECT_EQ(PlatformRegQueryValue(tenth, "Title", data, &size), REG_MORE_DATA);
    EXPECT_EQ(size, 5u);
    size = sizeof data;
    EXPECT_EQ(PlatformRegQueryValue(tenth, "Missing", data, &size), REG_FILE_NOT_FOUND);
    EXPECT_EQ(PlatformRegCloseKey(tenth), REG_SUCCESS);
    EXPECT_EQ(PlatformRegCloseKey(tenth), INVALID_HANDLE);
    size = sizeof data;
    EXPECT_EQ(PlatformRegQueryValue(tenth, "Title", data, &size), INVALID_HANDLE);
}

TEST_F(SimRegistryTest, CallsCanBeMadeToFail) {
    sim::FailNthCall(CallKind::REG_OPEN, 2);
    REG_KEY key;
    EXPECT_EQ(PlatformRegOpenKey(REG_LOCAL_MACHINE, "Software", &key), REG_SUCCESS);
    REG_KEY failed = 0x1234;
    EXPECT_EQ(PlatformRegOpenKey(REG_LOCAL_MACHINE, "Software", &failed), NOT_ENOUGH_MEMORY);
    EXPECT_EQ(failed, 0x1234u);
    EXPECT_EQ(sim::CallCount(CallKind::REG_OPEN), 2);
    // Only the Nth: the next call succeeds again.
    REG_KEY third = 0;
    EXPECT_EQ(PlatformRegOpenKey(REG_LOCAL_MACHINE, "Software", &third), REG_SUCCESS);
    PlatformRegCloseKey(third);
    PlatformRegCloseKey(key);
}

// A burst, as a flaky part gives: the second and third opens fail, and the fourth and later pass again.
TEST_F(SimRegistryTest, ABurstOfFaultsEnds) {
    sim::FailCallBurst(CallKind::REG_OPEN, 2, 2);
    std::string outcome;
    for (int call = 0; call < 5; ++call) {
        REG_KEY key = 0;
        const uint32_t result = PlatformRegOpenKey(REG_LOCAL_MACHINE, "Software", &key);
        outcome += result == REG_SUCCESS ? 'o' : 'x';
        if (result == REG_SUCCESS) PlatformRegCloseKey(key);
    }
    EXPECT_EQ(outcome, "oxxoo");
    EXPECT_EQ(sim::FaultsFired(CallKind::REG_OPEN), 2);
}

TEST_F(SimRegistryTest, AFaultFromTheNthCallOnStaysFailed) {
    sim::FailFromNthCall(CallKind::REG_OPEN, 2);
    REG_KEY key;
    EXPECT_EQ(PlatformRegOpenKey(REG_LOCAL_MACHINE, "Software", &key), REG_SUCCESS);
    PlatformRegCloseKey(key);
    for (int later = 0; later < 3; ++later)
        EXPECT_EQ(PlatformRegOpenKey(REG_LOCAL_MACHINE, "Software", &key), NOT_ENOUGH_MEMORY) << later;
    EXPECT_EQ(sim::FaultsFired(CallKind::REG_OPEN), 3);
    EXPECT_EQ(sim::FaultsFired(CallKind::REG_QUERY), 0);
    // The registry's faults and the hardware's are one shape: failing every call outlasts a countdown.
    sim::FailEveryCall(CallKind::REG_ENUM);
    sim::FailNthCall(CallKind::REG_ENUM, 1);
    char name[16];
    for (int call = 0; call < 3; ++call) {
        uint32_t size = sizeof name;
        EXPECT_EQ(PlatformRegEnumKey(REG_LOCAL_MACHINE, 0, name, &size), NOT_ENOUGH_MEMORY) << call;
    }
    EXPECT_EQ(sim::FaultsFired(CallKind::REG_ENUM), 3);
    sim::Reset();
    EXPECT_EQ(sim::FaultsFired(CallKind::REG_OPEN), 0);
}

}  // namespace
