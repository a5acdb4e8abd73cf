// The hardware description readers: which bus subkey a search takes, the EISA slot records and Micro
// Channel POS records inside a bus's data, the PC Card's resources and the processor count. Every case
// checks that no key stays open and no block stays allocated.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/hardware_description.h"
#include "common/memory.h"
#include "common/param_strings.h"
#include "detect/orvncdet.h"
#include "sim/sim.h"
#include "testkit/registry_fixtures.h"
#include "machine/sim_registry_writer.h"

namespace {

// Set before a reader runs, so that a test can tell an output left alone from one set to 0 or
// NOT_RECORDED. The slot readers are expected to leave it in place when they answer 0.
constexpr uint32_t OUTPUT_NOT_WRITTEN = 0x5EED5EED;
// What GetPcmciaResources is expected to store for a port or interrupt it did not find, also when
// it answers 0. It differs from OUTPUT_NOT_WRITTEN, so a skipped store shows up as a failure.
constexpr uint32_t NOT_RECORDED = 0xFFFF;
// A case that makes no call fail.
constexpr CallKind NO_KIND = static_cast<CallKind>(CALL_KINDS);

// Works on its own copy, so one whole value can be cut at several places. The calls here pass a
// size below the current one; a larger size would append zero bytes instead of cutting.
Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// A failed close leaves its key open in the simulator; every other key must be closed.
int KeysLeftAfter(CallKind failedKind) { return failedKind == CallKind::REG_CLOSE ? 1 : 0; }

// The three records of a typical EISA bus: the system board with one function (332 bytes), an empty slot
// (12 bytes) and an adapter with two functions (652 bytes); 996 bytes in all. Slot 2's identifier lies at
// data offset 352 and carries bits above the 24 that count.
const uint32_t SYSTEM_BOARD_ID = 0x0000110E;
// The top byte 0xAB must be gone from the answer: looking up slot 2 is expected to give
// EISA_TOKENCARD_ID, which fails if the reader returns all 32 bits.
const uint32_t SLOT2_RAW_ID = 0xAB000000 | EISA_TOKENCARD_ID;
// The records lie end to end, with slot 0 at data offsets 0 to 331, slot 1 at 332 to 343 and slot
// 2 at 344 to 995. A slot is therefore reached by stepping over the ones before it, not by
// multiplying.
Bytes ThreeEisaSlots() {
    return Concat({EisaSlotRecord(SYSTEM_BOARD_ID, 1), EisaEmptySlot(), EisaSlotRecord(SLOT2_RAW_ID, 2)});
}

// The head names bus 0, which is the bus LoadEisa asks for. A `statedCount` lets the head claim a
// number of descriptors that differs from those in `partials`, as the cases with 0 and 100000 do.
Bytes EisaValue(const std::vector<Bytes>& partials, std::optional<uint32_t> statedCount = std::nullopt) {
    return FullDescriptor(INTERFACE_EISA, 0, partials, statedCount);
}

// Slots are numbered from 1 in the order of `ids`, six bytes to a record, so the record of slot n
// starts at (n - 1) * 6: slot 3 at offset 12.
Bytes McaRecords(const std::vector<uint16_t>& ids) {
    Bytes records;
    for (uint16_t id : ids) records = Concat({records, McaPosRecord(id)});
    return records;
}

// Names bus 0 as LoadMca expects. A test that needs another bus number or a false descriptor count
// calls FullDescriptor itself.
Bytes McaValue(const std::vector<Bytes>& partials) { return FullDescriptor(INTERFACE_MICRO_CHANNEL, 0, partials); }

void SetConfigurationData(const std::string& busKey, const Bytes& value) {
    sim::SetValue(busKey, "Configuration Data", sim::REG_TYPE_FULL_RESOURCE_DESCRIPTOR, value);
}

// Ties the reader under test to the simulator's state, which outlives a single test. `data` holds
// the block a reader handed over, and the helpers release it and then compare the simulator's
// counts of open keys and live blocks with what the case should leave.
class HardwareDescriptionTest : public testing::Test {
protected:
    void SetUp() override { sim::Reset(); }
    // Runs after a fatal assertion in the test body too, so a case that stops early still has its
    // block released and its keys counted.
    void TearDown() override { ExpectNothingLeft(); }

