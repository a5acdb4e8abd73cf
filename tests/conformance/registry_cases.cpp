// Detection from the registry, through the exports, on machines each case writes first. The same table runs
// against the simulated registry on the host and against the real registry of a private Wine prefix.
#include <functional>

#include "testkit/conformance.h"
#include "testkit/registry_fixtures.h"
#include "testkit/session.h"

namespace {

// Adapter types as the exports take them. The tokens expected below show which module answers for
// each: 1000 the EISA one, 1800 and 1900 both the Micro Channel one, 2200 the PC Card one.
constexpr int32_t EISA = 1000;
constexpr int32_t MC16 = 1800;
constexpr int32_t MC32 = 1900;
constexpr int32_t PCCARD = 2200;
// The numbers are those of the Windows INTERFACE_TYPE enumeration, in which 5, used below as a bus
// to be refused, is PCI.
constexpr uint32_t ISA_BUS = 1, EISA_BUS = 2, MCA_BUS = 3;

// The module number fills a token from bit 16 up, the bus sits in bits 8 to 14 and the low bits
// tell types or interfaces apart. MC32 on bus 98 is 4 << 16 | 98 << 8 | 1, that is 0x46201. The
// slot or port is not in the token.
const uint32_t MODULE_EISA = 0 << 16, MODULE_MCA = 4 << 16, MODULE_PCCARD = 6u << 16;

// One row of the table. The runner clears the registry, calls machine to write the registry, and
// only then builds the Session that run checks the exports through.
struct RegistryCase {
    const char* name;
    std::function<void(RegistryWriter&)> machine;
    std::function<void(Session&)> run;
};

// Searches of one type on bus 0 that find its adapters in the given slots in turn, each opening to its own
// slot, and then find none.
void ExpectSlotsInTurn(Session& s, int32_t type, uint32_t interfaceType, uint32_t token,
                       std::initializer_list<uint32_t> slots) {
    // The list must not be empty: only the search for its first slot starts the sequence over, so
    // without one the closing search would go on from wherever the cursor stood.
    std::vector<void*> handles;
    for (size_t i = 0; i < slots.size(); ++i) {
        s.ExpectSearch(type, interfaceType, 0, i == 0, 100, token);
        // The token is the same for every slot found, so it has to be opened before the next
        // search moves the cursor. For {2, 5} the first handle is opened while the cursor is on
        // slot 2 and the second while it is on slot 5.
        handles.push_back(s.Open(token));
    }
    // The handles are read only after the search has run out, which shows that each keeps its own
    // slot and does not follow the cursor.
    s.ExpectSearch(type, interfaceType, 0, false, 0, token);
    size_t i = 0;
    for (uint32_t slot : slots) s.ExpectConfig(handles[i++], SlotConfig(slot, 500, 0));
    for (void* handle : handles) s.Close(handle);
}

// EISA bus 0: the system board in slot 0 carries the adapter's identifier too, and is never examined.
std::vector<Bytes> EisaSlots(std::initializer_list<int> adapterSlots, int slotCount) {
    // slotCount includes slot 0, so the highest slot is slotCount - 1, and an adapter slot beyond
    // it is silently left out. EisaSlots({3}, 6) gives the adapter in 0, an empty slot 1, another
    // board 0x110E4C in 2, the adapter in 3, an empty slot 4 and another board 0x110E4F in 5.
    std::vector<Bytes> slots;
    for (int slot = 0; slot < slotCount; ++slot) {
        bool adapter = slot == 0;
        for (int s : adapterSlots) adapter = adapter || s == slot;
        // The adapter test comes first, so a slot asked for wins over the empty pattern: slot 4
        // gets the adapter's record in EisaSlots({4}, 6) although 4 % 3 is 1. The mix of records
        // makes a search step over empty slots and other boards to reach the adapter.
        if (adapter)
            slots.push_back(EisaSlotRecord(EISA_TOKENCARD_ID, slot % 2 + 1));
        else if (slot % 3 == 1)
            slots.push_back(EisaEmptySlot(2));  // an empty slot is 12 bytes, whatever its count says
        else
            slots.push_back(EisaSlotRecord(0x110E4A + static_cast<uint32_t>(slot), 1));
    }
    return slots;
}

// Slots count from 1 here, so slot n is element n - 1, and a slot given must lie in 1 to
// slotCount: 0 would index far outside the vector. Slots not named get 0x8EFE, an identifier the
// searches pass over.
std::vector<uint16_t> McaSlots(std::initializer_list<std::pair<int, uint16_t>> adapters, int slotCount = 8) {
    std::vector<uint16_t> ids(static_cast<size_t>(slotCount), 0x8EFE);
    for (const auto& [slot, id] : adapters) ids[static_cast<size_t>(slot - 1)] = id;
    return ids;
}


// WriteEisaBus takes the subkey's name and the bus number as separate arguments, since it is the
// number in the descriptor that a search goes by.
std::vector<RegistryCase> EisaCases() {
    return {
        {"EISA adapter in slot 3",
         [](RegistryWriter& r) { WriteEisaBus(r, "0", 0, EisaSlots({3}, 6)); },
         [](Session& s) {
             // The arguments are type, interface, bus, whether to start over, and the confidence
             // and token expected. Confidence 100 means an adapter was found and 0 that none was;
             // the token is checked in both cases.
             s.ExpectSearch(EISA, EISA_BUS, 0, true, 100, MODULE_EISA | 0x0000);
             void* h = s.Open(MODULE_EISA);
             s.ExpectConfig(h, SlotConfig(3, 500, 0));
             // 54 and 55 lie on the two sides of the smallest size accepted for this
             // configuration, so a change in how the length is counted shows here.
             s.ExpectQueryResult(h, 54, ERROR_INSUFFICIENT_BUFFER_RESULT);
             s.ExpectQueryResult(h, 55, 0);
             // The right slot alone is not enough: the DMA channel has to be 500, which is 0x1F4
             // in the forms below.
             s.ExpectVerify(h, SlotConfig(3, 0, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(h, SlotConfig(3, 500, 0), 0);
             // Verification compares numbers, not text: decimal and hexadecimal, digits in either
             // case, a leading space and another order of the names all pass. The word "yes"
             // passes as well because it counts as 0, which is why the same word is refused on the
             // machine with two processors.
             s.ExpectVerify(h, {u"SLOTNUMBER", u"3", u"DMACHANNEL", u"500", u"MULTIPROCESSOR", u"0"}, 0);
             s.ExpectVerify(h, {u"MULTIPROCESSOR", u"yes", u"DMACHANNEL", u" 0x1F4", u"SLOTNUMBER", u"0x3"}, 0);
             s.ExpectVerify(h, SlotConfig(4, 500, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(h, SlotConfig(3, 500, 1), ERROR_INVALID_DATA_RESULT);
             // Leaving a parameter out is refused, and so is an empty value; neither is taken as a
             // match or a default.
             s.ExpectVerify(h, {u"SLOTNUMBER", u"0x3", u"DMACHANNEL", u"0x1f4"}, ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(h, {u"SLOTNUMBER", u"three", u"DMACHANNEL", u"0x1f4", u"MULTIPROCESSOR", u"0x0"},
                            ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(h, {u"SLOTNUMBER", u"0x3", u"DMACHANNEL", u"", u"MULTIPROCESSOR", u"0x0"},
                            ERROR_INVALID_DATA_RESULT);
             s.Close(h);
             // The search is made twice to show that it stays at its end and does not wrap round
             // to slot 3.
             s.ExpectSearch(EISA, EISA_BUS, 0, false, 0, MODULE_EISA | 0x0000);
             s.ExpectSearch(EISA, EISA_BUS, 0, false, 0, MODULE_EISA | 0x0000);
         }},
        {"EISA adapters in slots 2 and 5, found in turn",
         [](RegistryWriter& r) { WriteEisaBus(r, "0", 0, EisaSlots({2, 5}, 7)); },
         [](Session& s) {
             ExpectSlotsInTurn(s, EISA, EISA_BUS, MODULE_EISA, {2, 5});
             // A binding search starts the type's sequence over.
             s.ExpectSearch(EISA, EISA_BUS, 0, true, 100, MODULE_EISA);
             s.ExpectSearch(EISA, EISA_BUS, 0, false, 100, MODULE_EISA);
             // CreateHandle fixes no slot. The first query binds the handle by a search of its own
             // from the start, and that search moves the cursor all searches of the type share: it
             // stood on slot 5, goes back to 2, and so the next search finds 5 again where it
             // would otherwise find nothing.
             void* unbound = s.Create(EISA, EISA_BUS, 0);
             s.ExpectConfig(unbound, SlotConfig(2, 500, 0));
             s.ExpectSearch(EISA, EISA_BUS, 0, false, 100, MODULE_EISA);
             void* again = s.Open(MODULE_EISA);
             s.ExpectConfig(again, SlotConfig(5, 500, 0));
             s.Close(unbound);
             s.Close(again);
         }},
        {"EISA buses are told apart by their descriptors",
         [](RegistryWriter& r) {
             // With no adapter slots, bus 0 still has the adapter's identifier in slot 0, so the
             // confidence of 0 expected for it also shows that slot 0 is skipped.
             WriteEisaBus(r, "0", 0, EisaSlots({}, 4));
             WriteEisaBus(r, "1", 1, EisaSlots({2}, 4));
         },
         [](Session& s) {
             s.ExpectSearch(EISA, EISA_BUS, 0, true, 0, MODULE_EISA);
             s.ExpectSearch(EISA, EISA_BUS, 1, true, 100, MODULE_EISA | 0x0100);
             void* h = s.Open(MODULE_EISA | 0x0100);
             s.ExpectConfig(h, SlotConfig(2, 500, 0));
             s.Close(h);
             // No data for the bus: 87 and a zero token, the confidence not written.
             const SearchAnswer none = s.FirstNext(EISA, EISA_BUS, 2, true);
             s.Check(none.result == ERROR_INVALID_PARAMETER_RESULT && none.token == 0 && none.confidence == UNTOUCHED,
                     "FirstNext on bus 2 without data gave " + std::to_string(none.result));
             for (uint32_t bus : {99u, 130u, 0xFFFFFFFFu}) {
                 const SearchAnswer high = s.FirstNext(EISA, EISA_BUS, bus, true);
                 s.Check(high.result == ERROR_INVALID_PARAMETER_RESULT && high.token == 0,
                         "FirstNext on bus " + std::to_string(bus) + " gave " + std::to_string(high.result));
             }
         }},
        {"an EISA bus subkey without its data ends the search for the buses after it",
         [](RegistryWriter& r) {
             // Subkey "0" exists but holds no value. The walk over the bus subkeys stops there, so
             // bus 1 is not found either, although its data under "1" is complete.
             r.CreateKey(EISA_ADAPTER_KEY + "\\0");
             WriteEisaBus(r, "1", 1, EisaSlots({2}, 4));
         },
         [](Session& s) {
             for (uint32_t bus : {0u, 1u}) {
                 const SearchAnswer none = s.FirstNext(EISA, EISA_BUS, bus, true);
                 s.Check(none.result == ERROR_INVALID_PARAMETER_RESULT && none.token == 0 && none.confidence == UNTOUCHED,
                         "FirstNext on bus " + std::to_string(bus) + " after a subkey without data gave " +
                             std::to_string(none.result));
             }
             // Creating a handle does not look for the bus's data, so it succeeds even here.
             // Verification does need that data and refuses slot 2, which really holds the
             // adapter.
             void* h = s.Create(EISA, EISA_BUS, 1);
             s.ExpectVerify(h, SlotConfig(2, 500, 0), ERROR_INVALID_DATA_RESULT);
             s.Close(h);
         }},
        {"EISA slot with an installed driver is passed over on its bus only",
         [](RegistryWriter& r) {
             WriteEisaBus(r, "0", 0, EisaSlots({4}, 6));
             WriteEisaBus(r, "1", 1, EisaSlots({4}, 6));
             // CardAt takes the card's subkey, its service name, the slot, the I/O location and
             // the bus number. This card claims slot 4 of bus 0 only, so the same slot on bus 1
             // must still be found.
             WriteInstalledCard(r, CardAt("1", "OrvTest1", 4, std::nullopt, 0));
         },
         [](Session& s) {
             s.ExpectSearch(EISA, EISA_BUS, 0, true, 0, MODULE_EISA);
             s.ExpectSearch(EISA, EISA_BUS, 1, true, 100, MODULE_EISA | 0x0100);
             // Verifying tests the place directly, without the installed check.
             void* h = s.Create(EISA, EISA_BUS, 0);
             // Slot 3 holds another board and is refused, which leaves the handle usable. Slot 4
             // then verifies and binds it, so the query after it reports slot 4, a place no search
             // would offer because of the installed card.
             s.ExpectVerify(h, SlotConfig(3, 500, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(h, SlotConfig(4, 500, 0), 0);
             s.ExpectConfig(h, SlotConfig(4, 500, 0));
             s.Close(h);
             void* unbound = s.Create(EISA, EISA_BUS, 0);
             // The query has to search first, since the handle is not bound, and the only adapter
             // is passed over as installed. The answer is therefore 87 even though a size of 100
             // would be ample.
             s.ExpectQueryResult(unbound, 100, ERROR_INVALID_PARAMETER_RESULT);
             // Slot 1's record is an empty slot's.
             s.ExpectVerify(unbound, SlotConfig(1, 500, 0), ERROR_INVALID_DATA_RESULT);
             s.Close(unbound);
         }},
        {"EISA refuses other buses and types",
         [](RegistryWriter& r) { WriteEisaBus(r, "0", 0, EisaSlots({3}, 5)); },
         [](Session& s) {
             s.ExpectSearch(EISA, EISA_BUS, 0, true, 100, MODULE_EISA);
             for (uint32_t interfaceType : {ISA_BUS, MCA_BUS, 5u, 0u, 0xFFFFFFFFu}) {
                 // On an interface the module does not serve, the call itself succeeds with
                 // confidence 0. The module leaves the token as the caller had it, and the module
                 // number is still merged into it, hence the OR in the expected value.
                 // CreateHandle, in contrast, answers the same interface with an error.
                 SearchAnswer wrong = s.FirstNext(EISA, interfaceType, 0, true);
                 s.Check(wrong.result == 0 && wrong.confidence == 0 && wrong.token == (TOKEN_NOT_WRITTEN | MODULE_EISA),
                         "FirstNext on interface " + std::to_string(interfaceType) + " gave confidence " +
                             std::to_string(wrong.confidence));
                 s.Create(EISA, interfaceType, 0, ERROR_INVALID_PARAMETER_RESULT);
             }
             // The wrong-bus searches left the cursor on slot 3: the next search goes on after it.
             s.ExpectSearch(EISA, EISA_BUS, 0, false, 0, MODULE_EISA);
             // Asking to start over on the wrong interface does not reset the cursor either: had
             // it done so, the search after it would find slot 3 again.
             s.ExpectSearch(EISA, 1, 0, true, 0, MODULE_EISA | TOKEN_NOT_WRITTEN);
             s.ExpectSearch(EISA, EISA_BUS, 0, false, 0, MODULE_EISA);
         }},
        {"EISA board of another maker whose identifier shares the adapter's low 16 bits",
         [](RegistryWriter& r) {
             // Slot 2: 0x01563E, slot 3: the adapter's 0x00563E, slot 4: 0xFF563E; only the third byte tells
             // them apart.
             WriteEisaBus(r, "0", 0,
                          {EisaSlotRecord(EISA_TOKENCARD_ID), EisaEmptySlot(),
                           EisaSlotRecord(0x010000 | EISA_TOKENCARD_ID), EisaSlotRecord(EISA_TOKENCARD_ID),
                           EisaSlotRecord(0xFF0000 | EISA_TOKENCARD_ID)});
         },
         [](Session& s) {
             s.ExpectSearch(EISA, EISA_BUS, 0, true, 100, MODULE_EISA);
             void* h = s.Open(MODULE_EISA);
             // A comparison of the low 16 bits alone would have stopped at slot 2, and would find
             // slot 4 in the next search instead of nothing.
             s.ExpectConfig(h, SlotConfig(3, 500, 0));
             s.Close(h);
             s.ExpectSearch(EISA, EISA_BUS, 0, false, 0, MODULE_EISA);
             void* created = s.Create(EISA, EISA_BUS, 0);
             s.ExpectVerify(created, SlotConfig(2, 500, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(created, SlotConfig(4, 500, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(created, SlotConfig(3, 500, 0), 0);
             s.Close(created);
         }},
        {"EISA binding on a buffer too small still binds",
         [](RegistryWriter& r) { WriteEisaBus(r, "0", 0, EisaSlots({3}, 5)); },
         [](Session& s) {
             void* h = s.Create(EISA, EISA_BUS, 0);
             // A size of 0 cannot hold the result, but the search has been made by then and the
             // handle keeps the slot it found.
             s.ExpectQueryResult(h, 0, ERROR_INSUFFICIENT_BUFFER_RESULT);
             // Bound now: no further search, so the data may go.
             s.registry.DeleteTree(EISA_ADAPTER_KEY);
             s.ExpectConfig(h, SlotConfig(3, 500, 0));
             // A bound handle is verified against the configuration it holds, so this passes with
             // the bus's data deleted.
             s.ExpectVerify(h, SlotConfig(3, 500, 0), 0);
             s.Close(h);
         }},
    };
}

// One module serves both Micro Channel models. Their tokens differ only in the lowest bit, 0 for
// MC16 and 1 for MC32, while each handle has to report the slot of its own model.
std::vector<RegistryCase> McaCases() {
    return {
        {"Micro Channel MC16 in slot 3 and MC32 in slot 5",
         [](RegistryWriter& r) { WriteMcaBus(r, "0", 0, McaSlots({{3, MC16_ID}, {5, MC32_ID}})); },
         [](Session& s) {
             s.ExpectSearch(MC16, MCA_BUS, 0, true, 100, MODULE_MCA | 0);
             void* mc16 = s.Open(MODULE_MCA | 0);
             s.ExpectSearch(MC32, MCA_BUS, 0, true, 100, MODULE_MCA | 1);
             void* mc32 = s.Open(MODULE_MCA | 1);
             s.ExpectConfig(mc16, SlotConfig(3, 500, 0));
             s.ExpectConfig(mc32, SlotConfig(5, 500, 0));
             s.ExpectQueryResult(mc16, 54, ERROR_INSUFFICIENT_BUFFER_RESULT);
             s.ExpectVerify(mc32, SlotConfig(5, 0, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(mc32, {u"SLOTNUMBER", u"5", u"DMACHANNEL", u"500", u"MULTIPROCESSOR", u"0"}, 0);
             s.Close(mc16);
             s.Close(mc32);
             // Past slot 8 every further search answers confidence 0.
             s.ExpectSearch(MC16, MCA_BUS, 0, false, 0, MODULE_MCA | 0);
             s.ExpectSearch(MC16, MCA_BUS, 0, false, 0, MODULE_MCA | 0);
             s.ExpectSearch(MC16, MCA_BUS, 0, false, 0, MODULE_MCA | 0);
         }},
        {"Micro Channel search passes over the other model",
         [](RegistryWriter& r) { WriteMcaBus(r, "0", 0, McaSlots({{2, MC32_ID}, {3, MC16_ID}, {6, MC16_ID}})); },
         [](Session& s) {
             // Slot 2 holds the MC32, so the MC16 search must go on to 3 and then 6 without
             // reporting it.
             ExpectSlotsInTurn(s, MC16, MCA_BUS, MODULE_MCA, {3, 6});
             // Each type has its own cursor.
             s.ExpectSearch(MC32, MCA_BUS, 0, true, 100, MODULE_MCA | 1);
             s.ExpectSearch(MC32, MCA_BUS, 0, false, 0, MODULE_MCA | 1);
         }},
        {"Micro Channel slot with an installed driver, bus numbers kept in 7 bits",
         [](RegistryWriter& r) {
             WriteMcaBus(r, "0", 0, McaSlots({{3, MC16_ID}}));
             WriteMcaBus(r, "1", 1, McaSlots({{3, MC16_ID}}));
             // Subkey "2" describes bus 98, so a lookup by the subkey's name would fail here. 98
             // is 0x62 and fits the seven bits a token has for the bus; the expected token is
             // 0x46201.
             WriteMcaBus(r, "2", 98, McaSlots({{4, MC32_ID}}));
             WriteInstalledCard(r, CardAt("1", "OrvTest1", 3, std::nullopt, 0));
         },
         [](Session& s) {
             s.ExpectSearch(MC16, MCA_BUS, 0, true, 0, MODULE_MCA);
             s.ExpectSearch(MC16, MCA_BUS, 1, true, 100, MODULE_MCA | 0x0100);
             s.ExpectSearch(MC32, MCA_BUS, 98, true, 100, MODULE_MCA | (98 << 8) | 1);
             const SearchAnswer high = s.FirstNext(MC16, MCA_BUS, 99, true);
             s.Check(high.result == ERROR_INVALID_PARAMETER_RESULT && high.token == 0, "FirstNext on bus 99");
             // As with EISA, verification accepts the place a search passes over for its installed
             // card.
             void* h = s.Create(MC16, MCA_BUS, 0);
             s.ExpectVerify(h, SlotConfig(3, 500, 0), 0);
             s.Close(h);
         }},
        {"Micro Channel verification of an unbound handle",
         [](RegistryWriter& r) { WriteMcaBus(r, "0", 0, McaSlots({{5, MC32_ID}})); },
         [](Session& s) {
             void* slotZero = s.Create(MC32, MCA_BUS, 0);
             // With eight records for slots 1 to 8, slots 0 and 9 are the nearest numbers outside
             // them and have to be refused before they are used as a position. The handle survives
             // both refusals and binds to slot 5 when that is verified.
             s.ExpectVerify(slotZero, SlotConfig(0, 500, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(slotZero, SlotConfig(9, 500, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(slotZero, SlotConfig(5, 500, 0), 0);
             s.ExpectConfig(slotZero, SlotConfig(5, 500, 0));
             s.Close(slotZero);
             void* wrongType = s.Create(MC16, MCA_BUS, 0);
             // Slot 5 is occupied, but by the other model, and a handle accepts only its own type.
             // The query then finds no MC16 to bind to and answers 87.
             s.ExpectVerify(wrongType, SlotConfig(5, 500, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectQueryResult(wrongType, 100, ERROR_INVALID_PARAMETER_RESULT);
             s.Close(wrongType);
             SearchAnswer wrong = s.FirstNext(MC16, EISA_BUS, 0, true);
             s.Check(wrong.result == 0 && wrong.confidence == 0 && wrong.token == (TOKEN_NOT_WRITTEN | MODULE_MCA),
                     "FirstNext on the EISA interface");
             s.Create(MC16, EISA_BUS, 0, ERROR_INVALID_PARAMETER_RESULT);
         }},
    };
}

// The card's registry value names no bus for the search to match: the same card is found on
// whichever bus number is asked for, through the ISA and the EISA interface alike. The bus matters
// only for the token and for the installed check.
std::vector<RegistryCase> PcCardCases() {
    return {
        {"PC Card at 0xA20 with interrupt 11",
         [](RegistryWriter& r) { WritePcCard(r, {PortResource(0xA20), InterruptResource(3, 11)}); },
         [](Session& s) {
             s.ExpectSearch(PCCARD, ISA_BUS, 0, true, 100, MODULE_PCCARD | 0);
             void* h = s.Open(MODULE_PCCARD | 0);
             // PortConfig takes the port, the DMA channel, the interrupt and the multiprocessor
             // flag. Of the two numbers of InterruptResource(3, 11) the second is the interrupt
             // reported. The refusals that follow change one value at a time, and the last leaves
             // the interrupt out.
             s.ExpectConfig(h, PortConfig(0xA20, 0, 11, 0));
             s.ExpectVerify(h, PortConfig(0xA20, 0, 11, 0), 0);
             s.ExpectVerify(h, PortConfig(0xA20, 1, 11, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(h, PortConfig(0xA20, 0, 10, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(h, PortConfig(0xA40, 0, 11, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(h, {u"IOLOCATION", u"0xa20", u"DMACHANNEL", u"0", u"MULTIPROCESSOR", u"0"},
                            ERROR_INVALID_DATA_RESULT);
             s.Close(h);
             s.ExpectSearch(PCCARD, ISA_BUS, 0, false, 0, MODULE_PCCARD | 0);
             s.ExpectSearch(PCCARD, ISA_BUS, 0, false, 0, MODULE_PCCARD | 0);
             // Tokens: the bus in bits 8 to 14, bit 0 for the EISA interface.
             s.ExpectSearch(PCCARD, EISA_BUS, 1, true, 100, MODULE_PCCARD | 0x101);
             s.ExpectSearch(PCCARD, ISA_BUS, 1, true, 100, MODULE_PCCARD | 0x100);
             // Only seven bits of the bus reach the token: 130 & 0x7F is 2, so bus 130 gives
             // 0x200, and the EISA interface adds bit 0, which makes 0x201. The number itself is
             // accepted, unlike an EISA or Micro Channel bus that has no data.
             s.ExpectSearch(PCCARD, EISA_BUS, 130, true, 100, MODULE_PCCARD | 0x201);
             void* eisa = s.Open(MODULE_PCCARD | 0x201);
             s.ExpectConfig(eisa, PortConfig(0xA20, 0, 11, 0));
             s.Close(eisa);
             SearchAnswer wrong = s.FirstNext(PCCARD, MCA_BUS, 1, true);
             s.Check(wrong.result == 0 && wrong.confidence == 0 && wrong.token == (TOKEN_NOT_WRITTEN | MODULE_PCCARD),
                     "FirstNext on the Micro Channel interface");
             s.Create(PCCARD, MCA_BUS, 0, ERROR_INVALID_PARAMETER_RESULT);
             s.Create(PCCARD, 5, 0, ERROR_INVALID_PARAMETER_RESULT);
         }},
        {"PC Card at a port outside the list is found only by verification",
         [](RegistryWriter& r) { WritePcCard(r, {InterruptResource(5, 5), PortResource(0x360)}); },
         [](Session& s) {
             // A search tries a fixed list of ports, and 0x360 is not among them, so it ends with
             // confidence 0 although the card is recorded. Verification compares the port given
             // with the recorded one instead: 0x300 is refused, 0x360 is accepted and binds the
             // handle.
             s.ExpectSearch(PCCARD, ISA_BUS, 0, true, 0, MODULE_PCCARD);
             void* h = s.Create(PCCARD, ISA_BUS, 0);
             s.ExpectQueryResult(h, 100, ERROR_INVALID_PARAMETER_RESULT);
             s.ExpectVerify(h, PortConfig(0x300, 0, 5, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(h, PortConfig(0x360, 0, 5, 0), 0);
             s.ExpectConfig(h, PortConfig(0x360, 0, 5, 0));
             // Now that the handle is bound, the port still matches but interrupt 7 does not match
             // the recorded 5.
             s.ExpectVerify(h, PortConfig(0x360, 0, 7, 0), ERROR_INVALID_DATA_RESULT);
             s.Close(h);
         }},
        {"PC Card without a recorded interrupt",
         [](RegistryWriter& r) { WritePcCard(r, {MemoryResource(0xD0000, 0x4000), PortResource(0x140)}); },
         [](Session& s) {
             s.ExpectSearch(PCCARD, EISA_BUS, 0, true, 100, MODULE_PCCARD | 1);
             void* h = s.Open(MODULE_PCCARD | 1);
             // 0xFFFF stands for "no interrupt recorded". The search still finds the card, since
             // it needs only the port.
             s.ExpectConfig(h, PortConfig(0x140, 0, 0xFFFF, 0));
             // With no interrupt to compare against, verification accepts a plausible one: 1 and
             // 15 pass, while 0 and 16 just beyond them fail. The 0xFFFF that the query reports
             // fails too, so a caller has to choose an interrupt before verifying.
             for (uint32_t irq : {10u, 1u, 9u, 11u, 15u}) s.ExpectVerify(h, PortConfig(0x140, 0, irq, 0), 0);
             for (uint32_t irq : {0u, 16u, 0xFFFFu}) s.ExpectVerify(h, PortConfig(0x140, 0, irq, 0), ERROR_INVALID_DATA_RESULT);
             s.Close(h);
         }},
        {"PC Card base with an installed driver is passed over on its bus only",
         [](RegistryWriter& r) {
             WritePcCard(r, {PortResource(0xA20), InterruptResource(3, 11)});
             // A PC Card has no slot, so the installed card claims it by its I/O location, 0xA20,
             // on bus 0. The same port asked for on bus 1 remains free.
             WriteInstalledCard(r, CardAt("1", "OrvTest1", std::nullopt, 0xA20, 0));
         },
         [](Session& s) {
             s.ExpectSearch(PCCARD, ISA_BUS, 0, true, 0, MODULE_PCCARD);
             s.ExpectSearch(PCCARD, ISA_BUS, 1, true, 100, MODULE_PCCARD | 0x100);
             // Verification makes no installed check.
             void* h = s.Create(PCCARD, ISA_BUS, 0);
             s.ExpectVerify(h, PortConfig(0xA20, 0, 11, 0), 0);
             s.Close(h);
         }},
        {"PC Card value without a port",
         [](RegistryWriter& r) { WritePcCard(r, {InterruptResource(10, 10)}); },
         [](Session& s) {
             s.ExpectSearch(PCCARD, ISA_BUS, 0, true, 0, MODULE_PCCARD);
             void* h = s.Create(PCCARD, ISA_BUS, 0);
             s.ExpectQueryResult(h, 100, ERROR_INVALID_PARAMETER_RESULT);
             // 0xffff is what stands for "no port recorded", not a port.
             s.ExpectVerify(h, PortConfig(0xFFFF, 0, 10, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(h, PortConfig(0x300, 0, 10, 0), ERROR_INVALID_DATA_RESULT);
             s.Close(h);
         }},
        {"PC Card key without the card's value",
         [](RegistryWriter& r) { r.CreateKey(PCCARD_KEY); },
         [](Session& s) {
             // The key is there and the value is missing; the answers must be the same as when
             // nothing is recorded at all.
             s.ExpectSearch(PCCARD, ISA_BUS, 0, true, 0, MODULE_PCCARD);
             void* h = s.Create(PCCARD, ISA_BUS, 0);
             s.ExpectQueryResult(h, 100, ERROR_INVALID_PARAMETER_RESULT);
             s.ExpectVerify(h, PortConfig(0x300, 0, 10, 0), ERROR_INVALID_DATA_RESULT);
             s.Close(h);
         }},
        {"no PC Card recorded",
         [](RegistryWriter&) {},
         [](Session& s) {
             // Having no PC Card data is an ordinary result, success with confidence 0, whereas an
             // EISA or Micro Channel bus without data makes FirstNext answer 87. Only the query of
             // an unbound handle reports 87 here.
             s.ExpectSearch(PCCARD, ISA_BUS, 0, true, 0, MODULE_PCCARD);
             void* h = s.Create(PCCARD, ISA_BUS, 0);
             s.ExpectQueryResult(h, 100, ERROR_INVALID_PARAMETER_RESULT);
             s.ExpectVerify(h, PortConfig(0x300, 0, 10, 0), ERROR_INVALID_DATA_RESULT);
             s.Close(h);
         }},
    };
}

// The installed check as every search makes it: an EISA adapter in slot 4 of bus 0, and cards that do or do
// not claim it.
struct InstalledCase {
    const char* name;
    std::vector<InstalledCard> cards;
    // True when the cards claim the adapter's place, so that the search answers confidence 0;
    // false when it must still find the adapter with 100.
    bool passedOver;
};

// Works on its own copy, so the card passed in can be used again for the next row.
InstalledCard WithManufacturer(InstalledCard card, const std::string& manufacturer) {
    card.manufacturer = manufacturer;
    return card;
}

std::vector<InstalledCase> InstalledCases() {
    // The card that does claim slot 4 of bus 0; most rows differ from it in one property. It sits
    // under subkey "2" so that "1" is free for a card that comes before it.
    const InstalledCard claim = CardAt("2", "OrvTest2", 4, std::nullopt, 0);
    InstalledCard noService = CardAt("1", "OrvTest1", 4, std::nullopt, 0);
    // A card that cannot be followed to its parameters must be skipped and must not end the check.
    // If the check stopped at it, the claiming card behind it would go unseen and the search would
    // answer 100.
    noService.serviceName.reset();
    InstalledCard noParameters = CardAt("1", "OrvTest1", 4, std::nullopt, 0);
    noParameters.writeParameters = false;
    InstalledCard noBus = CardAt("2", "OrvTest2", 4, std::nullopt, std::nullopt);
    // The rows on the manufacturer show that it has to match exactly: another case or a longer
    // name that begins the same does not count. A location of 4 is not mistaken for slot 4, and a
    // card without a bus number is not taken to be on bus 0.
    return {
        {"a card of the maker at that slot", {claim}, true},
        {"a card of the maker at another slot", {CardAt("2", "OrvTest2", 5, std::nullopt, 0)}, false},
        {"a card of the maker on another bus", {CardAt("2", "OrvTest2", 4, std::nullopt, 1)}, false},
        {"the manufacturer in lower case", {WithManufacturer(claim, "orvell")}, false},
        {"the manufacturer in upper case", {WithManufacturer(claim, "ORVELL")}, false},
        {"the manufacturer's full name", {WithManufacturer(claim, "Orvell Networks")}, false},
        {"a card without a manufacturer", {[&] { InstalledCard c = claim; c.manufacturer.reset(); return c; }()}, false},
        {"an I/O location only, asked by slot", {CardAt("2", "OrvTest2", std::nullopt, 4, 0)}, false},
        {"no bus number", {noBus}, false},
        {"a card without a service name before the claiming card", {noService, claim}, true},
        {"a service without parameters before the claiming card", {noParameters, claim}, true},
        {"a first card at another slot", {CardAt("1", "OrvTest1", 5, std::nullopt, 0), claim}, true},
    };
}

void WriteCards(RegistryWriter& r, const std::vector<InstalledCard>& cards) {
    for (const InstalledCard& card : cards) WriteInstalledCard(r, card);
}

std::vector<RegistryCase> InstalledCheckCases() {
    std::vector<RegistryCase> cases;
    // The lambdas copy c because the vector InstalledCases returns lasts only for this loop, while
    // the cases run later. The name may stay a plain pointer, as it points to a string literal.
    for (const InstalledCase& c : InstalledCases()) {
        cases.push_back({c.name,
                         [c](RegistryWriter& r) {
                             WriteEisaBus(r, "0", 0, EisaSlots({4}, 6));
                             WriteCards(r, c.cards);
                         },
                         [c](Session& s) { s.ExpectSearch(EISA, EISA_BUS, 0, true, c.passedOver ? 0 : 100, MODULE_EISA); }});
    }
    cases.push_back(
        {"a service name that would lead to another key",
         [](RegistryWriter& r) {
             WriteEisaBus(r, "0", 0, EisaSlots({4}, 6));
             // The name contains a backslash, so joined to the services key it would reach a key
             // one level further down. The card claims slot 4 there, but such a claim must not
             // count, and the adapter is still found.
             InstalledCard card = CardAt("1", "OrvTest1\\Nested", 4, std::nullopt, 0);
             WriteInstalledCard(r, card);
         },
         [](Session& s) { s.ExpectSearch(EISA, EISA_BUS, 0, true, 100, MODULE_EISA); }});
    cases.push_back(
        {"a manufacturer without its terminator after a shorter value",
         [](RegistryWriter& r) {
             WriteEisaBus(r, "0", 0, EisaSlots({4}, 6));
             // The first card leaves "OrvSvc" and its terminator in the shared value buffer; the second card's
             // unterminated "Orvell" would read as terminated by that stale byte.
             WriteInstalledCard(r, CardAt("1", "OrvSvc", 9, std::nullopt, 0));
             InstalledCard card = CardAt("2", "OrvTest2", 4, std::nullopt, 0);
             WriteInstalledCard(r, card);
             // Written after the card itself, so it replaces the proper value. "OrvSvc" with its
             // terminator takes 7 bytes; the 6 bytes of "Orvell" then leave the old zero in the
             // seventh. Only the length returned for the value shows that it has no terminator of
             // its own, and the card must not count.
             r.SetValue(NETWORK_CARDS_KEY + "\\2", "Manufacturer", REG_TYPE_SZ, Text("Orvell", false));
         },
         [](Session& s) { s.ExpectSearch(EISA, EISA_BUS, 0, true, 100, MODULE_EISA); }});
    cases.push_back(
        {"a manufacturer value longer than the buffer",
         [](RegistryWriter& r) {
             WriteEisaBus(r, "0", 0, EisaSlots({4}, 6));
             WriteInstalledCard(r, CardAt("2", "OrvTest2", 4, std::nullopt, 0));
             // The value begins with the maker's name, but the 300 bytes after it make it too long
             // to be read whole. The card is then treated as one without a usable manufacturer and
             // claims nothing.
             r.SetValue(NETWORK_CARDS_KEY + "\\2", "Manufacturer", REG_TYPE_SZ,
                        Concat({Text("Orvell"), Bytes(300, 'x')}));
         },
         [](Session& s) { s.ExpectSearch(EISA, EISA_BUS, 0, true, 100, MODULE_EISA); }});
    cases.push_back(
        {"a slot number of fewer than four bytes",
         [](RegistryWriter& r) {
             WriteEisaBus(r, "0", 0, EisaSlots({4}, 6));
             WriteInstalledCard(r, CardAt("2", "OrvTest2", std::nullopt, std::nullopt, 0));
             // The card is written without a slot, so this is its only SlotNumber. Its two bytes
             // begin like a little-endian 4, and a reader that ignored the length could take them
             // for slot 4 and pass the adapter over.
             r.SetValue(SERVICES_KEY + "\\OrvTest2\\Parameters", "SlotNumber", REG_TYPE_BINARY, {4, 0});
         },
         [](Session& s) { s.ExpectSearch(EISA, EISA_BUS, 0, true, 100, MODULE_EISA); }});
    return cases;
}

// Cuts a value down to its first n bytes. An n beyond its size would instead pad it with zeros.
Bytes FirstBytes(Bytes bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}

// Registry data that claims more than it holds.
std::vector<RegistryCase> LyingDataCases() {
    // Stores the value as given, bypassing WriteEisaBus, so that its counts and sizes can disagree
    // with its contents. The value is captured by copy because the argument is a temporary that is
    // gone when the case runs.
    const auto eisaValue = [](const Bytes& value) {
        return [value](RegistryWriter& r) {
            r.SetValue(EISA_ADAPTER_KEY + "\\0", "Configuration Data", REG_TYPE_FULL_RESOURCE_DESCRIPTOR, value);
        };
    };
    // Adapter, empty slot, adapter: the record to be found is the last one, so losing a single
    // byte at the end is enough to spoil it.
    const Bytes slots = Concat(EisaSlots({2}, 3));
    const auto expect = [](uint32_t confidence) {
        return [confidence](Session& s) {
            const SearchAnswer found = s.FirstNext(EISA, EISA_BUS, 0, true);
            s.Check(found.result == 0 && found.confidence == confidence,
                    "FirstNext gave result " + std::to_string(found.result) + " confidence " + std::to_string(found.confidence));
        };
    };
    // A stated count or size that is too large is cut to what the value really holds, so the
    // adapter is still found. 0xFFFFFFF0 is -16 as a signed size and yields no data. With one byte
    // fewer stated than present, slot 2's record is incomplete and must not be used.
    return {
        {"a descriptor count of 100000", eisaValue(FullDescriptor(EISA_BUS, 0, {DeviceSpecificResource(slots)}, 100000)),
         expect(100)},
        {"a count of 100000 with no device data", eisaValue(FullDescriptor(EISA_BUS, 0, {PortResource(0x300)}, 100000)),
         expect(0)},
        {"a data size of 0x7fffffff", eisaValue(FullDescriptor(EISA_BUS, 0, {DeviceSpecificResource(slots, 0x7FFFFFFF)})),
         expect(100)},
        {"a negative data size", eisaValue(FullDescriptor(EISA_BUS, 0, {DeviceSpecificResource(slots, 0xFFFFFFF0)})),
         expect(0)},
        {"a value of 10 bytes", eisaValue(FirstBytes(FullDescriptor(EISA_BUS, 0, {}), 10)),
         expect(0)},
        {"a record cut short by the stated size",
         eisaValue(FullDescriptor(EISA_BUS, 0, {DeviceSpecificResource(slots, static_cast<uint32_t>(slots.size() - 1))})),
         expect(0)},
        {"Micro Channel data size not a multiple of six",
         [](RegistryWriter& r) {
             // Two whole records of six bytes and half of a third, 15 bytes in all. Slot 2 is
             // found, and the three bytes left over must not be taken for a slot 3.
             Bytes records = Concat({McaPosRecord(0x1111), McaPosRecord(MC16_ID), Bytes{0x52, 0x00, 0x01}});
             r.SetValue(MCA_ADAPTER_KEY + "\\0", "Configuration Data", REG_TYPE_FULL_RESOURCE_DESCRIPTOR,
                        FullDescriptor(MCA_BUS, 0, {DeviceSpecificResource(records)}));
         },
         [](Session& s) {
             s.ExpectSearch(MC16, MCA_BUS, 0, true, 100, MODULE_MCA);
             s.ExpectSearch(MC16, MCA_BUS, 0, false, 0, MODULE_MCA);
         }},
        {"a PC Card value with a descriptor count of 100000",
         [](RegistryWriter& r) {
             // The value holds two descriptors and claims 100000. The port and interrupt have to
             // come from the two real ones, without reading on past the end.
             r.SetValue(PCCARD_KEY, "didozode", REG_TYPE_FULL_RESOURCE_DESCRIPTOR,
                        FullDescriptor(ISA_BUS, 0, {PortResource(0xB80), InterruptResource(2, 2)}, 100000));
         },
         [](Session& s) {
             s.ExpectSearch(PCCARD, ISA_BUS, 0, true, 100, MODULE_PCCARD);
             void* h = s.Open(MODULE_PCCARD);
             s.ExpectConfig(h, PortConfig(0xB80, 0, 2, 0));
             s.Close(h);
         }},
    };
}

std::vector<RegistryCase> ProcessorCases() {
    return {
        {"two processors make every configuration multiprocessor",
         [](RegistryWriter& r) {
             WriteEisaBus(r, "0", 0, EisaSlots({3}, 5));
             WritePcCard(r, {PortResource(0x300), InterruptResource(10, 10)});
             r.SetProcessorCount(2);
         },
         [](Session& s) {
             s.ExpectSearch(EISA, EISA_BUS, 0, true, 100, MODULE_EISA);
             void* eisa = s.Open(MODULE_EISA);
             s.ExpectConfig(eisa, SlotConfig(3, 500, 1));
             // On this machine the flag has to be 1, so 0 is refused; "yes" is refused with it,
             // since it counts as 0.
             s.ExpectVerify(eisa, SlotConfig(3, 500, 0), ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(eisa, {u"SLOTNUMBER", u"3", u"DMACHANNEL", u"500", u"MULTIPROCESSOR", u"yes"},
                            ERROR_INVALID_DATA_RESULT);
             s.ExpectVerify(eisa, SlotConfig(3, 500, 1), 0);
             s.ExpectSearch(PCCARD, ISA_BUS, 0, true, 100, MODULE_PCCARD);
             void* card = s.Open(MODULE_PCCARD);
             s.ExpectConfig(card, PortConfig(0x300, 0, 10, 1));
             s.Close(eisa);
             s.Close(card);
             // The count is changed in the middle of the case: a handle created afterwards reports
             // 0, so the library must not keep the count it saw earlier.
             s.registry.SetProcessorCount(1);
             void* again = s.Create(EISA, EISA_BUS, 0);
             s.ExpectConfig(again, SlotConfig(3, 500, 0));
             s.Close(again);
         }},
    };
}

// Tokens no search made.
std::vector<RegistryCase> ForgedTokenCases() {
    return {
        {"tokens that name no module, type or place",
         [](RegistryWriter& r) {
             WritePcCard(r, {PortResource(0xB80)});
             WriteMcaBus(r, "0", 0, McaSlots({}));
         },
         [](Session& s) {
             // The first two name modules that do not exist. The others name a real module with
             // low bits it does not use: EISA has only type 0, Micro Channel 0 and 1, and PC Card
             // only bit 0 for the interface.
             for (uint32_t token : {7u << 16, 0xFFFFu << 16 | 0x1234, MODULE_EISA | 5, MODULE_MCA | 2, MODULE_PCCARD | 0x02}) {
                 // The variable starts as a non-null pointer, so finding nullptr afterwards proves
                 // that the refused call cleared it. The export is called directly because the
                 // refusal itself is what is tested.
                 void* handle = &s;
                 const uint32_t r = s.x.OpenHandle(token, &handle);
                 s.Check(r == ERROR_INVALID_PARAMETER_RESULT && handle == nullptr,
                         "OpenHandle(" + Hex(token) + ") gave " + std::to_string(r));
             }
             // After the PC Card search has run past its last base, its cursor names no base.
             s.ExpectSearch(PCCARD, ISA_BUS, 0, true, 100, MODULE_PCCARD);
             s.ExpectSearch(PCCARD, ISA_BUS, 0, false, 0, MODULE_PCCARD);
             void* handle = &s;
             const uint32_t r = s.x.OpenHandle(MODULE_PCCARD, &handle);
             s.Check(r == ERROR_INVALID_PARAMETER_RESULT && handle == nullptr,
                     "OpenHandle after the search ran out gave " + std::to_string(r));
             // A slot module's cursor is only a number: the handle takes it as it stands, past the last slot.
             s.ExpectSearch(MC16, MCA_BUS, 0, true, 0, MODULE_MCA);
             void* past = s.Open(MODULE_MCA);
             // None of the eight slots holds an adapter, so the search left the cursor at 9, and
             // the handle reports that number. Callers must therefore look at the confidence
             // before they open a token.
             s.ExpectConfig(past, SlotConfig(9, 500, 0));
             s.Close(past);
         }},
    };
}

// The caller's misuse: null pointers where results go, null buffers with a size, a negative size, handles
// the library did not give out or has closed, and no configuration list. Each is refused with the answer
// of the nearest valid case, and the handles given out answer as before.
std::vector<RegistryCase> MisuseCases() {
    // Both cases expect this configuration. They capture it by copy, since they run after this
    // function has returned.
    const Strings card = PortConfig(0x300, 0, 10, 0);
    return {
        {"null pointers and null buffers",
         [](RegistryWriter& r) { WritePcCard(r, {PortResource(0x300), InterruptResource(3, 10)}); },
         [card](Session& s) {
             // Starting values that the calls below would visibly change, so that a result written
             // by a refused call is noticed.
             uint32_t token = TOKEN_NOT_WRITTEN, confidence = UNTOUCHED;
             int32_t count = 10;
             uint32_t values[8];
             struct Call {
                 const char* what;
                 uint32_t result;
                 uint32_t expected;
             };
             // The whole list is built before the loop body runs, so the calls are all made first,
             // in the order written, and their answers checked afterwards. As Windows error codes,
             // 87 is an invalid parameter, 8 not enough memory, 122 an insufficient buffer and 13
             // invalid data.
             for (const Call& c : {
                      Call{"FirstNext without a token", s.x.FirstNext(PCCARD, ISA_BUS, 0, 1, nullptr, &confidence), 87},
                      Call{"FirstNext without a confidence", s.x.FirstNext(PCCARD, ISA_BUS, 0, 1, &token, nullptr), 87},
                      Call{"OpenHandle without a handle", s.x.OpenHandle(MODULE_PCCARD, nullptr), 87},
                      Call{"CreateHandle without a handle", s.x.CreateHandle(PCCARD, ISA_BUS, 0, nullptr), 87},
                      Call{"ParamRange without a count", s.x.ParamRange(PCCARD, u"INTERRUPTNUMBER", values, nullptr), 87},
                      Call{"Identify(1) without a buffer", s.x.Identify(1, nullptr, 100), 8},
                      Call{"Identify of an option name without a buffer", s.x.Identify(PCCARD, nullptr, 100), 122},
                      Call{"QueryMask without a buffer", s.x.QueryMask(PCCARD, nullptr, 1000), 8},
                      Call{"ParamRange without values", s.x.ParamRange(PCCARD, u"INTERRUPTNUMBER", nullptr, &count), 122},
                      Call{"ParamRange without a name", s.x.ParamRange(PCCARD, nullptr, values, &count), 13},
                  })
                 s.Check(c.result == c.expected, std::string(c.what) + " gave " + std::to_string(c.result) +
                                                     ", expected " + std::to_string(c.expected));
             // The count stays 10 even for the ParamRange call without values: it reports that the
             // buffer is insufficient but does not store the count that would be needed.
             s.Check(token == TOKEN_NOT_WRITTEN && confidence == UNTOUCHED && count == 10,
                     "a refused call wrote a result: token " + Hex(token) + " confidence " + Hex(confidence) +
                         " count " + std::to_string(count));
             // The search itself still runs from the start, and a handle without a buffer is still bound.
             s.ExpectSearch(PCCARD, ISA_BUS, 0, true, 100, MODULE_PCCARD);
             void* handle = s.Create(PCCARD, ISA_BUS, 0);
             // Skipped when no handle was created, as the answer for a null handle would only hide
             // the real failure.
             if (handle != nullptr) {
                 const uint32_t r = s.x.QueryCfg(handle, nullptr, 256);
                 s.Check(r == ERROR_INSUFFICIENT_BUFFER_RESULT, "QueryCfg without a buffer gave " + std::to_string(r));
             }
             // A negative size is too small, not a huge unsigned one. The query after it succeeds,
             // so neither refusal has harmed the handle.
             s.ExpectQueryResult(handle, -1, ERROR_INSUFFICIENT_BUFFER_RESULT);
             s.ExpectConfig(handle, card);
             s.Close(handle);
         }},
        {"handles not given out, closed, or null, and no configuration list",
         [](RegistryWriter& r) { WritePcCard(r, {PortResource(0x300), InterruptResource(3, 10)}); },
         [card](Session& s) {
             // Were it read, this would send the exports to a module that does not exist.
             uint32_t forged[8] = {0x10, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
             s.ExpectSearch(PCCARD, ISA_BUS, 0, true, 100, MODULE_PCCARD);
             // Opening does not move the cursor, so one token can be opened twice. The two handles
             // are independent: closing one must leave the other working.
             void* closed = s.Open(MODULE_PCCARD);
             void* live = s.Open(MODULE_PCCARD);
             s.Close(closed);
             const std::u16string list = ConfigList(card);
             // The casts give the three entries the one type that a braced list in a range-based
             // for needs.
             for (void* handle : {static_cast<void*>(forged), closed, static_cast<void*>(nullptr)}) {
                 const std::string which = handle == nullptr ? "a null handle" : handle == closed ? "a closed handle" : "a forged handle";
                 char16_t buffer[128] = {};
                 // The three exports refuse a bad handle differently, and callers can see the
                 // difference: the query answers 87 and leaves the buffer's first character 0,
                 // verification answers invalid data, and closing answers 0 as if it had worked.
                 uint32_t r = s.x.QueryCfg(handle, buffer, 128);
                 s.Check(r == ERROR_INVALID_PARAMETER_RESULT && buffer[0] == 0, "QueryCfg of " + which + " gave " + std::to_string(r));
                 r = s.x.VerifyCfg(handle, list.c_str());
                 s.Check(r == ERROR_INVALID_DATA_RESULT, "VerifyCfg of " + which + " gave " + std::to_string(r));
                 r = s.x.CloseHandle(handle);
                 s.Check(r == 0, "CloseHandle of " + which + " gave " + std::to_string(r));
             }
             const uint32_t r = s.x.VerifyCfg(live, nullptr);
             s.Check(r == ERROR_INVALID_DATA_RESULT, "VerifyCfg without a list gave " + std::to_string(r));
             // The handle still given out answers as before, and a second close of it frees nothing twice.
             s.ExpectConfig(live, card);
             s.ExpectVerify(live, card, 0);
             s.Close(live);
             // The handle is now as unknown as the forged one, so closing it again answers 0 and
             // querying it answers 87.
             s.Check(s.x.CloseHandle(live) == 0, "a second CloseHandle did not give 0");
             s.Check(s.x.QueryCfg(live, nullptr, 0) == ERROR_INVALID_PARAMETER_RESULT, "QueryCfg of a closed handle was not refused");
         }},
    };
}

}  // namespace

// Runs the table in order against one set of exports and one registry. Both are shared by all the
// cases, and the checks go to the report under each case's name.
void RunRegistryCases(const NCDETECT_EXPORTS& exports, RegistryWriter& registry, CheckReport& report,
                      ImportCounter* imports) {
    CarefulCaller careful(exports, report, imports);
    // Called once, before the first case, and not repeated between cases. Nothing in the loop
    // below resets the search cursors, so a new case should begin with a search that starts over
    // or with a new handle, and not rely on where a cursor stands.
    careful.Exports().InitialInit(nullptr, 1, nullptr);
    std::vector<RegistryCase> cases;
    // The list compiles only while every group function has the same signature, since the names
    // become function pointers of one type. A new group has to be added here or its cases never
    // run.
    for (auto group : {EisaCases, McaCases, PcCardCases, InstalledCheckCases, LyingDataCases, ProcessorCases, ForgedTokenCases, MisuseCases})
        for (RegistryCase& c : group()) cases.push_back(std::move(c));

    for (const RegistryCase& c : cases) {
        // Clearing comes before each case, so what the registry held before the run, or what the
        // previous case left, does not reach it. The Session is built only once the machine is
        // written, and is destroyed before the next clearing.
        ClearMachine(registry);
        c.machine(registry);
        Session session(careful, registry, report, c.name);
        c.run(session);
    }
    // Removes what the last case wrote, which matters when the registry is a real one that
    // outlives the run.
    ClearMachine(registry);
}
