// Fuzzes the registry data the library reads: the "Configuration Data" of EISA and Micro Channel buses,
// the PC Card's resources, the installed network card's entries and the processor count.
//
// An input is a sequence of values, each a kind byte, a 16-bit little-endian length and that many bytes
// (fewer when the input ends first). The kind byte's low six bits choose, modulo the number of kinds, which
// registry value the bytes become (table below); a later value of the same kind replaces an earlier one.
// Bit 7 stretches the value with zero bytes to exactly the 16384 bytes of the library's block, bit 6 with it
// to one byte more.
//
// Every registry read lands in a buffer of which only the bytes returned stay addressable (see
// PlatformRegQueryValue below), so AddressSanitizer reports any read past them, even within the buffer.
// That makes the simulator's filling of every block it hands out needless, and a search takes a 16 KiB
// block for each place it looks at: the blocks come from PlatformMalloc below instead, unfilled.
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/hardware_description.h"
#include "common/installed_check.h"
#include "common/memory.h"
#include "common/param_strings.h"
#include "detect/orvncdet.h"
#include "platform/platform.h"
#include "sim/sim.h"
#include "testkit/registry_fixtures.h"

// The simulator's registry read; the build renames it so that the one below stands in front of it.
uint32_t SimulatedRegQueryValue(REG_KEY key, const char* valueName, uint8_t* data, uint32_t* dataSize);

// Every input takes hundreds of blocks, most of them the simulator's: allocation stacks of four frames
// still name the library's routine and its caller, 16 MiB of freed blocks held back still cover many
// inputs, and the guard makes the runtime's filling of new blocks pointless.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=4:quarantine_size_mb=16:max_malloc_fill_size=0";
}

namespace {

[[noreturn]] void Fail(const char* what) {
    fprintf(stderr, "registry_blob_fuzz: %s\n", what);
    abort();
}

void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

// Buffers outside the heap whose tail is marked unaddressable. Heap blocks need no record: the allocator
// clears the marks when it hands the memory out again.
struct Marked {
    uint8_t* begin;
    uint8_t* end;
};
std::vector<Marked> markedOutsideHeap;
size_t guardedReads = 0;
int liveBlocks = 0;

}  // namespace

void* PlatformMalloc(uint32_t size) {
    void* block = malloc(size == 0 ? 1 : size);
    if (block != nullptr) ++liveBlocks;
    return block;
}

void PlatformFree(void* block) {
    if (block == nullptr) return;
    --liveBlocks;
    free(block);
}

uint32_t PlatformRegQueryValue(REG_KEY key, const char* valueName, uint8_t* data, uint32_t* dataSize) {
    if (data == nullptr || dataSize == nullptr) return SimulatedRegQueryValue(key, valueName, data, dataSize);
    const uint32_t room = *dataSize;
    uint8_t* const end = data + room;
    const bool fromHeap = __sanitizer_get_ownership(data) != 0;
    if (fromHeap) {
        Require(room <= __sanitizer_get_allocated_size(data), "a registry read states more room than its block has");
        ASAN_UNPOISON_MEMORY_REGION(data, room);
    } else {
        // A mark in a stack frame that has returned was cleared with the frame (every frame of the library
        // and the simulator is built with AddressSanitizer, which resets a frame's marks on entry and exit);
        // only the part inside this buffer may still be there, from an earlier read into the same buffer.
        for (auto it = markedOutsideHeap.begin(); it != markedOutsideHeap.end();) {
            if (it->begin < end && data < it->end) {
                uint8_t* from = std::max(it->begin, data);
                ASAN_UNPOISON_MEMORY_REGION(from, static_cast<size_t>(std::min(it->end, end) - from));
                it = markedOutsideHeap.erase(it);
            } else {
                ++it;
            }
        }
        Require(__asan_region_is_poisoned(data, room) == nullptr, "a registry read states more room than its buffer has");
    }
    const uint32_t result = SimulatedRegQueryValue(key, valueName, data, dataSize);
    ++guardedReads;
    uint8_t* const returnedEnd = data + (result == REG_SUCCESS ? std::min(*dataSize, room) : 0);
    if (returnedEnd < end) {
        ASAN_POISON_MEMORY_REGION(returnedEnd, static_cast<size_t>(end - returnedEnd));
        if (!fromHeap) markedOutsideHeap.push_back({returnedEnd, end});
    }
    return result;
}

