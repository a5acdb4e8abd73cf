// What the exports answer when the setup misuses them: null pointers, null buffers with a size, negative
// sizes, handles the library did not give out or has closed, tokens that name no module, type or place, and
// values too long for the room a configuration keeps for them. docs/robustness.md lists each case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/module_table.h"
#include "detect/orvncdet.h"
#include "sim/sim.h"
#include "testkit/registry_fixtures.h"
#include "machine/sim_registry_writer.h"

namespace {

constexpr int32_t PC_CARD = 2200;
constexpr int32_t ISA_AT = 1100;
constexpr int32_t PCI_ADAPTER = 2000;
constexpr uint32_t PC_CARD_MODULE = 6;
constexpr uint32_t ISA_MODULE = 1;
constexpr uint32_t PCI_MODULE = 5;

class MisuseTest : public testing::Test {
protected:
    void SetUp() override {
        sim::Reset();
        NcDetectInitialInit(nullptr, 1, nullptr);
        SimRegistryWriter registry;
        WritePcCard(registry, {PortResource(0x300), InterruptResource(3, 10)});
    }

    // A handle bound to the PC Card at 0x300, by a search.
    void* OpenPcCard() {
        uint32_t token = 0, confidence = 0;
        EXPECT_EQ(NcDetectFirstNext(PC_CARD, INTERFACE_ISA, 0, 1, &token, &confidence), NO_ERROR_RESULT);
        EXPECT_EQ(confidence, CONFIDENCE_FOUND);
        void* handle = nullptr;
        EXPECT_EQ(NcDetectOpenHandle(token, &handle), NO_ERROR_RESULT);
        return handle;
    }

    static void* CreatePcCard() {
        void* handle = nullptr;
        EXPECT_EQ(NcDetectCreateHandle(PC_CARD, INTERFACE_ISA, 0, &handle), NO_ERROR_RESULT);
        return handle;
    }

