// The detection library's four calls take from their caller and give back the same whoever answers them:
// a call without room for its answer, or one that fails on demand, never reaches the back-end; a failed read
// leaves the byte it stores in the caller's byte or buffer; the back-end sees what the caller's byte and
// buffer held, and the call logged carries the bytes the caller was given, none for a failed read.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "base/codes.h"
#include "calls/hardware_calls.h"

namespace {

// Answers every call with `result`, a port read with 0x42 and a PCI read with 0x10, 0x11, ..., and notes
// what it was asked.
class Answering : public HardwareBackend {
public:
    explicit Answering(uint32_t answer = 0) : result(answer) {}
    void Answer(PlatformCall& call) override {
        asked.push_back(call);
        call.result = result;
        if (call.kind == CallKind::READ_PORT) call.value = 0x42;
        if (call.kind == CallKind::READ_PCI)
            for (uint32_t i = 0; i < call.length; ++i) call.data[i] = static_cast<uint8_t>(0x10 + i);
    }
    uint32_t result;
    std::vector<PlatformCall> asked;
};

struct PortReadCase {
    const char* what;
    bool failed;        // a fault on demand
    bool withByte;      // the caller gives a byte to store into
    uint32_t answered;  // what the back-end answers
    bool reachesBackend;
    uint32_t result;
    uint8_t stored;  // in the caller's byte, and as the call logs it
};

TEST(HardwareCalls, PortReadStoresWhatTheCallGave) {
    const PortReadCase cases[] = {
        {"answered", false, true, 0, true, 0, 0x42},
        {"answered with a failure", false, true, HW_CALL_FAILED, true, HW_CALL_FAILED, 0x42},
        {"failed on demand", true, true, 0, false, HW_CALL_FAILED, HW_FAILED_READ_BYTE},
        {"no byte to store into", false, false, 0, false, HW_CALL_FAILED, HW_FAILED_READ_BYTE},
    };
    for (const PortReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Answering backend(c.answered);
        uint8_t byte = 0x77;
        PlatformCall logged;
        const uint32_t result =
            hardware_calls::ReadPortUchar(backend, c.failed, logged, INTERFACE_ISA, 0, 0x300, c.withByte ? &byte : nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(logged.result, c.result);
        EXPECT_EQ(logged.kind, CallKind::READ_PORT);
        EXPECT_EQ(logged.port, 0x300u);
        EXPECT_EQ(logged.value, c.stored);
        if (c.withByte) {
            EXPECT_EQ(byte, c.stored);
        }
        ASSERT_EQ(backend.asked.size(), c.reachesBackend ? 1u : 0u);
        // The back-end is shown what the caller's byte held: one that does not answer leaves it as it was.
        if (c.reachesBackend) {
            EXPECT_EQ(backend.asked[0].value, 0x77u);
        }
    }
}

struct PciReadCase {
    const char* what;
    bool failed;
    bool withBuffer;
    uint32_t length;
    uint32_t answered;
    bool reachesBackend;
    uint32_t result;
    std::vector<uint8_t> buffer;  // what the caller's buffer holds after
    std::vector<uint8_t> logged;  // the bytes the call logs
};

TEST(HardwareCalls, PciReadGivesTheCallerItsBytesOnce) {
    const std::vector<uint8_t> untouched(4, 0xEE);
    const std::vector<uint8_t> read = {0x10, 0x11, 0x12, 0x13};
    const std::vector<uint8_t> failedFill(4, HW_FAILED_READ_BYTE);
    const PciReadCase cases[] = {
        {"answered", false, true, 4, 0, true, 0, read, read},
        {"answered with a failure", false, true, 4, HW_CALL_FAILED, true, HW_CALL_FAILED, read, {}},
        {"failed on demand", true, true, 4, 0, false, HW_CALL_FAILED, failedFill, {}},
        {"no buffer for the bytes asked for", false, false, 4, 0, false, HW_CALL_FAILED, untouched, {}},
        {"no buffer and no bytes", false, false, 0, 0, true, 0, untouched, {}},
        {"no bytes", false, true, 0, 0, true, 0, untouched, {}},
    };
    for (const PciReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Answering backend(c.answered);
        std::vector<uint8_t> buffer = untouched;
        PlatformCall logged;
        const uint32_t result = hardware_calls::ReadPciSlotInformation(backend, c.failed, logged, 2, 7, 0x20, c.length,
                                                                       c.withBuffer ? buffer.data() : nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(logged.kind, CallKind::READ_PCI);
        EXPECT_EQ(logged.interfaceType, static_cast<uint32_t>(INTERFACE_PCI));
        EXPECT_EQ(logged.bus, 2u);
        EXPECT_EQ(logged.port, 7u);
        EXPECT_EQ(logged.value, 0x20u);
        EXPECT_EQ(logged.length, c.length);
        EXPECT_EQ(buffer, c.buffer);
        EXPECT_EQ(logged.data, c.logged);
        ASSERT_EQ(backend.asked.size(), c.reachesBackend ? 1u : 0u);
        // The back-end is shown the caller's buffer as it stood.
        if (c.reachesBackend && c.withBuffer) {
            EXPECT_EQ(backend.asked[0].data, std::vector<uint8_t>(untouched.begin(), untouched.begin() + c.length));
        }
    }
}

TEST(HardwareCalls, PortCheckAndWriteLogWhatWasAsked) {
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "failed on demand" : "answered");
        Answering backend(HW_PORTS_IN_USE);
        PlatformCall check;
        EXPECT_EQ(hardware_calls::CheckPortUsage(backend, failed, check, INTERFACE_EISA, 1, 0x1A20, 32),
                  failed ? HW_CALL_FAILED : HW_PORTS_IN_USE);
        EXPECT_EQ(check.kind, CallKind::CHECK_PORTS);
        EXPECT_EQ(check.interfaceType, static_cast<uint32_t>(INTERFACE_EISA));
        EXPECT_EQ(check.bus, 1u);
        EXPECT_EQ(check.port, 0x1A20u);
        EXPECT_EQ(check.value, 32u);
        EXPECT_EQ(check.length, 32u);
        PlatformCall write;
        EXPECT_EQ(hardware_calls::WritePortUchar(backend, failed, write, INTERFACE_ISA, 0, 0x307, 0x1C5),
                  failed ? HW_CALL_FAILED : HW_PORTS_IN_USE);
        EXPECT_EQ(write.kind, CallKind::WRITE_PORT);
        EXPECT_EQ(write.value, 0x1C5u);  // as the library passed it
        EXPECT_EQ(write.length, 1u);
        EXPECT_EQ(backend.asked.size(), failed ? 0u : 2u);
    }
}

}  // namespace