    // The block a reader returns belongs to the caller. Clearing the pointer matters because cases
    // and TearDown both come through here, and the same block must not be freed twice.
    void Release() {
        FreeMem(data.block);
        data.block = nullptr;
    }
    // Starts a case afresh: the last block released, the registry empty.
    void Fresh() {
        // The release comes before the reset, while the simulator still knows the block.
        // `keysRefused` is cleared with the registry, since a key left open by the previous case
        // no longer counts.
        Release();
        sim::Reset();
        keysRefused = 0;
    }
    // Call this after Fresh, which resets the simulator and sets `keysRefused` back to 0. `n`
    // counts from 1 within calls of the same kind, so REG_OPEN with 2 fails the second open.
    void FailNth(CallKind kind, int n) {
        sim::FailNthCall(kind, n);
        keysRefused = KeysLeftAfter(kind);
    }
    // Frees the caller's block first, so a block still alive afterwards is one the reader
    // allocated and did not hand over. The registry contents stay, so a loop can go on with the
    // same keys.
    void ExpectNothingLeft() {
        Release();
        // Normally 0; after a close made to fail it is 1, as that key stays open through no
        // omission of the reader. An exact match also catches a close that was never tried.
        EXPECT_EQ(sim::OpenKeyCount(), keysRefused);
        EXPECT_EQ(sim::LiveBlockCount(), 0);
    }

    // Writes one bus subkey holding `value` and reads it back; a failed read fails the test.
    void LoadEisa(const Bytes& value) {
        // The reset leaves the value written next as the sole bus in the registry, so the lookup
        // of bus 0 can find no other. The result goes into `data` because ASSERT macros need a
        // function that returns void.
        Fresh();
        SetConfigurationData(EISA_ADAPTER_KEY + "\\0", value);
        ASSERT_EQ(GetEisaBusData(0, &data), 1);
        ASSERT_EQ(data.length, value.size());
    }
    void LoadMca(const Bytes& value) {
        Fresh();
        SetConfigurationData(MCA_ADAPTER_KEY + "\\0", value);
        ASSERT_EQ(GetMcaBusData(0, &data), 1);
        // The length must be that of the value and not of the block, because the slot readers
        // depend on it to know where the returned bytes end.
        ASSERT_EQ(data.length, value.size());
    }