namespace {

enum ValueKind : uint8_t {
    EISA_BUS_0,         // EisaAdapter\0, "Configuration Data"
    EISA_BUS_1,         // EisaAdapter\1, "Configuration Data"
    MCA_BUS_0,          // MultifunctionAdapter\0, "Configuration Data"
    MCA_BUS_1,          // MultifunctionAdapter\1, "Configuration Data"
    PC_CARD,            // PCMCIA PCCARDs, "didozode"
    CARD_MANUFACTURER,  // the network card entry NetworkCards\1 ...
    CARD_SERVICE_NAME,
    CARD_SLOT_NUMBER,   // ... and its service's parameters, Services\OrvSvc\Parameters
    CARD_IO_LOCATION,
    CARD_BUS_NUMBER,
    PROCESSORS,         // the first byte: bits 0-1 the number of processors (else 1); bit 2 set: the
                        // searches run on bus 1, else on bus 0
    VALUE_KINDS
};

constexpr uint8_t KIND_MASK = 0x3F;
constexpr uint8_t STRETCH = 0x80;
constexpr uint8_t ONE_PAST = 0x40;

constexpr uint32_t BLOCK_SIZE = BUS_DATA_BLOCK_SIZE;
constexpr uint32_t VALUE_ROOM = 260;  // the installed check's buffer
constexpr uint32_t NOT_RECORDED = 0xFFFF;
constexpr uint32_t FIELD_NOT_WRITTEN = 0xA5A5A5A5;
constexpr uint32_t HIGHEST_SLOT_ASKED = 20;
constexpr int SEARCH_CALLS = 3;  // the first and two more
constexpr int32_t ROOM = 128;

constexpr char SERVICE[] = "OrvSvc";

// Built on first use: the key names they start from live in another unit, initialised in no fixed order.
const std::string& CardKey() {
    static const std::string key = NETWORK_CARDS_KEY + "\\1";
    return key;
}
const std::string& ParametersKey() {
    static const std::string key = SERVICES_KEY + "\\" + SERVICE + "\\Parameters";
    return key;
}
const std::string& ProcessorsKey() {
    static const std::string key = SYSTEM_KEY + "\\CentralProcessor";
    return key;
}

using Values = std::array<std::optional<Bytes>, VALUE_KINDS>;

Values SplitInput(const uint8_t* data, size_t size) {
    Values values;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t kind = data[at];
        const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        Bytes bytes(data + at + 3, data + at + 3 + length);
        if ((kind & STRETCH) != 0 && bytes.size() < BLOCK_SIZE) bytes.resize(BLOCK_SIZE + ((kind & ONE_PAST) != 0 ? 1 : 0));
        values[(kind & KIND_MASK) % VALUE_KINDS] = std::move(bytes);
        at += 3 + length;
    }
    return values;
}

int ProcessorCount(const Values& values) {
    const std::optional<Bytes>& processors = values[PROCESSORS];
    return processors && !processors->empty() ? (*processors)[0] & 3 : 1;
}

// One bus per input keeps each input quick; the two buses of each family tell apart which is searched.
uint32_t SearchedBus(const Values& values) {
    const std::optional<Bytes>& processors = values[PROCESSORS];
    return processors && !processors->empty() && ((*processors)[0] & 4) != 0 ? 1 : 0;
}