    static std::u16string PcCardConfiguration(const char16_t* port) {
        std::u16string list;
        for (const char16_t* s : {u"IOLOCATION", port, u"DMACHANNEL", u"0x0", u"INTERRUPTNUMBER", u"0xa", u"MULTIPROCESSOR", u"0x0"}) {
            list += s;
            list += u'\0';
        }
        return list + u'\0';
    }
};

TEST_F(MisuseTest, NullOutputPointersAreInvalidParametersAndNothingIsSearched) {
    uint32_t token = 0, confidence = 0;
    const int readsBefore = sim::CallCount(CallKind::REG_OPEN);
    EXPECT_EQ(NcDetectFirstNext(PC_CARD, INTERFACE_ISA, 0, 1, nullptr, &confidence), ERROR_INVALID_PARAMETER_RESULT);
    EXPECT_EQ(NcDetectFirstNext(PC_CARD, INTERFACE_ISA, 0, 1, &token, nullptr), ERROR_INVALID_PARAMETER_RESULT);
    // Also for a bus the module does not serve, where only the confidence would be written.
    EXPECT_EQ(NcDetectFirstNext(PC_CARD, INTERFACE_PCI, 0, 1, &token, nullptr), ERROR_INVALID_PARAMETER_RESULT);
    EXPECT_EQ(sim::CallCount(CallKind::REG_OPEN), readsBefore);

    EXPECT_EQ(NcDetectFirstNext(PC_CARD, INTERFACE_ISA, 0, 1, &token, &confidence), NO_ERROR_RESULT);
    EXPECT_EQ(NcDetectOpenHandle(token, nullptr), ERROR_INVALID_PARAMETER_RESULT);
    EXPECT_EQ(NcDetectCreateHandle(PC_CARD, INTERFACE_ISA, 0, nullptr), ERROR_INVALID_PARAMETER_RESULT);
    uint32_t values[4];
    EXPECT_EQ(NcDetectParamRange(PC_CARD, u"DMACHANNEL", values, nullptr), ERROR_INVALID_PARAMETER_RESULT);
    EXPECT_EQ(sim::LiveBlockCount(), 0);
}

// A null buffer is a buffer without room, whatever size comes with it: each export gives its short-buffer
// answer and writes nothing.
TEST_F(MisuseTest, NullBuffersAreShortBuffers) {
    struct Case {
        const char* what;
        uint32_t (*call)();
        uint32_t result;
    };
    const Case cases[] = {
        {"Identify(0)", [] { return NcDetectIdentify(0, nullptr, 100); }, ERROR_NOT_ENOUGH_MEMORY_RESULT},
        {"Identify(1)", [] { return NcDetectIdentify(1, nullptr, 100); }, ERROR_NOT_ENOUGH_MEMORY_RESULT},
        {"Identify of an option name", [] { return NcDetectIdentify(PC_CARD, nullptr, 100); }, ERROR_INSUFFICIENT_BUFFER_RESULT},
        {"Identify of a search order", [] { return NcDetectIdentify(PC_CARD + 3, nullptr, 100); }, ERROR_INSUFFICIENT_BUFFER_RESULT},
        {"Identify past the last type", [] { return NcDetectIdentify(2300, nullptr, 100); }, ERROR_NO_MORE_ITEMS_RESULT},
        {"QueryMask", [] { return NcDetectQueryMask(PC_CARD, nullptr, 1000); }, ERROR_NOT_ENOUGH_MEMORY_RESULT},
        {"ParamRange", [] {
             int32_t count = 10;
             const uint32_t result = NcDetectParamRange(PC_CARD, u"INTERRUPTNUMBER", nullptr, &count);
             return count == 10 ? result : 0xBAD;
         }, ERROR_INSUFFICIENT_BUFFER_RESULT},
        {"ParamRange of a name not answered", [] {
             int32_t count = 10;
             return NcDetectParamRange(PC_CARD, u"SLOTNUMBER", nullptr, &count);
         }, ERROR_INVALID_DATA_RESULT},
        {"ParamRange without a name", [] {
             uint32_t values[4];
             int32_t count = 4;
             return NcDetectParamRange(PC_CARD, nullptr, values, &count);
         }, ERROR_INVALID_DATA_RESULT},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.result) << c.what;
}

TEST_F(MisuseTest, QueryCfgWithoutABufferStillBindsTheHandle) {
    void* handle = CreatePcCard();
    EXPECT_EQ(NcDetectQueryCfg(handle, nullptr, 256), ERROR_INSUFFICIENT_BUFFER_RESULT);
    // Bound by that search: the configuration comes without another one.
    const int opensBefore = sim::CallCount(CallKind::REG_OPEN);
    char16_t buffer[128];
    EXPECT_EQ(NcDetectQueryCfg(handle, buffer, 128), NO_ERROR_RESULT);
    EXPECT_EQ(std::u16string(buffer), u"IOLOCATION");
    EXPECT_EQ(std::u16string(buffer + 11), u"0x300");
    // Only the multiprocessor test reads the registry now: CentralProcessor, opened once.
    EXPECT_EQ(sim::CallCount(CallKind::REG_OPEN), opensBefore + 1);
    EXPECT_EQ(NcDetectCloseHandle(handle), NO_ERROR_RESULT);
}

TEST_F(MisuseTest, NegativeSizesAreNoRoom) {
    void* handle = OpenPcCard();
    char16_t buffer[64];
    for (int32_t size : {-1, -64, INT32_MIN}) {
        EXPECT_EQ(NcDetectQueryCfg(handle, buffer, size), ERROR_INSUFFICIENT_BUFFER_RESULT) << size;
        EXPECT_EQ(NcDetectIdentify(1, buffer, size), ERROR_NOT_ENOUGH_MEMORY_RESULT) << size;
        EXPECT_EQ(NcDetectIdentify(PC_CARD, buffer, size), ERROR_INSUFFICIENT_BUFFER_RESULT) << size;
        EXPECT_EQ(NcDetectQueryMask(PC_CARD, buffer, size), ERROR_NOT_ENOUGH_MEMORY_RESULT) << size;
        uint32_t values[4];
        int32_t count = size;
        EXPECT_EQ(NcDetectParamRange(PC_CARD, u"DMACHANNEL", values, &count), ERROR_INSUFFICIENT_BUFFER_RESULT) << size;
        EXPECT_EQ(count, size);
    }
    EXPECT_EQ(NcDetectCloseHandle(handle), NO_ERROR_RESULT);
}

// Handles the library did not give out, or has closed, are never read: a bad parameter (invalid data from
// VerifyCfg), and closing one frees nothing.
TEST_F(MisuseTest, HandlesNotGivenOutAreRefusedUnread) {
    // Would send every export to a module that does not exist, were it read.
    NCDETECT_HANDLE forged = {reinterpret_cast<ADAPTER_HANDLE*>(0x10), 0xDEADBEEF};
    void* closed = OpenPcCard();
    void* live = OpenPcCard();
    EXPECT_EQ(NcDetectCloseHandle(closed), NO_ERROR_RESULT);
    const int blocks = sim::LiveBlockCount();
    const std::u16string configuration = PcCardConfiguration(u"0x300");

    for (void* handle : {static_cast<void*>(&forged), closed, static_cast<void*>(nullptr)}) {
        char16_t buffer[128] = {};
        EXPECT_EQ(NcDetectQueryCfg(handle, buffer, 128), ERROR_INVALID_PARAMETER_RESULT);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(NcDetectVerifyCfg(handle, configuration.c_str()), ERROR_INVALID_DATA_RESULT);
        int callsBefore[CALL_KINDS];
        for (int k = 0; k < CALL_KINDS; ++k) callsBefore[k] = sim::CallCount(static_cast<CallKind>(k));
        EXPECT_EQ(NcDetectCloseHandle(handle), NO_ERROR_RESULT);
        EXPECT_EQ(sim::LiveBlockCount(), blocks);
        // Closing it asks the platform nothing.
        for (int k = 0; k < CALL_KINDS; ++k)
            EXPECT_EQ(sim::CallCount(static_cast<CallKind>(k)), callsBefore[k])
                << CallKindName(static_cast<CallKind>(k));
    }
    // The handle still given out answers as before, and closes once.
    EXPECT_EQ(NcDetectVerifyCfg(live, configuration.c_str()), NO_ERROR_RESULT);
    EXPECT_EQ(NcDetectCloseHandle(live), NO_ERROR_RESULT);
    EXPECT_EQ(sim::LiveBlockCount(), 0);
    EXPECT_EQ(NcDetectCloseHandle(live), NO_ERROR_RESULT);
    EXPECT_EQ(NcDetectQueryCfg(live, nullptr, 0), ERROR_INVALID_PARAMETER_RESULT);
}

TEST_F(MisuseTest, ManyHandlesAreTrackedApart) {
    std::vector<void*> handles;
    for (int i = 0; i < 20; ++i) handles.push_back(i % 2 == 0 ? OpenPcCard() : CreatePcCard());
    // Closed out of order, each exactly once.
    for (size_t i = 1; i < handles.size(); i += 2) EXPECT_EQ(NcDetectCloseHandle(handles[i]), NO_ERROR_RESULT);
    for (size_t i = 0; i < handles.size(); i += 2) {
        char16_t buffer[128];
        EXPECT_EQ(NcDetectQueryCfg(handles[i], buffer, 128), NO_ERROR_RESULT) << i;
        EXPECT_EQ(NcDetectQueryCfg(handles[i + 1], buffer, 128), ERROR_INVALID_PARAMETER_RESULT) << i + 1;
        EXPECT_EQ(NcDetectCloseHandle(handles[i]), NO_ERROR_RESULT);
    }
    EXPECT_EQ(sim::LiveBlockCount(), 0);
}

TEST_F(MisuseTest, ANullConfigurationListIsInvalidData) {
    void* bound = OpenPcCard();
    void* unbound = CreatePcCard();
    EXPECT_EQ(NcDetectVerifyCfg(bound, nullptr), ERROR_INVALID_DATA_RESULT);
    EXPECT_EQ(NcDetectVerifyCfg(unbound, nullptr), ERROR_INVALID_DATA_RESULT);
    EXPECT_EQ(NcDetectCloseHandle(bound), NO_ERROR_RESULT);
    EXPECT_EQ(NcDetectCloseHandle(unbound), NO_ERROR_RESULT);
}

// A token no search made: one whose module index names no module, or whose type index names no type of the
// module, or a port module's token after its search ran past the last I/O base.
TEST_F(MisuseTest, TokensThatNameNothingAreInvalidParameters) {
    uint32_t token = 0, confidence = 0;
    ASSERT_EQ(NcDetectFirstNext(ISA_AT, INTERFACE_ISA, 0, 1, &token, &confidence), NO_ERROR_RESULT);
    ASSERT_EQ(confidence, CONFIDENCE_NONE);  // no boards: the search ran past its four bases
    struct Case {
        const char* what;
        uint32_t token;
    };
    for (const Case& c : {Case{"module 7", 7u << 16}, Case{"module 0xffff", 0xFFFFu << 16 | 0x100},
                          Case{"ISA type index 5", ISA_MODULE << 16 | 5u << 1}, Case{"PCI type index 2", PCI_MODULE << 16 | 2},
                          Case{"PC Card type index 1", PC_CARD_MODULE << 16 | 1u << 1},
                          Case{"an ISA search past its bases", token}}) {
        void* handle = &handle;
        EXPECT_EQ(NcDetectOpenHandle(c.token, &handle), ERROR_INVALID_PARAMETER_RESULT) << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
    }
    EXPECT_EQ(sim::LiveBlockCount(), 0);

    // A slot module's cursor past its slots is a slot number still: the handle is given, for slot 32.
    ASSERT_EQ(NcDetectFirstNext(PCI_ADAPTER, INTERFACE_PCI, 0, 1, &token, &confidence), NO_ERROR_RESULT);
    void* handle = nullptr;
    ASSERT_EQ(NcDetectOpenHandle(token, &handle), NO_ERROR_RESULT);
    char16_t buffer[128];
    EXPECT_EQ(NcDetectQueryCfg(handle, buffer, 128), NO_ERROR_RESULT);
    EXPECT_EQ(std::u16string(buffer + 11), u"0x20");
    EXPECT_EQ(NcDetectCloseHandle(handle), NO_ERROR_RESULT);
}

// A value above 0xfffff needs more than the eight units AppendParam keeps for a value's text. The
// configuration of a PC Card recorded at port 0xfedcba98 comes whole with the room the last value's test
// asks for, three units beyond the list's length, and with any less room it never runs past the buffer:
// not when the name fits and the eight units do, but the value's eleven do not (size 20).
TEST_F(MisuseTest, ValuesAboveFFFFFNeverRunPastTheBuffer) {
    SimRegistryWriter registry;
    WritePcCard(registry, {PortResource(0xFEDCBA98), InterruptResource(3, 10)});
    const std::u16string configuration = PcCardConfiguration(u"0xfedcba98");
    const int32_t length = static_cast<int32_t>(configuration.size());
    void* handle = CreatePcCard();
    // Only VerifyCfg binds a handle there: the port is on no list a search walks.
    ASSERT_EQ(NcDetectVerifyCfg(handle, configuration.c_str()), NO_ERROR_RESULT);
    const int32_t enough = length + 3;
    for (int32_t size : {enough, enough - 1, length, 20, 12, 11}) {
        std::vector<char16_t> buffer(static_cast<size_t>(enough) + 8, u'#');
        const uint32_t result = NcDetectQueryCfg(handle, buffer.data(), size);
        EXPECT_EQ(result, size >= enough ? NO_ERROR_RESULT : ERROR_INSUFFICIENT_BUFFER_RESULT) << size;
        for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], u'#') << size << " at " << i;
        if (result == NO_ERROR_RESULT) {
            EXPECT_EQ(std::u16string(buffer.data(), static_cast<size_t>(length)), configuration);
        }
    }
    EXPECT_EQ(NcDetectCloseHandle(handle), NO_ERROR_RESULT);
}

}  // namespace