    SimRegistryWriter registry;
    BUS_DATA data{};
    // Number of keys expected to be still open when the case is checked: 0, or 1 after FailNth has
    // chosen REG_CLOSE.
    int keysRefused = 0;
};

// ---- GetBusData: which subkey, and when the search stops.

TEST_F(HardwareDescriptionTest, BusNumbersAbove98AreNeverLookedUp) {
    struct Case {
        uint32_t bus;
        uint8_t found;
    };
    for (const Case& c : {Case{98, 1}, Case{99, 0}, Case{100, 0}, Case{0x80000000, 0}, Case{0xFFFFFFFF, 0}}) {
        SCOPED_TRACE(c.bus);
        Fresh();
        // Subkeys exist for every number tried, under both adapter keys. A bus that is not found
        // is thus turned down for its number, not for want of data.
        for (uint32_t bus : {98u, 99u, 100u, 0x80000000u, 0xFFFFFFFFu}) {
            WriteEisaBus(registry, std::to_string(bus), bus, {EisaSlotRecord(EISA_TOKENCARD_ID)});
            WriteMcaBus(registry, std::to_string(bus), bus, {MC16_ID});
        }
        // The out pointer is cleared even when nothing is looked up.
        uint8_t stale = 0;
        // Fresh has just emptied `data`, so no block is lost here. The address of a local stands
        // in for a leftover pointer that the reader has to replace with null or a new block.
        data = BUS_DATA{&stale, 77};
        EXPECT_EQ(GetEisaBusData(c.bus, &data), c.found);
        EXPECT_NE(data.block, &stale);
        // If the reader left the pointer alone, the expectation above has already failed; clearing
        // it here keeps Release from handing a stack address to FreeMem.
        if (data.block == &stale) data.block = nullptr;
        EXPECT_EQ(data.block != nullptr, c.found != 0);
        Release();
        EXPECT_EQ(GetMcaBusData(c.bus, &data), c.found);
        if (!c.found) {
            // The counts run from Fresh and so cover both lookups, EISA and Micro Channel: a
            // refused bus number must cost neither a registry open nor an allocation.
            EXPECT_EQ(sim::CallCount(CallKind::REG_OPEN), 0);
            EXPECT_EQ(sim::CallCount(CallKind::MALLOC), 0);
        }
        ExpectNothingLeft();
    }
}

// Subkey names and heads disagree on purpose. Micro Channel bus 0 sits in subkey "1", and asking
// for bus 1 finds nothing although a subkey of that name exists, so it is the head that decides.
TEST_F(HardwareDescriptionTest, TakesTheSubkeyWhoseHeadNamesTheBusAndInterfaceType) {
    WriteEisaBus(registry, "0", 0, {EisaSlotRecord(0x1000)});
    WriteEisaBus(registry, "1", 1, {EisaSlotRecord(0x1001)});
    // The right bus number under the EISA key, but a Micro Channel head.
    SetConfigurationData(EISA_ADAPTER_KEY + "\\2",
                         FullDescriptor(INTERFACE_MICRO_CHANNEL, 2, {DeviceSpecificResource(McaRecords({0x2002}))}));
    // The Micro Channel bus comes after an ISA bus with the same number; the registry type is not looked at.
    SetConfigurationData(MCA_ADAPTER_KEY + "\\0", FullDescriptor(INTERFACE_ISA, 0, {}));
    sim::SetValue(MCA_ADAPTER_KEY + "\\1", "Configuration Data", sim::REG_TYPE_BINARY,
                  McaValue({DeviceSpecificResource(McaRecords({0x3003}))}));

    struct Case {
        const char* key;
        uint32_t interfaceType;
        uint32_t bus;
        uint8_t found;
        uint32_t firstSlot;  // slot whose identifier tells the subkeys apart
        uint32_t identifier;
    };
    // The adapter key and the interface type are independent arguments. Subkey "2" under
    // EisaAdapter is refused to a search for EISA bus 2 but found by one for Micro Channel bus 2,
    // because its head says Micro Channel.
    for (const Case& c : {Case{"EisaAdapter", INTERFACE_EISA, 0, 1, 0, 0x1000},
                          Case{"EisaAdapter", INTERFACE_EISA, 1, 1, 0, 0x1001},
                          Case{"EisaAdapter", INTERFACE_EISA, 2, 0, 0, 0},
                          Case{"EisaAdapter", INTERFACE_EISA, 3, 0, 0, 0},
                          Case{"EisaAdapter", INTERFACE_MICRO_CHANNEL, 2, 1, 1, 0x2002},
                          Case{"MultifunctionAdapter", INTERFACE_MICRO_CHANNEL, 0, 1, 1, 0x3003},
                          Case{"MultifunctionAdapter", INTERFACE_MICRO_CHANNEL, 1, 0, 0, 0},
                          Case{"NoSuchAdapter", INTERFACE_EISA, 0, 0, 0, 0}}) {
        SCOPED_TRACE(std::string(c.key) + " bus " + std::to_string(c.bus));
        ASSERT_EQ(GetBusData(c.bus, c.key, c.interfaceType, &data), c.found);
        if (c.found) {
            uint32_t identifier = OUTPUT_NOT_WRITTEN;
            // Both slot readers have the same signature, so one pointer serves either. The record
            // layout follows the interface type asked for, not the adapter key: EisaAdapter with
            // Micro Channel data is read with GetMcaSlotId.
            const auto slotId = c.interfaceType == INTERFACE_EISA ? GetEisaSlotId : GetMcaSlotId;
            EXPECT_EQ(slotId(data, c.firstSlot, &identifier), 1);
            EXPECT_EQ(identifier, c.identifier);
        } else {
            EXPECT_EQ(data.block, nullptr);
        }
        // Releases this case's block but leaves the registry alone, since the cases of this loop
        // share the subkeys written at the top.
        ExpectNothingLeft();
    }
}

TEST_F(HardwareDescriptionTest, ReturnsTheValueAsReadWithItsLength) {
    const Bytes value = EisaValue({PortResource(0x300), DeviceSpecificResource(ThreeEisaSlots())});
    SetConfigurationData(EISA_ADAPTER_KEY + "\\0", value);
    ASSERT_EQ(GetEisaBusData(0, &data), 1);
    ASSERT_EQ(data.length, value.size());
    EXPECT_EQ(Bytes(data.block, data.block + data.length), value);
    // One live block means that the caller holds the returned one and that nothing else from the
    // search is still allocated.
    EXPECT_EQ(sim::LiveBlockCount(), 1);
}

// Subkey "1" holds a good head for bus 0 in every case, so an answer of 0 shows that the search
// stopped at the first subkey. Compare the next test, where the first value is read but does not
// match and the search goes on.
TEST_F(HardwareDescriptionTest, ASubkeyWhoseDataCannotBeReadEndsTheSearch) {
    const Bytes bus0 = EisaValue({DeviceSpecificResource(EisaSlotRecord(EISA_TOKENCARD_ID))});
    struct Case {
        const char* what;
        std::string firstKey;
        std::optional<Bytes> firstValue;  // none: the subkey has no "Configuration Data"
    };
    // The oversized value is 32 bytes of head and descriptor plus 16384 + 1 - 32 bytes of data,
    // 16385 in all, one more than the block takes. The 300-character name makes the enumeration
    // fail before any value is read.
    const std::vector<Case> cases = {
        {"no Configuration Data", "0", std::nullopt},
        {"a value one byte longer than the block", "0",
         EisaValue({DeviceSpecificResource(Bytes(BUS_DATA_BLOCK_SIZE + 1 - 32, 0))})},
        {"a subkey name longer than the name buffer", std::string(300, '0'), bus0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // Created separately so that the subkey exists even in the case that gives it no value.
        sim::CreateKey(EISA_ADAPTER_KEY + "\\" + c.firstKey);
        if (c.firstValue) SetConfigurationData(EISA_ADAPTER_KEY + "\\" + c.firstKey, *c.firstValue);
        SetConfigurationData(EISA_ADAPTER_KEY + "\\1", bus0);
        EXPECT_EQ(GetEisaBusData(0, &data), 0);
        EXPECT_EQ(data.block, nullptr);
        ExpectNothingLeft();
    }
}

TEST_F(HardwareDescriptionTest, ASubkeyOfAnotherBusIsPassedOver) {
    const Bytes bus0 = EisaValue({DeviceSpecificResource(EisaSlotRecord(EISA_TOKENCARD_ID))});
    struct Case {
        const char* what;
        Bytes firstValue;
    };
    // With 6 bytes the interface type is whole but half of the bus number is missing, so it must
    // not pass for bus 0. The last value is exactly 16384 bytes: it still fits, is read, and is
    // passed over for naming bus 1.
    const std::vector<Case> cases = {
        {"another bus", FullDescriptor(INTERFACE_EISA, 1, {})},
        {"another interface type", FullDescriptor(INTERFACE_ISA, 0, {})},
        {"a value too short to name its bus", Cut(FullDescriptor(INTERFACE_EISA, 0, {}), 6)},
        {"an empty value", Bytes{}},
        {"a value that fills the block", FullDescriptor(INTERFACE_EISA, 1, {DeviceSpecificResource(Bytes(BUS_DATA_BLOCK_SIZE - 32, 0))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        SetConfigurationData(EISA_ADAPTER_KEY + "\\0", c.firstValue);
        SetConfigurationData(EISA_ADAPTER_KEY + "\\1", bus0);
        ASSERT_EQ(GetEisaBusData(0, &data), 1);
        // The length shows which subkey was taken: the 6-byte value also starts like a head for
        // EISA bus 0, and a reader that ignored the length could have answered with it.
        EXPECT_EQ(data.length, bus0.size());
        ExpectNothingLeft();
    }
}

TEST_F(HardwareDescriptionTest, AFailedCallSkipsOneSubkeyOrEndsTheSearch) {
    // Bus 1 sits in the second subkey. Calls of a clean search: open the family (open 1), name subkey 0
    // (enum 1), open it (open 2), a block (malloc 1), its data (query 1), close it (close 1), name subkey 1
    // (enum 2), open it (open 3), a block (malloc 2), its data (query 2): found.
    struct Case {
        CallKind kind;
        int n;
        uint8_t found;
    };
    // Failing to open subkey 0 merely skips it, so bus 1 is still found; failing to open subkey 1
    // skips the one match. A failed enumeration, allocation or query ends the search, even at
    // subkey 0. A failed close changes nothing in the answer: the three closes are those of the
    // two subkeys and the family key.
    for (const Case& c : {Case{CallKind::REG_OPEN, 1, 0}, Case{CallKind::REG_OPEN, 2, 1}, Case{CallKind::REG_OPEN, 3, 0},
                          Case{CallKind::REG_ENUM, 1, 0}, Case{CallKind::REG_ENUM, 2, 0},
                          Case{CallKind::MALLOC, 1, 0}, Case{CallKind::MALLOC, 2, 0},
                          Case{CallKind::REG_QUERY, 1, 0}, Case{CallKind::REG_QUERY, 2, 0},
                          Case{CallKind::REG_CLOSE, 1, 1}, Case{CallKind::REG_CLOSE, 2, 1}, Case{CallKind::REG_CLOSE, 3, 1}}) {
        SCOPED_TRACE(std::string(CallKindName(c.kind)) + " " + std::to_string(c.n));
        Fresh();
        WriteEisaBus(registry, "0", 0, {EisaSlotRecord(0x1000)});
        WriteEisaBus(registry, "1", 1, {EisaSlotRecord(0x1001)});
        FailNth(c.kind, c.n);
        EXPECT_EQ(GetEisaBusData(1, &data), c.found);
        // The block and the answer go together: a search that fails after allocating must free the
        // block and leave the pointer null.
        EXPECT_EQ(data.block != nullptr, c.found != 0);
        ExpectNothingLeft();
    }
}

// ---- GetEisaSlotId: walking the slot records of the first device-specific descriptor.

struct SlotCase {
    const char* what;
    Bytes value;  // the bus's whole "Configuration Data"
    uint32_t slot;
    uint8_t found;
    uint32_t identifier;
};

TEST_F(HardwareDescriptionTest, EisaSlotRecordsAreSteppedByTheirLengths) {
    const Bytes three = ThreeEisaSlots();
    const Bytes threeValue = EisaValue({DeviceSpecificResource(three)});
    // A record counts if it ends within the stated size. With 900 bytes, slot 1 ends at 344 and is
    // found, while slot 2 would end at 996 and is not; with 331, even slot 0 is one byte short of
    // its 332. The empty slot with a function count of 5 must still be stepped by 12 bytes, or the
    // adapter right behind it would be missed.
    const std::vector<SlotCase> cases = {
        {"the system board", threeValue, 0, 1, SYSTEM_BOARD_ID},
        {"an empty slot answers its identifier field", threeValue, 1, 1, 0},
        {"slot 2, masked to 24 bits", threeValue, 2, 1, EISA_TOKENCARD_ID},
        {"past the last record", threeValue, 3, 0, 0},
        {"far past the last record", threeValue, 0xFFFFFFFF, 0, 0},
        {"stated 900 bytes: slot 1 still whole", EisaValue({DeviceSpecificResource(three, 900)}), 1, 1, 0},
        {"stated 900 bytes: slot 2 cut short", EisaValue({DeviceSpecificResource(three, 900)}), 2, 0, 0},
        {"an empty slot is 12 bytes whatever its function count",
         EisaValue({DeviceSpecificResource(Concat({EisaEmptySlot(5), EisaSlotRecord(EISA_TOKENCARD_ID, 1)}))}), 1, 1,
         EISA_TOKENCARD_ID},
        {"other descriptors come first",
         EisaValue({PortResource(0x300), InterruptResource(5, 5), MemoryResource(0xD0000, 0x2000), DeviceSpecificResource(three)}),
         2, 1, EISA_TOKENCARD_ID},
        {"only the first device-specific descriptor counts",
         EisaValue({DeviceSpecificResource({}), DeviceSpecificResource(three)}), 0, 0, 0},
        {"no device-specific descriptor", EisaValue({PortResource(0x300)}), 0, 0, 0},
        {"a count of 0 hides the descriptor", EisaValue({DeviceSpecificResource(three)}, 0), 0, 0, 0},
        {"a stated size of 0", EisaValue({DeviceSpecificResource(three, 0)}), 0, 0, 0},
        {"a record longer than the stated size",
         EisaValue({DeviceSpecificResource(three, 331)}), 0, 0, 0},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.what);
        LoadEisa(c.value);
        uint32_t identifier = OUTPUT_NOT_WRITTEN;
        EXPECT_EQ(GetEisaSlotId(data, c.slot, &identifier), c.found);
        // A failed lookup must leave the caller's identifier as it was, not zero it. Slot 1 shows
        // why the answer matters: an empty slot is found with identifier 0.
        EXPECT_EQ(identifier, c.found ? c.identifier : OUTPUT_NOT_WRITTEN);
    }
}

TEST_F(HardwareDescriptionTest, EisaDataThatClaimsMoreThanWasReturnedIsCutThere) {
    const Bytes three = ThreeEisaSlots();
    const Bytes whole = EisaValue({DeviceSpecificResource(three)});
    // The whole value is 32 + 996 = 1028 bytes. Less 100, it holds 896 bytes of records: slot 1
    // ends at 344, but slot 2 needs 996. Cut at 370, it has 6 of slot 1's 12 header bytes. Ten
    // bytes still name type and bus, so the bus is found, but the descriptor count is gone and no
    // slot is. The size 0xFFFFFFF0 is -16 when read as signed.
    const std::vector<SlotCase> cases = {
        // The block past the value holds stale bytes: a record read from them would seem to exist.
        {"a data size of 0x7fffffff: the records returned", EisaValue({DeviceSpecificResource(three, 0x7FFFFFFF)}), 2, 1,
         EISA_TOKENCARD_ID},
        {"a data size of 0x7fffffff: nothing after them", EisaValue({DeviceSpecificResource(three, 0x7FFFFFFF)}), 3, 0, 0},
        {"a negative data size is no data", EisaValue({DeviceSpecificResource(three, 0xFFFFFFF0)}), 0, 0, 0},
        {"a descriptor count of 100000", EisaValue({DeviceSpecificResource(three)}, 100000), 2, 1, EISA_TOKENCARD_ID},
        {"a count of 100000 and no device-specific descriptor", EisaValue({PortResource(0x300)}, 100000), 0, 0, 0},
        {"a value cut inside slot 2's functions: slot 1", Cut(whole, whole.size() - 100), 1, 1, 0},
        {"a value cut inside slot 2's functions: slot 2", Cut(whole, whole.size() - 100), 2, 0, 0},
        {"a value cut inside slot 1's header", Cut(whole, 32 + 332 + 6), 1, 0, 0},
        {"a value cut inside the device-specific descriptor", Cut(whole, 16 + 10), 0, 0, 0},
        {"a value of 10 bytes", Cut(FullDescriptor(INTERFACE_EISA, 0, {}), 10), 0, 0, 0},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.what);
        LoadEisa(c.value);
        uint32_t identifier = OUTPUT_NOT_WRITTEN;
        EXPECT_EQ(GetEisaSlotId(data, c.slot, &identifier), c.found);
        EXPECT_EQ(identifier, c.found ? c.identifier : OUTPUT_NOT_WRITTEN);
    }
}

TEST_F(HardwareDescriptionTest, EisaRecordsEndWithTheBlock) {
    // A value of exactly 16384 bytes: two boards of one function each, 1306 empty slots, the adapter in
    // slot 1308, then the first 4 bytes of a header, whose function count would lie past the block.
    std::vector<Bytes> records(2, EisaSlotRecord(0x1111, 1));
    // Sizes add up as 32 + 2 * 332 + 1306 * 12 + 12 + 4 = 16384. The adapter's record starts at
    // byte 16368 of the value and ends at 16380, so it is the last whole one.
    records.insert(records.end(), 1306, EisaEmptySlot());
    records.push_back(EisaSlotRecord(EISA_TOKENCARD_ID, 0));
    records.push_back(Cut(EisaSlotRecord(0x1234, 0), 4));
    // The stated size is far beyond the block, so it cannot stop the walk; the returned length has
    // to.
    const Bytes value = EisaValue({DeviceSpecificResource(Concat(records), 0x7FFFFFFF)});
    // Guards the test's own arithmetic: with a shorter value the walk would end before the block
    // does, and the edge would go untested.
    ASSERT_EQ(value.size(), BUS_DATA_BLOCK_SIZE);
    LoadEisa(value);
    uint32_t identifier = OUTPUT_NOT_WRITTEN;
    EXPECT_EQ(GetEisaSlotId(data, 1308, &identifier), 1);
    EXPECT_EQ(identifier, EISA_TOKENCARD_ID);
    identifier = OUTPUT_NOT_WRITTEN;
    EXPECT_EQ(GetEisaSlotId(data, 1309, &identifier), 0);
    // A slot far beyond the end must stop at the same place as the one just after it, without
    // stepping on through memory. The check below covers both lookups, as the identifier is not
    // reset between them.
    EXPECT_EQ(GetEisaSlotId(data, 5000, &identifier), 0);
    EXPECT_EQ(identifier, OUTPUT_NOT_WRITTEN);
}

// ---- GetMcaSlotId: six-byte POS records, slot 1 first.

TEST_F(HardwareDescriptionTest, McaSlotsCountFromOne) {
    const Bytes eight = McaRecords({0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606, 0x0707, MC32_ID});
    const Bytes eightValue = McaValue({DeviceSpecificResource(eight)});
    const Bytes twoPlus = Concat({McaRecords({0x0101, 0x0202}), Le16(MC16_ID)});  // 14 bytes: two records
    // Slot 8 lies at 7 * 6 = 42. Of 14 bytes, 14 / 6 gives two records: slot 3's identifier is
    // there in bytes 12 and 13, but its record is not whole, so it is not found. Slot 0 must be
    // refused before 1 is subtracted from it. Sign extension would turn 0xFFFF into 0xFFFFFFFF.
    const std::vector<SlotCase> cases = {
        {"slot 1", eightValue, 1, 1, 0x0101},
        {"slot 8 at data offset 42", eightValue, 8, 1, MC32_ID},
        {"slot 9", eightValue, 9, 0, 0},
        {"slot 0 has no record", eightValue, 0, 0, 0},
        {"far past the records", eightValue, 0xFFFFFFFF, 0, 0},
        {"a size not a multiple of 6 is rounded down", McaValue({DeviceSpecificResource(twoPlus)}), 3, 0, 0},
        {"identifiers are zero-extended", McaValue({DeviceSpecificResource(McaRecords({0xFFFF}))}), 1, 1, 0xFFFF},
        {"other descriptors come first", McaValue({PortResource(0x300), DeviceSpecificResource(eight)}), 8, 1, MC32_ID},
        {"no device-specific descriptor", McaValue({InterruptResource(3, 3)}), 1, 0, 0},
        {"a stated size of 0", McaValue({DeviceSpecificResource(eight, 0)}), 1, 0, 0},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.what);
        LoadMca(c.value);
        uint32_t identifier = OUTPUT_NOT_WRITTEN;
        EXPECT_EQ(GetMcaSlotId(data, c.slot, &identifier), c.found);
        EXPECT_EQ(identifier, c.found ? c.identifier : OUTPUT_NOT_WRITTEN);
    }
}

TEST_F(HardwareDescriptionTest, McaDataThatClaimsMoreThanWasReturnedIsCutThere) {
    const Bytes three = McaRecords({0x0101, MC16_ID, MC32_ID});
    const Bytes whole = McaValue({DeviceSpecificResource(three)});
    // Unlike the EISA reader, this one takes 0xFFFFFFF0 as a large unsigned size and cuts it to
    // the bytes returned. The whole value is 32 + 18 = 50 bytes; less 3, it leaves 15 bytes of
    // records, and 15 / 6 gives two slots.
    const std::vector<SlotCase> cases = {
        {"a data size of 0x7fffffff: the records returned", McaValue({DeviceSpecificResource(three, 0x7FFFFFFF)}), 3, 1,
         MC32_ID},
        {"a data size of 0x7fffffff: nothing after them", McaValue({DeviceSpecificResource(three, 0x7FFFFFFF)}), 4, 0, 0},
        {"a data size of 0xfffffff0 is a byte count too: the records returned", McaValue({DeviceSpecificResource(three, 0xFFFFFFF0)}),
         1, 1, 0x0101},
        {"a data size of 0xffffffff: nothing after the records", McaValue({DeviceSpecificResource(three, 0xFFFFFFFF)}), 4, 0, 0},
        {"a descriptor count of 100000", FullDescriptor(INTERFACE_MICRO_CHANNEL, 0, {DeviceSpecificResource(three)}, 100000),
         2, 1, MC16_ID},
        {"a value cut inside slot 3's record: slot 2", Cut(whole, whole.size() - 3), 2, 1, MC16_ID},
        {"a value cut inside slot 3's record: slot 3", Cut(whole, whole.size() - 3), 3, 0, 0},
        {"a value of 10 bytes", Cut(FullDescriptor(INTERFACE_MICRO_CHANNEL, 0, {}), 10), 1, 0, 0},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.what);
        LoadMca(c.value);
        uint32_t identifier = OUTPUT_NOT_WRITTEN;
        EXPECT_EQ(GetMcaSlotId(data, c.slot, &identifier), c.found);
        EXPECT_EQ(identifier, c.found ? c.identifier : OUTPUT_NOT_WRITTEN);
    }
}

TEST_F(HardwareDescriptionTest, McaRecordsEndWithTheBlock) {
    // A value of exactly 16384 bytes: 2725 records, the last one the MC32's, then two bytes of another.
    std::vector<uint16_t> ids(2724, 0x0101);
    ids.push_back(MC32_ID);
    // Sizes add up as 32 + 2725 * 6 + 2 = 16384. The two extra bytes are a complete identifier, so
    // slot 2726 would be answered by a reader that checked for the identifier alone and not for
    // the six-byte record.
    const Bytes records = Concat({McaRecords(ids), Le16(MC16_ID)});
    const Bytes value = McaValue({DeviceSpecificResource(records, 0x7FFFFFFF)});
    ASSERT_EQ(value.size(), BUS_DATA_BLOCK_SIZE);
    LoadMca(value);
    uint32_t identifier = OUTPUT_NOT_WRITTEN;
    EXPECT_EQ(GetMcaSlotId(data, 2725, &identifier), 1);
    EXPECT_EQ(identifier, MC32_ID);
    identifier = OUTPUT_NOT_WRITTEN;
    EXPECT_EQ(GetMcaSlotId(data, 2726, &identifier), 0);
    EXPECT_EQ(GetMcaSlotId(data, 10000, &identifier), 0);
    EXPECT_EQ(identifier, OUTPUT_NOT_WRITTEN);
}

// ---- GetPcmciaResources.

TEST_F(HardwareDescriptionTest, PcCardResourcesComeFromTheDriversValue) {
    // The interrupt's two numbers differ so that the answer shows which one is reported: 11, the
    // second, and not 3.
    const Bytes portAndIrq = FullDescriptor(INTERFACE_ISA, 0, {PortResource(0xA20), InterruptResource(3, 11)});
    struct Case {
        const char* what;
        std::optional<Bytes> value;  // none: the key holds another driver's value only
        uint8_t present;
        uint32_t port;
        uint32_t irq;
    };
    // Once the driver's value has been read the answer is 1, even if it holds neither a port nor
    // an interrupt or is just 10 bytes long. An answer of 0 means the value was absent or did not
    // fit the block. The walk does not stop at the first match: 0x300 gives way to 0xB80, and
    // interrupt 5 to 9.
    const std::vector<Case> cases = {
        {"port and interrupt vector", portAndIrq, 1, 0xA20, 11},
        {"only a port", FullDescriptor(INTERFACE_ISA, 0, {PortResource(0xA20)}), 1, 0xA20, NOT_RECORDED},
        {"only an interrupt", FullDescriptor(INTERFACE_ISA, 0, {InterruptResource(3, 11)}), 1, NOT_RECORDED, 11},
        {"neither", FullDescriptor(INTERFACE_ISA, 0, {MemoryResource(0xD0000, 0x1000)}), 1, NOT_RECORDED, NOT_RECORDED},
        {"no descriptors at all", FullDescriptor(INTERFACE_ISA, 0, {}), 1, NOT_RECORDED, NOT_RECORDED},
        {"later descriptors overwrite earlier ones",
         FullDescriptor(INTERFACE_ISA, 0,
                        {PortResource(0x300), InterruptResource(5, 5), DeviceSpecificResource({}), PortResource(0xB80),
                         InterruptResource(9, 9)}),
         1, 0xB80, 9},
        {"the head's bus and interface type are not looked at",
         FullDescriptor(INTERFACE_MICRO_CHANNEL, 97, {PortResource(0x1A20)}), 1, 0x1A20, NOT_RECORDED},
        {"a count of 0 hides the descriptors", FullDescriptor(INTERFACE_ISA, 0, {PortResource(0xA20)}, 0), 1, NOT_RECORDED,
         NOT_RECORDED},
        {"a descriptor count of 100000", FullDescriptor(INTERFACE_ISA, 0, {PortResource(0xA20), InterruptResource(3, 11)}, 100000),
         1, 0xA20, 11},
        {"an interrupt descriptor cut short by the value's end", Cut(portAndIrq, portAndIrq.size() - 4), 1, 0xA20,
         NOT_RECORDED},
        {"a value of 10 bytes", Cut(portAndIrq, 10), 1, NOT_RECORDED, NOT_RECORDED},
        {"a value longer than the block",
         FullDescriptor(INTERFACE_ISA, 0, {PortResource(0xA20), DeviceSpecificResource(Bytes(BUS_DATA_BLOCK_SIZE, 0))}), 0,
         NOT_RECORDED, NOT_RECORDED},
        {"no value for the driver", std::nullopt, 0, NOT_RECORDED, NOT_RECORDED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // Another driver's port 0x360 and interrupt 7 must not turn up in any answer. This value
        // also makes the key exist in the case where the driver has none, so that the query fails
        // and not the open.
        sim::SetValue(PCCARD_KEY, "otherdrv", sim::REG_TYPE_FULL_RESOURCE_DESCRIPTOR,
                      FullDescriptor(INTERFACE_ISA, 0, {PortResource(0x360), InterruptResource(7, 7)}));
        if (c.value) sim::SetValue(PCCARD_KEY, "didozode", sim::REG_TYPE_FULL_RESOURCE_DESCRIPTOR, *c.value);
        uint32_t port = OUTPUT_NOT_WRITTEN, irq = OUTPUT_NOT_WRITTEN;
        EXPECT_EQ(GetPcmciaResources(&port, &irq), c.present);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(irq, c.irq);
        ExpectNothingLeft();
    }
}

TEST_F(HardwareDescriptionTest, PcCardResourcesWhenTheRegistryFails) {
    struct Case {
        CallKind kind;  // NO_KIND: no key at all
        uint8_t present;
        uint32_t port;
    };
    // The first call of a kind is the one made to fail. Without the open, the block or the query
    // there is nothing to read; the close comes once the value is in hand, so port and interrupt
    // are still reported.
    for (const Case& c : {Case{NO_KIND, 0, NOT_RECORDED}, Case{CallKind::REG_OPEN, 0, NOT_RECORDED},
                          Case{CallKind::MALLOC, 0, NOT_RECORDED}, Case{CallKind::REG_QUERY, 0, NOT_RECORDED},
                          Case{CallKind::REG_CLOSE, 1, 0xA20}}) {
        // NO_KIND lies past the real call kinds, so it is given its own text and never passed to
        // CallKindName.
        SCOPED_TRACE(c.kind == NO_KIND ? "no key" : CallKindName(c.kind));
        Fresh();
        if (c.kind != NO_KIND) {
            WritePcCard(registry, {PortResource(0xA20), InterruptResource(3, 11)});
            FailNth(c.kind, 1);
        }
        uint32_t port = OUTPUT_NOT_WRITTEN, irq = OUTPUT_NOT_WRITTEN;
        EXPECT_EQ(GetPcmciaResources(&port, &irq), c.present);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(irq, c.present ? 11u : NOT_RECORDED);
        ExpectNothingLeft();
    }
}

// ---- IsMultiprocessor.

TEST_F(HardwareDescriptionTest, MoreThanOneProcessorKeyMeansMultiprocessor) {
    struct Case {
        int processors;  // -1: no CentralProcessor key
        CallKind failing;
        int n;
        uint32_t multiprocessor;
    };
    // The answer depends on how many keys were counted before the enumeration stopped. With two
    // processors, a failure at the first or second leaves 0 or 1 counted and gives 0; by the
    // third, both are counted and the answer stays 1. A failed open counts none.
    for (const Case& c : {Case{-1, NO_KIND, 0, 0}, Case{0, NO_KIND, 0, 0}, Case{1, NO_KIND, 0, 0},
                          Case{2, NO_KIND, 0, 1}, Case{4, NO_KIND, 0, 1},
                          // Any failed enumeration ends the count there.
                          Case{2, CallKind::REG_OPEN, 1, 0}, Case{2, CallKind::REG_ENUM, 1, 0},
                          Case{2, CallKind::REG_ENUM, 2, 0}, Case{2, CallKind::REG_ENUM, 3, 1},
                          Case{2, CallKind::REG_CLOSE, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.processors) + " processors, failing " +
                     (c.failing == NO_KIND ? "nothing" : CallKindName(c.failing)) + " " + std::to_string(c.n));
        Fresh();
        // Skipped for -1, so that the key itself is absent; 0 instead tests a key with no
        // processors below it. Both must answer 0.
        if (c.processors >= 0) registry.SetProcessorCount(c.processors);
        if (c.failing != NO_KIND) FailNth(c.failing, c.n);
        EXPECT_EQ(IsMultiprocessor(), c.multiprocessor);
        ExpectNothingLeft();
    }
}

}  // namespace