void WriteMachine(const Values& values) {
    sim::Reset();
    struct Place {
        ValueKind kind;
        std::string key;
        const char* name;
        uint32_t type;
    };
    const Place places[] = {
        {EISA_BUS_0, EISA_ADAPTER_KEY + "\\0", "Configuration Data", REG_TYPE_FULL_RESOURCE_DESCRIPTOR},
        {EISA_BUS_1, EISA_ADAPTER_KEY + "\\1", "Configuration Data", REG_TYPE_FULL_RESOURCE_DESCRIPTOR},
        {MCA_BUS_0, MCA_ADAPTER_KEY + "\\0", "Configuration Data", REG_TYPE_FULL_RESOURCE_DESCRIPTOR},
        {MCA_BUS_1, MCA_ADAPTER_KEY + "\\1", "Configuration Data", REG_TYPE_FULL_RESOURCE_DESCRIPTOR},
        {PC_CARD, PCCARD_KEY, "didozode", REG_TYPE_FULL_RESOURCE_DESCRIPTOR},
        {CARD_MANUFACTURER, CardKey(), "Manufacturer", REG_TYPE_SZ},
        {CARD_SERVICE_NAME, CardKey(), "ServiceName", REG_TYPE_SZ},
        {CARD_SLOT_NUMBER, ParametersKey(), "SlotNumber", REG_TYPE_DWORD},
        {CARD_IO_LOCATION, ParametersKey(), "IoLocation", REG_TYPE_DWORD},
        {CARD_BUS_NUMBER, ParametersKey(), "BusNumber", REG_TYPE_DWORD},
    };
    for (const Place& place : places)
        if (values[place.kind]) sim::SetValue(place.key, place.name, place.type, *values[place.kind]);
    const int processors = ProcessorCount(values);
    for (int i = 0; i < processors; ++i) sim::CreateKey(ProcessorsKey() + "\\" + std::to_string(i));
}

uint32_t Le32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The first 32 bits of an installed-check value the library can read whole, if there is one.
std::optional<uint32_t> First32Bits(const std::optional<Bytes>& value) {
    if (!value || value->size() < 4 || value->size() > VALUE_ROOM) return std::nullopt;
    return Le32(value->data());
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return toupper(static_cast<unsigned char>(x)) == toupper(static_cast<unsigned char>(y));
           });
}

// What the card's entries say, read as the installed check is to read them.
struct CardView {
    bool maker = false;         // Manufacturer is "Orvell" and its terminator, within the buffer's room
    bool ourService = false;    // ServiceName is a string, within the room, naming the service written
    bool canonical = false;     // both exactly as a setup writes them, nothing after the terminators
};

CardView ViewCard(const Values& values) {
    CardView view;
    const std::optional<Bytes>& manufacturer = values[CARD_MANUFACTURER];
    const std::optional<Bytes>& service = values[CARD_SERVICE_NAME];
    static const Bytes MAKER = {'O', 'r', 'v', 'e', 'l', 'l', 0};
    view.maker = manufacturer && manufacturer->size() <= VALUE_ROOM && manufacturer->size() >= MAKER.size() &&
                 std::equal(MAKER.begin(), MAKER.end(), manufacturer->begin());
    if (service && service->size() <= VALUE_ROOM) {
        const auto terminator = std::find(service->begin(), service->end(), uint8_t{0});
        view.ourService = terminator != service->end() && SameNameIgnoringCase(std::string(service->begin(), terminator), SERVICE);
    }
    const Bytes exactService(SERVICE, SERVICE + sizeof SERVICE);
    view.canonical = manufacturer && *manufacturer == MAKER && service && *service == exactService;
    return view;
}

void CheckInstalled(const Values& values, const CardView& card, INSTALLED_PLACE bySlot, uint32_t bus, uint32_t location) {
    const uint8_t installed = IsAdapterInstalled(bySlot, bus, location);
    Require(installed <= 1, "IsAdapterInstalled is neither 0 nor 1");
    const std::optional<uint32_t> cardLocation = First32Bits(values[bySlot ? CARD_SLOT_NUMBER : CARD_IO_LOCATION]);
    const std::optional<uint32_t> cardBus = First32Bits(values[CARD_BUS_NUMBER]);
    const bool registered = cardLocation == location && cardBus == bus;
    if (installed) Require(card.maker && card.ourService && registered, "IsAdapterInstalled reports a card the entries do not register");
    if (card.canonical) Require(installed == (registered ? 1 : 0), "IsAdapterInstalled misses the card registered there");
}

