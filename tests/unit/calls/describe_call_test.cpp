// The trace gives each platform call in one line: what was asked, and what the platform answered, a result by
// its number and its name where it has one.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "base/codes.h"
#include "calls/hardware_calls.h"
#include "calls/platform_calls.h"
#include "text/results.h"

namespace {

using Bytes = std::vector<uint8_t>;

PlatformCall Registry(CallKind kind, uint32_t result, const std::string& key, const std::string& name = "", uint32_t index = 0,
                      uint32_t size = 0, Bytes data = {}) {
    PlatformCall c;
    c.kind = kind;
    c.result = result;
    c.key = key;
    c.name = name;
    c.index = index;
    c.size = size;
    c.data = std::move(data);
    return c;
}

PlatformCall Pci(uint32_t offset, uint32_t length, uint32_t result, Bytes data) {
    PlatformCall c = HardwareCall(CallKind::READ_PCI, INTERFACE_PCI, 0, 4, offset, length, result);
    c.data = std::move(data);
    return c;
}

TEST(DescribeCall, TellsEachKindOfCallAndItsAnswer) {
    const std::string key = "HARDWARE\\Description\\System";
    const struct {
        const char* what;
        PlatformCall call;
        const char* line;
    } cases[] = {
        {"an open that found nothing", Registry(CallKind::REG_OPEN, ERROR_FILE_NOT_FOUND_RESULT, key),
         "registry open \"HARDWARE\\Description\\System\": 2 ERROR_FILE_NOT_FOUND"},
        {"an enumeration names the subkey", Registry(CallKind::REG_ENUM, NO_ERROR_RESULT, key, "EisaAdapter", 1),
         "registry enum \"HARDWARE\\Description\\System\" #1: 0 NO_ERROR \"EisaAdapter\""},
        {"an enumeration past the last", Registry(CallKind::REG_ENUM, ERROR_NO_MORE_ITEMS_RESULT, key, "", 2),
         "registry enum \"HARDWARE\\Description\\System\" #2: 259 ERROR_NO_MORE_ITEMS"},
        {"a string value with its terminator", Registry(CallKind::REG_QUERY, NO_ERROR_RESULT, key, "Identifier", 64, 4, {'A', 'T', '1', 0}),
         "registry query \"HARDWARE\\Description\\System\" \"Identifier\" (room 64): 0 NO_ERROR, 4 bytes: \"AT1\" and its terminator"},
        {"bytes past sixteen are cut short", Registry(CallKind::REG_QUERY, NO_ERROR_RESULT, key, "Data", 64, 17, Bytes(17, 0xAB)),
         "registry query \"HARDWARE\\Description\\System\" \"Data\" (room 64): 0 NO_ERROR, 17 bytes: 0xab 0xab 0xab 0xab 0xab 0xab "
         "0xab 0xab 0xab 0xab 0xab 0xab 0xab 0xab 0xab 0xab ..."},
        {"a byte outside printable ASCII makes a string bytes", Registry(CallKind::REG_QUERY, NO_ERROR_RESULT, key, "Name", 8, 3, {'O', 0xFC, 0}),
         "registry query \"HARDWARE\\Description\\System\" \"Name\" (room 8): 0 NO_ERROR, 3 bytes: 0x4f 0xfc 0x00"},
        {"a size asked without room", Registry(CallKind::REG_QUERY, NO_ERROR_RESULT, key, "Data", 0, 996),
         "registry query \"HARDWARE\\Description\\System\" \"Data\" (room 0): 0 NO_ERROR, 996 bytes"},
        {"a value larger than the room", Registry(CallKind::REG_QUERY, ERROR_MORE_DATA_RESULT, key, "Data", 8, 996),
         "registry query \"HARDWARE\\Description\\System\" \"Data\" (room 8): 234 ERROR_MORE_DATA, 996 needed"},
        {"a close", Registry(CallKind::REG_CLOSE, ERROR_INVALID_HANDLE_RESULT, key),
         "registry close \"HARDWARE\\Description\\System\": 6 ERROR_INVALID_HANDLE"},
        {"a module found", Registry(CallKind::FIND_MODULE, 0, "", "NETDTECT"), "find module \"NETDTECT\": found"},
        {"an entry not found", Registry(CallKind::FIND_PROC, 1, "", "DetectReadPciSlotInformation"),
         "find entry \"DetectReadPciSlotInformation\": not found"},
        {"ports in use", HardwareCall(CallKind::CHECK_PORTS, INTERFACE_EISA, 1, 0x1A20, 32, 32, HW_PORTS_IN_USE),
         "check ports Eisa 1 0x1a20-0x1a3f: 0xc0000043 STATUS_SHARING_VIOLATION"},
        {"a read gives its byte", HardwareCall(CallKind::READ_PORT, INTERFACE_ISA, 0, 0x1A28, 0x4F, 1, 0), "read port Isa 0 0x1a28: 0x4f"},
        {"a failed read", HardwareCall(CallKind::READ_PORT, INTERFACE_ISA, 0, 0x1A28, HW_FAILED_READ_BYTE, 1, HW_CALL_FAILED),
         "read port Isa 0 0x1a28: failed, 0xc0000001 STATUS_UNSUCCESSFUL"},
        {"a write", HardwareCall(CallKind::WRITE_PORT, INTERFACE_ISA, 0, 0x1A27, 0x08, 1, 0), "write port Isa 0 0x1a27 0x08"},
        {"a failed write", HardwareCall(CallKind::WRITE_PORT, INTERFACE_ISA, 0, 0x1A27, 0x08, 1, HW_CALL_FAILED),
         "write port Isa 0 0x1a27 0x08: failed, 0xc0000001 STATUS_UNSUCCESSFUL"},
        {"a PCI header read names the device", Pci(0, 64, 0, {0x5C, 0x1D, 0x01, 0x00}),
         "read PCI bus 0 slot 4, 64 bytes from 0: vendor 0x1d5c, device 0x0001"},
        {"a PCI read too short for the numbers", Pci(0, 2, 0, {0xFF, 0xFF}), "read PCI bus 0 slot 4, 2 bytes from 0: 0 NO_ERROR"},
        {"a failed PCI read", Pci(0x2C, 4, HW_CALL_FAILED, {}), "read PCI bus 0 slot 4, 4 bytes from 44: failed, 0xc0000001 STATUS_UNSUCCESSFUL"},
    };
    for (const auto& c : cases) EXPECT_EQ(DescribeCall(c.call), c.line) << c.what;
}

TEST(ShowResult, NamesEachResultOnceAndShowsTheOthersByNumber) {
    for (size_t i = 0; i < std::size(RESULT_NAMES); ++i)
        for (size_t j = i + 1; j < std::size(RESULT_NAMES); ++j)
            EXPECT_NE(RESULT_NAMES[i].result, RESULT_NAMES[j].result) << RESULT_NAMES[i].name << " and " << RESULT_NAMES[j].name;
    EXPECT_EQ(ShowResult(ERROR_INVALID_PARAMETER_RESULT), "87 ERROR_INVALID_PARAMETER");
    EXPECT_EQ(ShowResult(STATUS_UNSUCCESSFUL_RESULT), "0xc0000001 STATUS_UNSUCCESSFUL");
    EXPECT_EQ(ShowResult(1), "1");
    EXPECT_EQ(ShowResult(0xC0000022), "0xc0000022");
    EXPECT_EQ(ResultName(5), "");
}

}  // namespace