// One bus family's data, read as the searches read it.
struct Family {
    uint8_t (*getBusData)(uint32_t, BUS_DATA*);
    uint8_t (*getSlotId)(const BUS_DATA&, uint32_t, uint32_t*);
    uint32_t interfaceType;
    uint32_t highestIdentifier;
    ValueKind bus0;
    ValueKind bus1;
};
const Family EISA = {GetEisaBusData, GetEisaSlotId, INTERFACE_EISA, 0xFFFFFF, EISA_BUS_0, EISA_BUS_1};
const Family MCA = {GetMcaBusData, GetMcaSlotId, INTERFACE_MICRO_CHANNEL, 0xFFFF, MCA_BUS_0, MCA_BUS_1};

// The bus data must be one of the family's values, whole, with the bus's interface type and number.
void CheckBusData(const Family& family, const Values& values, uint32_t bus, const BUS_DATA& data) {
    Require(data.block != nullptr && data.length <= BLOCK_SIZE, "bus data outside its block");
    Require(data.length >= 8 && Le32(data.block) == family.interfaceType && Le32(data.block + 4) == bus,
            "bus data of another bus");
    bool written = false;
    for (ValueKind kind : {family.bus0, family.bus1}) {
        const std::optional<Bytes>& value = values[kind];
        written = written || (value && value->size() == data.length && std::equal(value->begin(), value->end(), data.block));
    }
    Require(written, "bus data that no bus value holds");
}

// The Micro Channel slot records a bus's data hold, read on their own: the first device-specific
// descriptor among those the data hold whole, its size a byte count cut at the data's end, six bytes a slot.
uint32_t McaSlotsHeld(const BUS_DATA& data) {
    if (data.length < 16) return 0;
    const uint32_t descriptors = std::min(Le32(data.block + 12), (data.length - 16) / 16);
    for (uint32_t i = 0; i < descriptors; ++i) {
        const uint8_t* descriptor = data.block + 16 + 16 * i;
        if (descriptor[0] != 5) continue;
        const uint32_t available = data.length - (16 + 16 * (i + 1));
        return std::min(Le32(descriptor + 4), available) / 6;
    }
    return 0;
}

// The identifiers of the slots from 0 up to the first without a record, indexed by slot (Micro Channel
// slot 0, which never has one, holds FIELD_NOT_WRITTEN).
std::vector<uint32_t> SlotIdentifiers(const Family& family, const Values& values, uint32_t bus, bool* present) {
    std::vector<uint32_t> identifiers;
    const int openBefore = sim::CallCount(CallKind::REG_OPEN);
    static uint8_t notABlock;
    BUS_DATA data;
    data.block = &notABlock;
    data.length = FIELD_NOT_WRITTEN;
    *present = family.getBusData(bus, &data) != 0;
    if (!*present) {
        Require(data.block == nullptr, "bus data not found, yet a block is handed out");
        if (bus > HIGHEST_DESCRIBED_BUS) Require(sim::CallCount(CallKind::REG_OPEN) == openBefore, "the registry is read for a bus above 98");
        return identifiers;
    }
    CheckBusData(family, values, bus, data);
    bool ended = false;
    for (uint32_t slot = 0; slot <= HIGHEST_SLOT_ASKED; ++slot) {
        uint32_t identifier = FIELD_NOT_WRITTEN;
        if (!family.getSlotId(data, slot, &identifier)) {
            Require(identifier == FIELD_NOT_WRITTEN, "a slot without a record gets an identifier written");
            if (family.interfaceType == INTERFACE_MICRO_CHANNEL && slot == 0) continue;
            ended = true;
            continue;
        }
        Require(!ended, "a slot has a record after one that has none");
        Require(identifier <= family.highestIdentifier, "a slot identifier wider than its field");
        if (family.interfaceType == INTERFACE_MICRO_CHANNEL) Require(slot != 0, "Micro Channel slot 0 has a record");
        if (identifiers.size() < slot) identifiers.resize(slot, FIELD_NOT_WRITTEN);
        identifiers.push_back(identifier);
    }
    if (family.interfaceType == INTERFACE_MICRO_CHANNEL)
        Require(identifiers.size() == std::min(McaSlotsHeld(data), HIGHEST_SLOT_ASKED) + 1 || (identifiers.empty() && McaSlotsHeld(data) == 0),
                "the Micro Channel slot records are not those the data hold");
    FreeMem(data.block);
    return identifiers;
}

struct TypeOnBus {
    int32_t type;
    uint32_t interfaceType;
    const Family* family;     // null for the PC Card
    uint32_t identifier;      // the slot identifier that marks the type
};
const TypeOnBus TYPES[] = {
    {1000, INTERFACE_EISA, &EISA, EISA_TOKENCARD_ID},
    {1800, INTERFACE_MICRO_CHANNEL, &MCA, MC16_ID},
    {1900, INTERFACE_MICRO_CHANNEL, &MCA, MC32_ID},
    {2200, INTERFACE_ISA, nullptr, 0},
};
// Buses 98 and 99, the edge of the described ones, are asked of the bus data readers directly.
constexpr uint32_t READ_BUSES[] = {0, 1, 2, 98, 99};

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A well-formed configuration list of name and value pairs.
std::u16string ConfigurationList(const std::vector<std::pair<std::string, uint32_t>>& parameters) {
    std::u16string list;
    for (const auto& [name, value] : parameters) {
        char text[16];
        snprintf(text, sizeof text, "0x%x", value);
        list += Widen(name) + u'\0' + Widen(text) + u'\0';
    }
    return list + u'\0';
}

uint32_t ValueIn(const char16_t* list, const char16_t* name) {
    const char16_t* found = FindParamName(list, name);
    Require(found != nullptr, "a configuration lacks a parameter");
    uint32_t value;
    uint8_t recognised;
    ParseParamValue(found + WideStrLen(name) + 1, &value, &recognised);
    Require(recognised == 1, "a configuration value is no number");
    return value;
}

struct Machine {
    const Values& values;
    uint32_t multiprocessor;
    bool pcCardPresent;
    uint32_t pcCardPort;
    uint32_t pcCardInterrupt;
};

// The configuration a found or bound handle reports, checked and verified back.
void CheckBoundHandle(const Machine& machine, const TypeOnBus& type, void* handle, uint32_t* place) {
    char16_t buffer[ROOM];
    Require(NcDetectQueryCfg(handle, buffer, ROOM) == NO_ERROR_RESULT, "QueryCfg fails on a bound handle");
    Require(ValueIn(buffer, u"MULTIPROCESSOR") == machine.multiprocessor, "MULTIPROCESSOR does not tell the processors");
    const uint32_t dma = ValueIn(buffer, u"DMACHANNEL");
    std::u16string list;
    if (type.family != nullptr) {
        *place = ValueIn(buffer, u"SLOTNUMBER");
        list = ConfigurationList({{"SLOTNUMBER", *place}, {"DMACHANNEL", dma}, {"MULTIPROCESSOR", machine.multiprocessor}});
    } else {
        *place = ValueIn(buffer, u"IOLOCATION");
        uint32_t irq = ValueIn(buffer, u"INTERRUPTNUMBER");
        Require(irq == machine.pcCardInterrupt, "the PC Card's interrupt is not the one recorded");
        // An interrupt not recorded admits any of the type's; 10 heads its list.
        if (irq == NO_VALUE) irq = 10;
        list = ConfigurationList(
            {{"IOLOCATION", *place}, {"DMACHANNEL", dma}, {"INTERRUPTNUMBER", irq}, {"MULTIPROCESSOR", machine.multiprocessor}});
    }
    Require(NcDetectVerifyCfg(handle, list.c_str()) == NO_ERROR_RESULT, "a bound handle does not verify its own configuration");
}

// The first slot from `from` on that holds the type and has no installed driver, or 0 for none.
uint32_t NextQualifyingSlot(const TypeOnBus& type, const std::vector<uint32_t>& identifiers, uint32_t bus, uint32_t from) {
    for (uint32_t slot = from; slot < identifiers.size(); ++slot)
        if (identifiers[slot] == type.identifier && !IsAdapterInstalled(BY_SLOT_NUMBER, bus, slot)) return slot;
    return 0;
}

// The slot records of a family's bus as the readers give them, and whether the bus has data at all.
struct SlotView {
    bool present = true;
    std::vector<uint32_t> identifiers;
};

void CheckSearches(const Machine& machine, const TypeOnBus& type, uint32_t bus, const SlotView& slots) {
    const bool present = slots.present;
    const std::vector<uint32_t>& identifiers = slots.identifiers;
    // Slots past the last one asked for are not modelled: the search may find an adapter there.
    const bool modelled = identifiers.size() <= HIGHEST_SLOT_ASKED;

    uint32_t expected = type.family != nullptr ? NextQualifyingSlot(type, identifiers, bus, 1) : 0;
    uint32_t lastPlace = 0, firstPlace = 0;
    bool foundBefore = false, ranOut = false, foundFirst = false;
    for (int call = 0; call < SEARCH_CALLS; ++call) {
        uint32_t token = FIELD_NOT_WRITTEN, confidence = FIELD_NOT_WRITTEN;
        const uint32_t result = NcDetectFirstNext(type.type, type.interfaceType, bus, call == 0, &token, &confidence);
        if (!present) {
            Require(result == ERROR_INVALID_PARAMETER_RESULT, "a search over a bus without slot data succeeds");
            continue;
        }
        Require(result == NO_ERROR_RESULT, "a search fails");
        Require(confidence == CONFIDENCE_FOUND || confidence == CONFIDENCE_NONE, "a confidence neither 0 nor 100");
        if (confidence == CONFIDENCE_NONE) {
            if (type.family != nullptr && modelled && !ranOut)
                Require(expected == 0, "a search misses an adapter without a driver");
            ranOut = true;
            continue;
        }
        Require(!ranOut, "a search finds an adapter after it ran out");

        void* handle = nullptr;
        Require(NcDetectOpenHandle(token, &handle) == NO_ERROR_RESULT && handle != nullptr, "OpenHandle fails after a find");
        uint32_t place = 0;
        CheckBoundHandle(machine, type, handle, &place);
        Require(NcDetectCloseHandle(handle) == NO_ERROR_RESULT, "CloseHandle fails");

        if (type.family != nullptr) {
            Require(!foundBefore || place > lastPlace, "a search goes back to a slot it has passed");
            Require(place < identifiers.size() || !modelled, "a search finds a slot without a record");
            if (modelled) Require(place == expected, "a search finds another slot than the first that qualifies");
            expected = modelled ? NextQualifyingSlot(type, identifiers, bus, place + 1) : 0;
            Require(!IsAdapterInstalled(BY_SLOT_NUMBER, bus, place), "a search finds a slot with an installed driver");
        } else {
            Require(!foundBefore, "the PC Card is found twice");
            Require(machine.pcCardPresent && place == machine.pcCardPort, "the PC Card is found at a port not recorded");
            Require(!IsAdapterInstalled(BY_IO_LOCATION, bus, place), "the PC Card is found at a base with an installed driver");
        }
        if (call == 0) {
            foundFirst = true;
            firstPlace = place;
        }
        foundBefore = true;
        lastPlace = place;
    }

    // A handle made without a search binds where the first search found the adapter.
    void* handle = nullptr;
    Require(NcDetectCreateHandle(type.type, type.interfaceType, bus, &handle) == NO_ERROR_RESULT, "CreateHandle fails");
    char16_t buffer[ROOM];
    const uint32_t queried = NcDetectQueryCfg(handle, buffer, ROOM);
    Require((queried == NO_ERROR_RESULT) == foundFirst, "QueryCfg of a new handle and a first search disagree");
    if (foundFirst) {
        uint32_t queriedPlace = 0;
        CheckBoundHandle(machine, type, handle, &queriedPlace);
        Require(queriedPlace == firstPlace, "QueryCfg of a new handle binds elsewhere than a first search finds");
    }
    NcDetectCloseHandle(handle);
}

// The slots a new handle is verified at: slot 0, the first that holds the type and the first that holds
// something else (slots 1 and 2 where there is none).
std::vector<uint32_t> SlotsToVerify(const TypeOnBus& type, const std::vector<uint32_t>& identifiers) {
    std::optional<uint32_t> holding, other;
    for (uint32_t slot = 1; slot < identifiers.size(); ++slot) {
        std::optional<uint32_t>& kind = identifiers[slot] == type.identifier ? holding : other;
        if (!kind) kind = slot;
    }
    const uint32_t first = holding.value_or(1);
    const uint32_t second = other.value_or(first == 2 ? 1 : 2);
    return {0, first, second};
}

// VerifyCfg on a new handle tests the configured place alone: no search, no installed check.
void CheckVerifyOfNewHandles(const Machine& machine, const TypeOnBus& type, uint32_t bus, const SlotView& slots) {
    if (type.family != nullptr) {
        const std::vector<uint32_t>& identifiers = slots.identifiers;
        for (uint32_t slot : SlotsToVerify(type, identifiers)) {
            void* handle = nullptr;
            Require(NcDetectCreateHandle(type.type, type.interfaceType, bus, &handle) == NO_ERROR_RESULT, "CreateHandle fails");
            const std::u16string list =
                ConfigurationList({{"SLOTNUMBER", slot}, {"DMACHANNEL", 500}, {"MULTIPROCESSOR", machine.multiprocessor}});
            const bool there = slot < identifiers.size() && identifiers[slot] == type.identifier;
            Require(NcDetectVerifyCfg(handle, list.c_str()) == (there ? NO_ERROR_RESULT : ERROR_INVALID_DATA_RESULT),
                    "VerifyCfg of a new handle disagrees with the slot's record");
            if (there) {
                uint32_t place = 0;
                CheckBoundHandle(machine, type, handle, &place);
                Require(place == slot, "VerifyCfg binds a new handle elsewhere than configured");
            }
            NcDetectCloseHandle(handle);
        }
        return;
    }
    for (uint32_t port : {machine.pcCardPort, 0xA20u}) {
        void* handle = nullptr;
        Require(NcDetectCreateHandle(type.type, type.interfaceType, bus, &handle) == NO_ERROR_RESULT, "CreateHandle fails");
        const uint32_t irq = machine.pcCardInterrupt == NO_VALUE ? 10 : machine.pcCardInterrupt;
        const std::u16string list = ConfigurationList(
            {{"IOLOCATION", port}, {"DMACHANNEL", 0}, {"INTERRUPTNUMBER", irq}, {"MULTIPROCESSOR", machine.multiprocessor}});
        // 0xffff stands for "no port recorded": no card sits there.
        const bool there = machine.pcCardPresent && machine.pcCardPort != NOT_RECORDED && port == machine.pcCardPort;
        Require(NcDetectVerifyCfg(handle, list.c_str()) == (there ? NO_ERROR_RESULT : ERROR_INVALID_DATA_RESULT),
                "VerifyCfg of a new handle disagrees with the PC Card's record");
        NcDetectCloseHandle(handle);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Require(NcDetectInitialInit(nullptr, 1, nullptr) == 1, "NcDetectInitialInit fails");

    // The guard in front of the simulator's registry reads is in place and marks what it should.
    sim::Reset();
    sim::SetValue(PCCARD_KEY, "didozode", REG_TYPE_FULL_RESOURCE_DESCRIPTOR, Bytes(5, 1));
    REG_KEY key;
    Require(PlatformRegOpenKey(REG_LOCAL_MACHINE, PCCARD_KEY.c_str(), &key) == REG_SUCCESS, "the PC Card key is missing");
    uint8_t* block = static_cast<uint8_t*>(PlatformMalloc(BLOCK_SIZE));
    uint32_t size = BLOCK_SIZE;
    Require(PlatformRegQueryValue(key, "didozode", block, &size) == REG_SUCCESS && size == 5, "the guarded read fails");
    Require(guardedReads == 1 && !__asan_address_is_poisoned(block + 4) && __asan_address_is_poisoned(block + 5) &&
                __asan_address_is_poisoned(block + BLOCK_SIZE - 1),
            "the registry read guard does not mark the bytes past the data");
    PlatformFree(block);
    PlatformRegCloseKey(key);
    sim::Reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Values values = SplitInput(data, size);
    WriteMachine(values);
    const int processors = ProcessorCount(values);

    Require(IsMultiprocessor() == (processors > 1 ? 1u : 0u), "IsMultiprocessor does not count the processors");

    const uint32_t searchedBus = SearchedBus(values);
    SlotView searchedSlots[2];
    for (const Family* family : {&EISA, &MCA}) {
        for (uint32_t bus : READ_BUSES) {
            SlotView view;
            view.identifiers = SlotIdentifiers(*family, values, bus, &view.present);
            if (bus == searchedBus) searchedSlots[family == &MCA] = std::move(view);
        }
    }

    // Read twice, from different starting values: both outputs are always written.
    uint32_t port = FIELD_NOT_WRITTEN, interrupt = FIELD_NOT_WRITTEN;
    const uint8_t pcCardPresent = GetPcmciaResources(&port, &interrupt);
    uint32_t portAgain = 0, interruptAgain = 0;
    Require(GetPcmciaResources(&portAgain, &interruptAgain) == pcCardPresent && portAgain == port &&
                interruptAgain == interrupt,
            "GetPcmciaResources leaves an output unwritten");
    const bool pcCardReadable = values[PC_CARD] && values[PC_CARD]->size() <= BLOCK_SIZE;
    Require(pcCardPresent == (pcCardReadable ? 1 : 0), "GetPcmciaResources disagrees with the PC Card's value");
    if (!pcCardPresent) Require(port == NOT_RECORDED && interrupt == NOT_RECORDED, "no PC Card value, yet resources");

    // Asked where the card's entries place it and where they do not, by either kind of location.
    const CardView card = ViewCard(values);
    std::vector<uint32_t> buses = {searchedBus};
    if (const std::optional<uint32_t> cardBus = First32Bits(values[CARD_BUS_NUMBER])) buses.push_back(*cardBus);
    for (INSTALLED_PLACE bySlot : {BY_IO_LOCATION, BY_SLOT_NUMBER}) {
        std::vector<uint32_t> locations = {bySlot ? 3u : 0xA20u, port};
        if (const std::optional<uint32_t> location = First32Bits(values[bySlot ? CARD_SLOT_NUMBER : CARD_IO_LOCATION]))
            locations.push_back(*location);
        for (uint32_t bus : buses)
            for (uint32_t location : locations) CheckInstalled(values, card, bySlot, bus, location);
    }

    const Machine machine = {values, processors > 1 ? 1u : 0u, pcCardPresent != 0, port, interrupt};
    static const SlotView NO_SLOTS;
    for (const TypeOnBus& type : TYPES) {
        const SlotView& slots = type.family == nullptr ? NO_SLOTS : searchedSlots[type.family == &MCA];
        CheckSearches(machine, type, searchedBus, slots);
        CheckVerifyOfNewHandles(machine, type, searchedBus, slots);
    }

    Require(liveBlocks == 0, "blocks are left allocated");
    Require(sim::OpenKeyCount() == 0, "registry keys are left open");
    markedOutsideHeap.clear();
    // An input that ends with as many blocks as it began with is not run again to look for a leak.
    sim::Reset();
    return 0;
}
