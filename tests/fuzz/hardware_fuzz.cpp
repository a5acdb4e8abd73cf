// Fuzzes what the hardware answers. Every port read, every PCI configuration read and every port-usage
// check is answered from the input, and any call of the detection library, or a look-up of its PCI entry
// point, may fail, while the setup's whole detection runs: every type searched on an ISA, an EISA and a PCI
// bus, each adapter found opened, queried, verified and closed, and handles made without a search bound by
// QueryCfg and by VerifyCfg. Nothing may crash or leak, every result must be one the exports document, and
// every search must keep within what its register protocol allows:
//
//   - a probe asks for the 32 ports from its base and touches only those, and only when they are free;
//   - a search looks at each place of its list at most once, in order, and never at one an installed driver
//     owns;
//   - a search makes no more calls than its places times the most one probe makes (see the bounds below);
//   - a handle that is bound already answers QueryCfg and VerifyCfg without touching the hardware.
//
// An input is a sequence of records, each a kind byte, a 16-bit little-endian length and that many bytes
// (fewer when the input ends first). The kind byte, modulo the number of kinds, chooses:
//   SETTINGS   byte 0: bit 0 two processors, bit 1 the library NETDTECT is not loaded, bit 2 it lacks its PCI
//              entry point; bytes 1 to 3: the numbers of the ISA, EISA and PCI bus searched; then for each
//              call (port check, port read, port write, PCI read, module look-up, entry look-up) a mode byte
//              (1: the Nth call fails, 2: every call from the Nth on fails, else none) and N, 16 bits.
//              A later SETTINGS record replaces an earlier one.
//   INSTALLED  four bytes per installed card of the maker, two cards at most: bit 0 of the first set for a
//              slot number, then the bus number and the location (16 bits).
//   CHECKS     a byte per port-usage check in turn: 0 the ports are free, anything else they are in use.
//   WRITES     a byte per port write in turn: 0 it succeeds, anything else it fails.
//   PCI        64 bytes per PCI read in turn.
//   READ_AT_0 to READ_AT_31  the bytes that port reads answer, in turn, for the ports at that offset of a
//              32-port range (the port AND 31): the ISA family's identification byte is READ_AT_8, the ISA
//              PnP adapter's EEPROM control register READ_AT_4.
// Records of the other kinds add to what earlier ones of their kind gave. Past its end a stream answers as
// a machine with nothing there: ports free, writes done, reads 0xFF, PCI bytes 0xFF.
//
// The registry the detection reads holds only the processors and the installed cards. While fuzzing it is a
// small one of the harness's own: every search asks for the installed cards at every place, and the
// simulated registry's paths would cost more than all the hardware. A seed's replay checks that the two
// answer alike.
//
// Seeds: with ORVNCDET_MACHINES naming a folder of machine profiles and ORVNCDET_SEEDS a folder to write to,
// the fuzzer runs the detection once on each profile's simulated boards instead, writes what the hardware
// answered as an input, checks that the input replays the same detection, and exits.
#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/installed_check.h"
#include "common/param_strings.h"
#include "detect/orvncdet.h"
#include "platform/platform.h"
#include "text/names.h"
#include "sim/hardware.h"
#include "sim/sim.h"
#include "testkit/full_detection.h"
#include "testkit/registry_fixtures.h"
#include "tests/fuzz/input_records.h"
#include "machine/profile.h"
#include "machine/sim_hardware_writer.h"
#include "machine/sim_registry_writer.h"

// The simulator's answers, renamed by the build so that the harness stands in front of them.
uint32_t SimulatedCheckPortUsage(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t length);
uint32_t SimulatedReadPortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint8_t* value);
uint32_t SimulatedWritePortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t value);
PLATFORM_MODULE SimulatedGetModuleHandle(const char* name);
PLATFORM_PROC SimulatedGetProcAddress(PLATFORM_MODULE module, const char* name);
uint32_t SimulatedRegOpenKey(REG_KEY parent, const char* path, REG_KEY* key);
uint32_t SimulatedRegEnumKey(REG_KEY key, uint32_t index, char* name, uint32_t* nameSize);
uint32_t SimulatedRegQueryValue(REG_KEY key, const char* valueName, uint8_t* data, uint32_t* dataSize);
uint32_t SimulatedRegCloseKey(REG_KEY key);

// Every input takes hundreds of blocks, most of them the simulator's: allocation stacks of four frames
// still name the library's routine and its caller, and 16 MiB of freed blocks held back still cover many
// inputs.
extern "C" const char* __asan_default_options() { return "malloc_context_size=4:quarantine_size_mb=16"; }

namespace {

// One step of the detection as a transcript keeps it: an export's result, or a configuration it gave.
enum StepName : uint8_t { FIRST_NEXT, QUERY_NEW_HANDLE, VERIFY_NEW_HANDLE, CONFIGURATION };
struct Entry {
    StepName step;
    int32_t type;
    uint32_t interfaceType, bus, result, confidence;
    uint32_t place, dma, irq;
    bool operator==(const Entry&) const = default;
};

std::string Describe(const Entry& e) {
    static const char* const NAMES[] = {"FirstNext", "QueryCfg of a new handle", "VerifyCfg of a new handle", "configuration"};
    char text[160];
    if (e.step == CONFIGURATION)
        snprintf(text, sizeof text, "  configuration: place 0x%x, DMA 0x%x, IRQ 0x%x", e.place, e.dma, e.irq);
    else
        snprintf(text, sizeof text, "%d on %u:%u %s%s -> %u, confidence %u", e.type, e.interfaceType, e.bus, NAMES[e.step],
                 e.step == VERIFY_NEW_HANDLE ? " at the first place found" : "", e.result, e.confidence);
    return text;
}

// The steps of the detection under way, to show what led to a failure.
const std::vector<Entry>* steps = nullptr;

// Out of line and taking a plain string, so that a check that holds costs a comparison and nothing else:
// a string object made in every caller would give each a guarded stack frame on every call.
[[noreturn]] [[gnu::noinline, gnu::cold]] void Fail(const char* what) {
    fprintf(stderr, "hardware_fuzz: %s\n", what);
    if (steps != nullptr) {
        fprintf(stderr, "after these steps:\n");
        for (size_t i = steps->size() > 12 ? steps->size() - 12 : 0; i < steps->size(); ++i)
            fprintf(stderr, "  %s\n", Describe((*steps)[i]).c_str());
    }
    abort();
}

// The harness's own bookkeeping on every call the library makes is built without the sanitizers: it
// touches only the harness's memory, is not what is under test, and its guarded accesses were most of an
// input's time. Such a function calls no sanitized inline helper, which the compiler would not inline.
#define HARNESS_BOOKKEEPING __attribute__((no_sanitize("address", "undefined")))

HARNESS_BOOKKEEPING void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

// ---- The most a probe may cost, from the register protocols. Each probe first checks its 32 ports.

// ISA family: writes to +1 and +7, reads of +8, +9 and +10, the page bit read and written at +7, the three
// vendor bytes, and the configuration register.
constexpr int ISA_PROBE_MOST = 1 + 3 + 8;
// Nimble 16: a write to +0, then in each of four banks the bank select and four reads.
constexpr int NIMBLE16_PROBE_MOST = 1 + 1 + 4 * (1 + 4);
// The serial EEPROM reader: every change of a line is a read and a write of the control register and 16
// pacing reads; a start or a stop reads the register once for its four changes; every acknowledge wait gives
// up after 1000 clocks, each a change up, a sample and a change down.
constexpr int PACING_READS = 16;
constexpr int LINE_CHANGE = 1 + 1 + PACING_READS;
constexpr int START_OR_STOP = 1 + 4 * (1 + PACING_READS);
constexpr int SEND_BYTE = 8 * 3 * LINE_CHANGE;
constexpr int CLOCK_SAMPLE = LINE_CHANGE + 1 + LINE_CHANGE;
constexpr int ACK_WAIT_CLOCKS = 1000;
constexpr int ACK_WAIT_MOST = LINE_CHANGE + ACK_WAIT_CLOCKS * CLOCK_SAMPLE;
// Start, address, word, repeated start, address, eight data bits, the refused acknowledge, stop.
constexpr int EepromRead(int ackWait) {
    return 2 * START_OR_STOP + START_OR_STOP + 4 * LINE_CHANGE + 3 * SEND_BYTE + 4 * ackWait + 8 * CLOCK_SAMPLE;
}
constexpr int EEPROM_READ_MOST = EepromRead(ACK_WAIT_MOST);
static_assert(EepromRead(LINE_CHANGE + CLOCK_SAMPLE) == 2091, "a read acknowledged on every first clock");
static_assert(START_OR_STOP + LINE_CHANGE + SEND_BYTE + ACK_WAIT_MOST == 37537, "a read without an EEPROM");
// ISA PnP: at most eight reads of the signature register, the EEPROM byte, the interrupt register's number
// written and its contents read.
constexpr int PNP_PROBE_MOST = 1 + 8 + EEPROM_READ_MOST + 2;
// PCI: one read of a slot's header, the library and its entry point looked up for it; 32 slots.
constexpr uint32_t PCI_SLOTS = 32;
constexpr uint32_t PCI_HEADER_BYTES = 64;

// ---- The library's modules as the detection sees them.

enum Hardware { NO_HARDWARE, ISA_FAMILY, NIMBLE16, ISA_PNP, PCI_SLOTS_READ };

struct Family {
    uint32_t moduleIndex;
    int32_t firstType;
    int32_t types;
    std::vector<uint32_t> served;
    Hardware hardware;
};
const Family FAMILIES[] = {
    {0, 1000, 1, {INTERFACE_EISA}, NO_HARDWARE},
    {1, 1100, 5, {INTERFACE_ISA, INTERFACE_EISA}, ISA_FAMILY},
    {2, 1600, 1, {INTERFACE_ISA, INTERFACE_EISA}, NIMBLE16},
    {3, 1700, 1, {INTERFACE_ISA, INTERFACE_EISA}, ISA_PNP},
    {4, 1800, 2, {INTERFACE_MICRO_CHANNEL}, NO_HARDWARE},
    {5, 2000, 2, {INTERFACE_PCI}, PCI_SLOTS_READ},
    {6, 2200, 1, {INTERFACE_ISA, INTERFACE_EISA}, NO_HARDWARE},
};

int ProbeMost(Hardware hardware) {
    switch (hardware) {
        case ISA_FAMILY: return ISA_PROBE_MOST;
        case NIMBLE16: return NIMBLE16_PROBE_MOST;
        case ISA_PNP: return PNP_PROBE_MOST;
        case PCI_SLOTS_READ: return 1;
        case NO_HARDWARE: break;
    }
    return 0;
}

constexpr int32_t ROOM = 256;
constexpr uint32_t ANSWER_NOT_WRITTEN = 0xA5A5A5A5;
constexpr size_t MOST_INSTALLED_CARDS = 2;

// What the catalogue says of one type: its places and the first legal interrupt and DMA values.
struct TypeFacts {
    int32_t type;
    const Family* family;
    std::vector<uint32_t> places;  // the I/O base list, or the PCI slots
    uint32_t firstIrq = 0;
    uint32_t firstDma = 0;
};
std::vector<TypeFacts> types;

std::vector<uint32_t> Range(int32_t type, const char16_t* name) {
    uint32_t values[64];
    int32_t count = 64;
    if (NcDetectParamRange(type, name, values, &count) != NO_ERROR_RESULT) return {};
    return std::vector<uint32_t>(values, values + count);
}

void LearnTypes() {
    for (const Family& family : FAMILIES) {
        for (int32_t i = 0; i < family.types; ++i) {
            TypeFacts facts;
            facts.type = family.firstType + 100 * i;
            facts.family = &family;
            if (family.hardware == PCI_SLOTS_READ) {
                for (uint32_t slot = 0; slot < PCI_SLOTS; ++slot) facts.places.push_back(slot);
            } else if (family.hardware != NO_HARDWARE) {
                facts.places = Range(facts.type, u"IOLOCATION");
                Require(!facts.places.empty(), "a port type without I/O bases");
            }
            const std::vector<uint32_t> irqs = Range(facts.type, u"INTERRUPTNUMBER");
            const std::vector<uint32_t> dmas = Range(facts.type, u"DMACHANNEL");
            if (!irqs.empty()) facts.firstIrq = irqs.front();
            if (!dmas.empty()) facts.firstDma = dmas.front();
            types.push_back(facts);
        }
    }
}

// ---- The input.

enum RecordKind : uint8_t { SETTINGS, INSTALLED, CHECKS, WRITES, PCI, READ_AT_0, RECORD_KINDS = READ_AT_0 + 32 };
// The library's calls in the simulated machine's order, so that a profile's faults name them too.
enum LibraryCall : uint8_t {
    CALL_CHECK = HardwareIndex(CallKind::CHECK_PORTS),
    CALL_READ = HardwareIndex(CallKind::READ_PORT),
    CALL_WRITE = HardwareIndex(CallKind::WRITE_PORT),
    CALL_PCI = HardwareIndex(CallKind::READ_PCI),
    CALL_MODULE = HARDWARE_CALL_KINDS,
    CALL_ENTRY,
    LIBRARY_CALLS
};
enum FaultMode : uint8_t { NO_FAULT = 0, NTH_FAILS = 1, FROM_NTH_ON = 2 };

constexpr uint8_t TWO_PROCESSORS = 0x01;
constexpr uint8_t LIBRARY_ABSENT = 0x02;
constexpr uint8_t NO_PCI_ENTRY = 0x04;
constexpr size_t BUS_BYTES = 3;
constexpr size_t FAULT_BYTES = 3;
constexpr size_t SETTINGS_SIZE = 1 + BUS_BYTES + LIBRARY_CALLS * FAULT_BYTES;
constexpr size_t INSTALLED_BYTES = 4;

struct Fault {
    uint8_t mode = NO_FAULT;
    uint32_t nth = 0;
    uint32_t calls = 0;
};

struct Installed {
    uint8_t bySlot;
    uint32_t bus;
    uint32_t location;
    bool operator==(const Installed&) const = default;
};

struct Machine {
    uint8_t flags = 0;
    uint32_t isaBus = 0, eisaBus = 0, pciBus = 0;
    Fault faults[LIBRARY_CALLS];
    std::vector<Installed> installed;
    std::array<std::vector<uint8_t>, RECORD_KINDS> streams;  // CHECKS to the last READ_AT
};

Machine ParseInput(const uint8_t* data, size_t size) {
    Machine m;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t kind = data[at] % RECORD_KINDS;
        const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        const uint8_t* bytes = data + at + 3;
        at += 3 + length;
        if (kind == SETTINGS) {
            uint8_t s[SETTINGS_SIZE] = {};
            memcpy(s, bytes, std::min(length, SETTINGS_SIZE));
            m.flags = s[0];
            m.isaBus = s[1];
            m.eisaBus = s[2];
            m.pciBus = s[3];
            for (size_t call = 0; call < LIBRARY_CALLS; ++call) {
                const uint8_t* f = s + 1 + BUS_BYTES + call * FAULT_BYTES;
                m.faults[call] = Fault{f[0], static_cast<uint32_t>(f[1] | f[2] << 8), 0};
            }
        } else if (kind == INSTALLED) {
            for (size_t i = 0; i + INSTALLED_BYTES <= length && m.installed.size() < MOST_INSTALLED_CARDS; i += INSTALLED_BYTES)
                m.installed.push_back({static_cast<uint8_t>(bytes[i] & 1), bytes[i + 1],
                                       static_cast<uint32_t>(bytes[i + 2] | bytes[i + 3] << 8)});
        } else {
            m.streams[kind].insert(m.streams[kind].end(), bytes, bytes + length);
        }
    }
    return m;
}

// A stream's tail that answers as its end would is left out.
std::vector<uint8_t> Trimmed(std::vector<uint8_t> bytes, uint8_t pastEnd) {
    while (!bytes.empty() && bytes.back() == pastEnd) bytes.pop_back();
    return bytes;
}

uint8_t PastEnd(uint8_t kind) { return kind == CHECKS || kind == WRITES ? 0x00 : 0xFF; }

std::vector<uint8_t> EncodeInput(const Machine& m) {
    std::vector<uint8_t> settings(SETTINGS_SIZE);
    settings[0] = m.flags;
    settings[1] = static_cast<uint8_t>(m.isaBus);
    settings[2] = static_cast<uint8_t>(m.eisaBus);
    settings[3] = static_cast<uint8_t>(m.pciBus);
    for (size_t call = 0; call < LIBRARY_CALLS; ++call) {
        uint8_t* f = settings.data() + 1 + BUS_BYTES + call * FAULT_BYTES;
        f[0] = m.faults[call].mode;
        f[1] = static_cast<uint8_t>(m.faults[call].nth);
        f[2] = static_cast<uint8_t>(m.faults[call].nth >> 8);
    }
    std::vector<uint8_t> input;
    AppendRecord(input, SETTINGS, settings);
    if (!m.installed.empty()) {
        std::vector<uint8_t> cards;
        for (const Installed& card : m.installed)
            cards.insert(cards.end(), {card.bySlot, static_cast<uint8_t>(card.bus), static_cast<uint8_t>(card.location),
                                       static_cast<uint8_t>(card.location >> 8)});
        AppendRecord(input, INSTALLED, cards);
    }
    for (uint8_t kind = CHECKS; kind < RECORD_KINDS; ++kind) {
        const std::vector<uint8_t> bytes = Trimmed(m.streams[kind], PastEnd(kind));
        if (!bytes.empty()) AppendRecord(input, kind, bytes);
    }
    return input;
}

// ---- The registry while fuzzing: keys by their whole path, answered with the simulated registry's results.

constexpr uint32_t REG_INVALID_HANDLE = 6;
constexpr uint32_t REG_INVALID_PARAMETER = 87;
constexpr REG_KEY FIRST_HANDLE = 0x1000;
constexpr size_t PATH_ROOM = 1024;  // no key of this registry has a longer path

struct SmallKey {
    std::string path;                  // below HKEY_LOCAL_MACHINE, in upper case
    uint32_t hash;                     // of the path, to tell keys apart quickly
    std::vector<std::string> subkeys;  // in the registry's order: by name, case ignored
    std::vector<std::pair<std::string, Bytes>> values;  // names in upper case
};

struct SmallRegistry {
    std::vector<SmallKey> keys;
    std::vector<int> handles;  // the key each handle opened, or -1 once closed
    int open = 0;
} smallRegistry;

// Registry names compare without regard to case, in ASCII: the small registry keeps them in upper case.
std::string Upper(std::string text) {
    for (char& c : text) c = AsciiUpper(c);
    return text;
}

constexpr uint32_t HASH_START = 2166136261u;
uint32_t HashStep(uint32_t hash, char c) { return (hash ^ static_cast<uint8_t>(c)) * 16777619u; }

uint32_t HashOf(const std::string& path) {
    uint32_t hash = HASH_START;
    for (char c : path) hash = HashStep(hash, c);
    return hash;
}

// Whether `path` is the parent's path, a backslash and `relative` in upper case (the parent's path alone
// when `relative` is empty; `relative` alone without a parent).
bool IsPathOf(const std::string& path, const SmallKey* parent, const char* relative) {
    size_t at = 0;
    if (parent != nullptr) {
        if (path.compare(0, parent->path.size(), parent->path) != 0) return false;
        at = parent->path.size();
        if (*relative != 0 && path[at++] != '\\') return false;
    }
    for (; *relative != 0; ++relative, ++at)
        if (path[at] != AsciiUpper(*relative)) return false;
    return at == path.size();
}

// The key with the whole path of the given length and hash, found by its parent and its path below it.
int FindKey(size_t length, uint32_t hash, const SmallKey* parent, const char* relative) {
    for (size_t k = 0; k < smallRegistry.keys.size(); ++k) {
        const SmallKey& key = smallRegistry.keys[k];
        if (key.hash == hash && key.path.size() == length && IsPathOf(key.path, parent, relative)) return static_cast<int>(k);
    }
    return -1;
}

int KeyOfHandle(REG_KEY handle) {
    if (handle < FIRST_HANDLE || handle - FIRST_HANDLE >= smallRegistry.handles.size()) return -1;
    return smallRegistry.handles[handle - FIRST_HANDLE];
}

int AddKey(const std::string& path) {
    const std::string upper = Upper(path);
    if (const int found = FindKey(upper.size(), HashOf(upper), nullptr, upper.c_str()); found >= 0) return found;
    const size_t cut = upper.rfind('\\');
    if (cut != std::string::npos) {
        const int parent = AddKey(path.substr(0, cut));
        std::vector<std::string>& names = smallRegistry.keys[parent].subkeys;
        const std::string name = path.substr(cut + 1);
        names.insert(std::upper_bound(names.begin(), names.end(), name, NameBeforeIgnoringCase), name);
    }
    smallRegistry.keys.push_back(SmallKey{upper, HashOf(upper), {}, {}});
    return static_cast<int>(smallRegistry.keys.size() - 1);
}

class SmallRegistryWriter : public RegistryWriter {
public:
    void CreateKey(const std::string& key) override { AddKey(key); }
    void SetValue(const std::string& key, const std::string& name, uint32_t, const Bytes& data) override {
        smallRegistry.keys[AddKey(key)].values.emplace_back(Upper(name), data);
    }
    void DeleteValue(const std::string&, const std::string&) override { Fail("the small registry deletes nothing"); }
    void DeleteTree(const std::string&) override { Fail("the small registry deletes nothing"); }
    void SetProcessorCount(int count) override {
        for (int i = 0; i < count; ++i) AddKey(SYSTEM_KEY + "\\CentralProcessor\\" + std::to_string(i));
    }
};

uint32_t SmallOpenKey(REG_KEY parent, const char* path, REG_KEY* key) {
    const char* relative = path == nullptr ? "" : path;
    const SmallKey* from = nullptr;
    size_t length = 0;
    uint32_t hash = HASH_START;
    if (parent != REG_LOCAL_MACHINE) {
        const int fromIndex = KeyOfHandle(parent);
        if (fromIndex < 0) return REG_INVALID_HANDLE;
        from = &smallRegistry.keys[fromIndex];
        length = from->path.size();
        hash = from->hash;
        if (*relative != 0) {
            hash = HashStep(hash, '\\');
            ++length;
        }
    }
    for (const char* c = relative; *c != 0; ++c, ++length) hash = HashStep(hash, AsciiUpper(*c));
    if (length + 1 >= PATH_ROOM) return REG_FILE_NOT_FOUND;
    const int found = FindKey(length, hash, from, relative);
    if (found < 0) return REG_FILE_NOT_FOUND;
    smallRegistry.handles.push_back(found);
    ++smallRegistry.open;
    *key = FIRST_HANDLE + smallRegistry.handles.size() - 1;
    return REG_SUCCESS;
}

uint32_t SmallEnumKey(REG_KEY key, uint32_t index, char* name, uint32_t* nameSize) {
    const int from = KeyOfHandle(key);
    if (from < 0) return REG_INVALID_HANDLE;
    const std::vector<std::string>& names = smallRegistry.keys[from].subkeys;
    if (index >= names.size()) return REG_NO_MORE_ITEMS;
    if (names[index].size() + 1 > *nameSize) return REG_MORE_DATA;
    memcpy(name, names[index].c_str(), names[index].size() + 1);
    *nameSize = static_cast<uint32_t>(names[index].size());
    return REG_SUCCESS;
}

uint32_t SmallQueryValue(REG_KEY key, const char* valueName, uint8_t* data, uint32_t* dataSize) {
    const int from = KeyOfHandle(key);
    if (from < 0) return REG_INVALID_HANDLE;
    if (dataSize == nullptr) return REG_INVALID_PARAMETER;
    const char* name = valueName == nullptr ? "" : valueName;
    for (const auto& [upperName, bytes] : smallRegistry.keys[from].values) {
        size_t i = 0;
        while (i < upperName.size() && AsciiUpper(name[i]) == upperName[i]) ++i;
        if (i < upperName.size() || name[i] != 0) continue;
        const uint32_t needed = static_cast<uint32_t>(bytes.size());
        if (data != nullptr && needed > *dataSize) {
            *dataSize = needed;
            return REG_MORE_DATA;
        }
        if (data != nullptr && needed > 0) memcpy(data, bytes.data(), needed);
        *dataSize = needed;
        return REG_SUCCESS;
    }
    return REG_FILE_NOT_FOUND;
}

uint32_t SmallCloseKey(REG_KEY key) {
    if (KeyOfHandle(key) < 0) return REG_INVALID_HANDLE;
    smallRegistry.handles[key - FIRST_HANDLE] = -1;
    --smallRegistry.open;
    return REG_SUCCESS;
}

// ---- The detection library, as the harness answers it.

constexpr uint32_t PROBED_PORTS = 32;
constexpr PLATFORM_MODULE LIBRARY_HANDLE = 0x6E640000;
constexpr uint32_t CALL_FAILED = 0xC0000001;
constexpr uint32_t PORTS_IN_USE = 0xC0000000;

enum class Mode { REPLAY, RECORD };

// What the step under way may do, and what it has done. A step is one export call.
struct Step {
    uint32_t interfaceType = 0;
    uint32_t busNumber = 0;
    const std::vector<uint32_t>* places = nullptr;  // a search walks these in order; null: only `place`
    uint32_t place = 0;
    int lastPlace = -1;  // the index in `places` of the place looked at last
    int most = 0;        // checks, reads, writes and PCI reads allowed
    int mostLookups = 0;
    int accesses = 0;
    int lookups = 0;
    bool portsFree = false;  // the last check found the ports from `checkedBase` free
    uint32_t checkedBase = 0;
};

// Where a replay is in one stream of answers.
struct Cursor {
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    uint8_t pastEnd = 0;
};

struct Harness {
    Mode mode = Mode::REPLAY;
    Machine* machine = nullptr;
    Cursor streams[RECORD_KINDS];
    Step step;
} harness;

HARNESS_BOOKKEEPING uint8_t NextByte(uint8_t kind) {
    Cursor& stream = harness.streams[kind];
    return stream.next < stream.end ? *stream.next++ : stream.pastEnd;
}

void Record(uint8_t kind, uint8_t byte) { harness.machine->streams[kind].push_back(byte); }

// In a recording the simulated machine's own faults act instead.
HARNESS_BOOKKEEPING bool FaultFires(LibraryCall call) {
    if (harness.mode == Mode::RECORD) return false;
    Fault& fault = harness.machine->faults[call];
    ++fault.calls;
    return (fault.mode == NTH_FAILS && fault.calls == fault.nth) || (fault.mode == FROM_NTH_ON && fault.calls >= fault.nth);
}

bool IsInstalled(uint8_t bySlot, uint32_t bus, uint32_t location) {
    const std::vector<Installed>& cards = harness.machine->installed;
    return std::find(cards.begin(), cards.end(), Installed{bySlot, bus, location}) != cards.end();
}

HARNESS_BOOKKEEPING void CountAccess() {
    Require(++harness.step.accesses <= harness.step.most, "more calls of the detection library than the step allows");
}

// A place the step may look at now: the configured one, or in a search the next of its list that no
// installed driver owns.
void ExpectPlace(uint32_t place, uint8_t bySlot) {
    Step& step = harness.step;
    if (step.places == nullptr) {
        Require(place == step.place && step.lastPlace < 0, "a test looks at another place than the configured one");
        step.lastPlace = 0;
        return;
    }
    const auto found = std::find(step.places->begin(), step.places->end(), place);
    Require(found != step.places->end(), "a search looks at a place outside its list");
    const int index = static_cast<int>(found - step.places->begin());
    Require(index > step.lastPlace, "a search looks at a place twice, or goes back");
    Require(!IsInstalled(bySlot, step.busNumber, place), "a search looks at a place an installed driver owns");
    step.lastPlace = index;
}

HARNESS_BOOKKEEPING void ExpectBus(uint32_t interfaceType, uint32_t busNumber) {
    Require(interfaceType == harness.step.interfaceType && busNumber == harness.step.busNumber,
            "a call names another bus than the setup's");
}

HARNESS_BOOKKEEPING void ExpectCheckedPort(uint32_t interfaceType, uint32_t busNumber, uint32_t port) {
    ExpectBus(interfaceType, busNumber);
    const Step& step = harness.step;
    Require(step.portsFree, "a port is touched without a check that found the probe's ports free");
    Require(port >= step.checkedBase && port - step.checkedBase < PROBED_PORTS, "a port outside the 32 checked");
}

uint32_t PLATFORM_STDCALL ReadPciSlot(uint32_t busNumber, uint32_t slot, uint32_t offset, uint32_t length, void* buffer) {
    CountAccess();
    Require(busNumber == harness.step.busNumber, "a PCI read of another bus than the setup's");
    Require(offset == 0 && length == PCI_HEADER_BYTES && buffer != nullptr, "a PCI read other than the 64-byte header");
    ExpectPlace(slot, 1);
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (harness.mode == Mode::RECORD) {
        const uint32_t result = sim::ReadPciSlotInformation(busNumber, slot, offset, length, buffer);
        for (uint32_t i = 0; i < length; ++i) Record(PCI, bytes[i]);
        return result;
    }
    for (uint32_t i = 0; i < length; ++i) bytes[i] = NextByte(PCI);
    return FaultFires(CALL_PCI) ? CALL_FAILED : 0;
}

}  // namespace

uint32_t PlatformCheckPortUsage(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t length) {
    CountAccess();
    ExpectBus(interfaceType, busNumber);
    Require(length == PROBED_PORTS, "a probe checks other than its 32 ports");
    ExpectPlace(port, 0);
    uint32_t result;
    if (harness.mode == Mode::RECORD) {
        result = SimulatedCheckPortUsage(interfaceType, busNumber, port, length);
        Record(CHECKS, result == 0 ? 0 : 1);
    } else {
        const uint8_t answer = NextByte(CHECKS);
        const bool fails = FaultFires(CALL_CHECK);
        result = fails ? CALL_FAILED : answer == 0 ? 0 : PORTS_IN_USE | answer;
    }
    harness.step.portsFree = result == 0;
    harness.step.checkedBase = port;
    return result;
}

uint32_t PlatformReadPortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint8_t* value) {
    CountAccess();
    ExpectCheckedPort(interfaceType, busNumber, port);
    Require(value != nullptr, "a port read without room for its byte");
    const uint8_t kind = static_cast<uint8_t>(READ_AT_0 + port % PROBED_PORTS);
    if (harness.mode == Mode::RECORD) {
        const uint32_t result = SimulatedReadPortUchar(interfaceType, busNumber, port, value);
        Record(kind, *value);
        return result;
    }
    *value = NextByte(kind);
    return FaultFires(CALL_READ) ? CALL_FAILED : 0;
}

uint32_t PlatformWritePortUchar(uint32_t interfaceType, uint32_t busNumber, uint32_t port, uint32_t value) {
    CountAccess();
    ExpectCheckedPort(interfaceType, busNumber, port);
    Require(value <= 0xFF, "a port write of more than a byte");
    if (harness.mode == Mode::RECORD) {
        const uint32_t result = SimulatedWritePortUchar(interfaceType, busNumber, port, value);
        Record(WRITES, result == 0 ? 0 : 1);
        return result;
    }
    const uint8_t answer = NextByte(WRITES);
    return FaultFires(CALL_WRITE) || answer != 0 ? CALL_FAILED : 0;
}

// While fuzzing the harness answers the look-ups as the simulated machine does, without its counting.
PLATFORM_MODULE PlatformGetModuleHandle(const char* name) {
    Require(++harness.step.lookups <= harness.step.mostLookups, "more look-ups of the library than the step allows");
    if (harness.mode == Mode::RECORD) return SimulatedGetModuleHandle(name);
    const bool fails = FaultFires(CALL_MODULE);
    const bool found = name != nullptr && (harness.machine->flags & LIBRARY_ABSENT) == 0 &&
                       (strcasecmp(name, "NETDTECT") == 0 || strcasecmp(name, "NETDTECT.DLL") == 0);
    return fails || !found ? 0 : LIBRARY_HANDLE;
}

PLATFORM_PROC PlatformGetProcAddress(PLATFORM_MODULE module, const char* name) {
    Require(++harness.step.lookups <= harness.step.mostLookups, "more look-ups of the library than the step allows");
    bool found;
    if (harness.mode == Mode::RECORD) {
        found = SimulatedGetProcAddress(module, name) != nullptr;
    } else {
        const bool fails = FaultFires(CALL_ENTRY);
        found = !fails && module == LIBRARY_HANDLE && (harness.machine->flags & NO_PCI_ENTRY) == 0 && name != nullptr &&
                strcmp(name, "DetectReadPciSlotInformation") == 0;
    }
    return found ? reinterpret_cast<PLATFORM_PROC>(&ReadPciSlot) : nullptr;
}

uint32_t PlatformRegOpenKey(REG_KEY parent, const char* path, REG_KEY* key) {
    return harness.mode == Mode::RECORD ? SimulatedRegOpenKey(parent, path, key) : SmallOpenKey(parent, path, key);
}

uint32_t PlatformRegEnumKey(REG_KEY key, uint32_t index, char* name, uint32_t* nameSize) {
    return harness.mode == Mode::RECORD ? SimulatedRegEnumKey(key, index, name, nameSize) : SmallEnumKey(key, index, name, nameSize);
}

uint32_t PlatformRegQueryValue(REG_KEY key, const char* valueName, uint8_t* data, uint32_t* dataSize) {
    return harness.mode == Mode::RECORD ? SimulatedRegQueryValue(key, valueName, data, dataSize)
                                        : SmallQueryValue(key, valueName, data, dataSize);
}

uint32_t PlatformRegCloseKey(REG_KEY key) {
    return harness.mode == Mode::RECORD ? SimulatedRegCloseKey(key) : SmallCloseKey(key);
}

namespace {

// ---- The detection, as the setup runs it.

struct Bus {
    uint32_t interfaceType;
    uint32_t number;
};

std::vector<Bus> BusesOf(const Machine& m) {
    return {{INTERFACE_ISA, m.isaBus}, {INTERFACE_EISA, m.eisaBus}, {INTERFACE_PCI, m.pciBus}};
}

// What the detection did, step by step, to compare a recording with its replay.
struct Transcript {
    std::vector<Entry> entries;
    int adapters = 0;
};

bool Serves(const TypeFacts& t, uint32_t interfaceType) {
    return std::find(t.family->served.begin(), t.family->served.end(), interfaceType) != t.family->served.end();
}

// A step that may walk the type's places, or test one, or touch nothing at all.
enum StepKind { SEARCH, TEST, QUIET };

void BeginStep(const TypeFacts& t, const Bus& bus, StepKind kind, uint32_t place = 0) {
    Step step;
    step.interfaceType = bus.interfaceType;
    step.busNumber = bus.number;
    step.places = kind == SEARCH ? &t.places : nullptr;
    step.place = place;
    if (kind != QUIET && Serves(t, bus.interfaceType)) {
        const int places = kind == SEARCH ? static_cast<int>(t.places.size()) : 1;
        step.most = ProbeMost(t.family->hardware) * places;
        step.mostLookups = t.family->hardware == PCI_SLOTS_READ ? 2 * places : 0;
    }
    harness.step = step;
}

struct Configuration {
    uint32_t place = 0, dma = 0, irq = NO_VALUE, multiprocessor = 0;
};

// Port modules address an adapter by I/O base; the EISA, Micro Channel and PCI modules by slot.
bool IsPortType(const TypeFacts& t) {
    return t.family->hardware != PCI_SLOTS_READ && t.family->moduleIndex != 0 && t.family->moduleIndex != 4;
}

constexpr const char* PORT_PARAMETERS[] = {"IOLOCATION", "DMACHANNEL", "INTERRUPTNUMBER", "MULTIPROCESSOR"};
constexpr const char* SLOT_PARAMETERS[] = {"SLOTNUMBER", "DMACHANNEL", "MULTIPROCESSOR"};

// The string at `at` equals `text`, and ends within the room; `at` then stands after it.
bool TakeString(const char16_t* list, int32_t room, int32_t* at, const char* text) {
    int32_t i = *at;
    for (; *text != 0; ++text, ++i)
        if (i >= room || list[i] != static_cast<char16_t>(*text)) return false;
    if (i >= room || list[i] != 0) return false;
    *at = i + 1;
    return true;
}

// A configuration QueryCfg wrote into `room` units: the type's parameters in order, each value "0x%x",
// ended within the room.
Configuration ReadConfiguration(const TypeFacts& t, const char16_t* list, int32_t room) {
    const bool port = IsPortType(t);
    const size_t count = port ? std::size(PORT_PARAMETERS) : std::size(SLOT_PARAMETERS);
    uint32_t values[std::size(PORT_PARAMETERS)] = {};
    int32_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        Require(TakeString(list, room, &at, port ? PORT_PARAMETERS[i] : SLOT_PARAMETERS[i]),
                "a configuration without the type's parameters in order");
        char text[16] = {};
        size_t n = 0;
        for (; at < room && list[at] != 0 && n + 1 < sizeof text; ++at, ++n) text[n] = static_cast<char>(list[at]);
        const uint32_t value = static_cast<uint32_t>(strtoul(text, nullptr, 16));
        char written[16];
        snprintf(written, sizeof written, "0x%x", value);
        Require(at < room && list[at] == 0 && strcmp(text, written) == 0, "a configuration value not written as 0x%x");
        ++at;
        values[i] = value;
    }
    Require(at < room && list[at] == 0, "a configuration not ended by an empty string");
    Configuration c;
    c.place = values[0];
    c.dma = values[1];
    if (port) c.irq = values[2];
    c.multiprocessor = values[count - 1];
    return c;
}

// What each model reports: the ISA family's models by their configuration register, the others fixed.
void CheckValues(const TypeFacts& t, const Configuration& c, uint32_t multiprocessor) {
    Require(c.multiprocessor == multiprocessor, "MULTIPROCESSOR does not tell the processors");
    constexpr uint32_t ISA_IRQS[] = {15, 12, 11, 10, 7, 5, 3, 2};
    constexpr uint32_t ATE_DMAS[] = {0, 3, 5, 6};
    const auto in = [](const auto& list, uint32_t v) { return std::find(std::begin(list), std::end(list), v) != std::end(list); };
    bool fits = true;
    switch (t.type) {
        case 1100: case 1500: fits = c.irq == NO_VALUE && c.dma == NO_VALUE; break;  // AT, PC
        case 1200: fits = in(ISA_IRQS, c.irq) && in(ATE_DMAS, c.dma); break;         // ATE
        case 1300: fits = c.irq == NO_VALUE && c.dma == 0; break;                    // ISA Desk
        case 1400: fits = in(ISA_IRQS, c.irq) && c.dma == 0; break;                  // ISA Desk Plus
        case 1600: fits = c.irq == NO_VALUE && c.dma == 0; break;                    // Nimble 16
        case 1700: fits = c.irq <= 0xFF && c.dma == 0; break;                        // ISA PnP: the byte read
        case 2000: case 2100: fits = c.dma == t.firstDma && c.place < PCI_SLOTS; break;
        default: break;
    }
    Require(fits, "a configuration with values its adapter cannot report");
}

// A configuration list for the type at a place; values not known take the first of the type's list.
struct ConfigurationList {
    char16_t units[ROOM];
};

ConfigurationList ConfigurationAt(const TypeFacts& t, uint32_t place, uint32_t dma, uint32_t irq, uint32_t multiprocessor) {
    if (dma == NO_VALUE) dma = t.firstDma;
    if (irq == NO_VALUE) irq = t.firstIrq;
    const bool port = IsPortType(t);
    const uint32_t portValues[] = {place, dma, irq, multiprocessor};
    const uint32_t slotValues[] = {place, dma, multiprocessor};
    const size_t count = port ? std::size(PORT_PARAMETERS) : std::size(SLOT_PARAMETERS);
    ConfigurationList list;
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        char value[16];
        snprintf(value, sizeof value, "0x%x", port ? portValues[i] : slotValues[i]);
        for (const char* text : {port ? PORT_PARAMETERS[i] : SLOT_PARAMETERS[i], static_cast<const char*>(value)}) {
            for (; *text != 0; ++text) list.units[at++] = static_cast<char16_t>(*text);
            list.units[at++] = 0;
        }
    }
    list.units[at] = 0;
    return list;
}

// A bound handle: its configuration, given and verified without touching the hardware.
Configuration CheckBoundHandle(const TypeFacts& t, const Bus& bus, void* handle, uint32_t multiprocessor, Transcript& out) {
    char16_t buffer[ROOM];
    BeginStep(t, bus, QUIET);
    Require(NcDetectQueryCfg(handle, buffer, ROOM) == NO_ERROR_RESULT, "QueryCfg fails on a bound handle");
    const Configuration c = ReadConfiguration(t, buffer, ROOM);
    CheckValues(t, c, multiprocessor);
    BeginStep(t, bus, QUIET);
    const ConfigurationList verified = ConfigurationAt(t, c.place, c.dma, c.irq, multiprocessor);
    Require(NcDetectVerifyCfg(handle, verified.units) == NO_ERROR_RESULT, "a bound handle refuses its own configuration");
    out.entries.push_back({CONFIGURATION, t.type, bus.interfaceType, bus.number, 0, 0, c.place, c.dma, c.irq});
    return c;
}

void Close(const TypeFacts& t, const Bus& bus, void* handle) {
    BeginStep(t, bus, QUIET);
    Require(NcDetectCloseHandle(handle) == NO_ERROR_RESULT, "CloseHandle fails");
}

void DetectType(const TypeFacts& t, const Bus& bus, uint32_t multiprocessor, Transcript& out) {
    const bool served = Serves(t, bus.interfaceType);
    const bool fromSlotRecords = t.family->moduleIndex == 0 || t.family->moduleIndex == 4;

    // The search, adapter after adapter, each at a later place of the list than the one before.
    std::optional<uint32_t> firstPlace;
    size_t found = 0;
    long lastIndex = -1;
    for (bool first = true;; first = false) {
        uint32_t token = ANSWER_NOT_WRITTEN, confidence = ANSWER_NOT_WRITTEN;
        BeginStep(t, bus, SEARCH);
        const uint32_t result = NcDetectFirstNext(t.type, bus.interfaceType, bus.number, first, &token, &confidence);
        out.entries.push_back({FIRST_NEXT, t.type, bus.interfaceType, bus.number, result, confidence, 0, 0, 0});
        if (!served) {
            Require(result == NO_ERROR_RESULT && confidence == CONFIDENCE_NONE, "a search of a bus the module does not serve");
            break;
        }
        Require(result == NO_ERROR_RESULT || (fromSlotRecords && result == ERROR_INVALID_PARAMETER_RESULT),
                "FirstNext gives a result its search does not");
        if (result != NO_ERROR_RESULT) break;
        Require(confidence == CONFIDENCE_FOUND || confidence == CONFIDENCE_NONE, "a confidence neither 0 nor 100");
        if (confidence != CONFIDENCE_FOUND) break;
        Require(token >> 16 == t.family->moduleIndex, "a token of another module");
        Require(++found <= std::max<size_t>(t.places.size(), 1), "a search finds more adapters than it has places");

        void* handle = nullptr;
        BeginStep(t, bus, QUIET);
        Require(NcDetectOpenHandle(token, &handle) == NO_ERROR_RESULT && handle != nullptr, "OpenHandle fails after a find");
        const Configuration c = CheckBoundHandle(t, bus, handle, multiprocessor, out);
        if (!firstPlace) firstPlace = c.place;
        if (!t.places.empty()) {
            const auto at = std::find(t.places.begin(), t.places.end(), c.place);
            Require(at != t.places.end(), "an adapter found off the list");
            Require(at - t.places.begin() > lastIndex, "a search finds a place before one it found already");
            lastIndex = at - t.places.begin();
        }
        ++out.adapters;
        Close(t, bus, handle);
    }

    // A handle made without a search, bound by the search QueryCfg makes.
    void* handle = nullptr;
    BeginStep(t, bus, QUIET);
    const uint32_t created = NcDetectCreateHandle(t.type, bus.interfaceType, bus.number, &handle);
    if (!served) {
        Require(created == ERROR_INVALID_PARAMETER_RESULT && handle == nullptr, "CreateHandle for a bus the module does not serve");
        return;
    }
    Require(created == NO_ERROR_RESULT && handle != nullptr, "CreateHandle fails");
    char16_t buffer[ROOM];
    BeginStep(t, bus, SEARCH);
    const uint32_t queried = NcDetectQueryCfg(handle, buffer, ROOM);
    out.entries.push_back({QUERY_NEW_HANDLE, t.type, bus.interfaceType, bus.number, queried, 0, 0, 0, 0});
    Require(queried == NO_ERROR_RESULT || queried == ERROR_INVALID_PARAMETER_RESULT, "QueryCfg gives a result its search does not");
    if (queried == NO_ERROR_RESULT) CheckBoundHandle(t, bus, handle, multiprocessor, out);
    Close(t, bus, handle);

    // A handle made without a search, bound by VerifyCfg testing one place.
    const uint32_t place = firstPlace.value_or(t.places.empty() ? 1 : t.places.front());
    handle = nullptr;
    BeginStep(t, bus, QUIET);
    Require(NcDetectCreateHandle(t.type, bus.interfaceType, bus.number, &handle) == NO_ERROR_RESULT, "CreateHandle fails");
    BeginStep(t, bus, TEST, place);
    const ConfigurationList configuration = ConfigurationAt(t, place, NO_VALUE, NO_VALUE, multiprocessor);
    const uint32_t verified = NcDetectVerifyCfg(handle, configuration.units);
    out.entries.push_back({VERIFY_NEW_HANDLE, t.type, bus.interfaceType, bus.number, verified, 0, place, 0, 0});
    Require(verified == NO_ERROR_RESULT || verified == ERROR_INVALID_DATA_RESULT, "VerifyCfg gives neither 0 nor 13");
    if (verified == NO_ERROR_RESULT) {
        const Configuration c = CheckBoundHandle(t, bus, handle, multiprocessor, out);
        Require(c.place == place, "VerifyCfg binds a new handle elsewhere than configured");
    }
    Close(t, bus, handle);
}

// The machine around the hardware: its processors, the maker's installed cards, and the library. A
// recording writes them into the simulated registry, a replay into the small one.
void WriteRegistry(const Machine& m, RegistryWriter& registry) {
    registry.SetProcessorCount((m.flags & TWO_PROCESSORS) != 0 ? 2 : 1);
    for (size_t i = 0; i < m.installed.size(); ++i) {
        const Installed& card = m.installed[i];
        const std::string number = std::to_string(i + 1);
        WriteInstalledCard(registry, CardAt(number, "OrvFuzz" + number, card.bySlot ? std::optional(card.location) : std::nullopt,
                                            card.bySlot ? std::nullopt : std::optional(card.location), card.bus));
    }
}

void SetUpMachine(const Machine& m, Mode mode) {
    sim::Reset();
    smallRegistry = SmallRegistry{};
    if (mode == Mode::RECORD) {
        SimRegistryWriter registry;
        WriteRegistry(m, registry);
    } else {
        SmallRegistryWriter registry;
        WriteRegistry(m, registry);
    }
    sim::SetDetectionLibrary((m.flags & LIBRARY_ABSENT) == 0, (m.flags & NO_PCI_ENTRY) == 0);
}

// Every stream answers from its start.
void StartStreams(Machine& m) {
    harness.machine = &m;
    for (uint8_t kind = 0; kind < RECORD_KINDS; ++kind) {
        const std::vector<uint8_t>& stream = m.streams[kind];
        harness.streams[kind] = Cursor{stream.data(), stream.data() + stream.size(), PastEnd(kind)};
    }
}

Transcript Detect(Machine& m, Mode mode) {
    harness.mode = mode;
    StartStreams(m);
    const uint32_t multiprocessor = (m.flags & TWO_PROCESSORS) != 0 ? 1 : 0;
    Transcript out;
    out.entries.reserve(512);
    steps = &out.entries;
    for (const TypeFacts& t : types)
        for (const Bus& bus : BusesOf(m)) DetectType(t, bus, multiprocessor, out);
    steps = nullptr;
    harness.step = Step{};
    harness.mode = Mode::REPLAY;
    Require(sim::LiveBlockCount() == 0, "blocks are left allocated");
    Require(sim::OpenKeyCount() == 0 && smallRegistry.open == 0, "registry keys are left open");
    return out;
}

// ---- Seeds from machine profiles.

std::vector<std::string> ProfilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0) names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The bus numbers of each family the profile has searched; one seed per position in the longest list.
std::vector<std::array<uint32_t, 3>> BusNumbers(const MachineProfile& profile) {
    std::vector<uint32_t> numbers[3];
    for (const BUS_ID& bus : BusesOfProfile(profile)) {
        const int family = bus.interfaceType == INTERFACE_ISA ? 0 : bus.interfaceType == INTERFACE_EISA ? 1
                         : bus.interfaceType == INTERFACE_PCI ? 2 : -1;
        if (family >= 0 && bus.number <= 0xFF) numbers[family].push_back(bus.number);
    }
    size_t seeds = 1;
    for (const auto& list : numbers) seeds = std::max(seeds, list.size());
    std::vector<std::array<uint32_t, 3>> tuples;
    for (size_t k = 0; k < seeds; ++k) {
        std::array<uint32_t, 3> tuple{};
        for (int f = 0; f < 3; ++f) tuple[f] = numbers[f].empty() ? 0 : numbers[f][std::min(k, numbers[f].size() - 1)];
        tuples.push_back(tuple);
    }
    return tuples;
}

int WriteSeed(const std::string& folder, const std::string& name, const MachineProfile& profile, const std::array<uint32_t, 3>& buses) {
    Machine m;
    m.isaBus = buses[0];
    m.eisaBus = buses[1];
    m.pciBus = buses[2];
    if (profile.processors > 1) m.flags |= TWO_PROCESSORS;
    if (!profile.hardware.library.loaded) m.flags |= LIBRARY_ABSENT;
    if (!profile.hardware.library.pciEntryPoint) m.flags |= NO_PCI_ENTRY;
    bool exact = true;
    for (const FaultEntry& fault : profile.hardware.faults) {
        if (fault.kind == FaultEntry::EVERY_CALL_TO_PORT || !IsHardwareCall(fault.call)) {
            exact = false;  // not a fault the input can name
            continue;
        }
        m.faults[HardwareIndex(fault.call)] = fault.kind == FaultEntry::NTH_CALL ? Fault{NTH_FAILS, static_cast<uint32_t>(fault.nth), 0}
                                                                  : Fault{FROM_NTH_ON, 1, 0};
    }

    // The maker's installed cards that the profile's registry records at a place the detection looks at.
    sim::Reset();
    SimRegistryWriter registry;
    ApplyMachineProfile(profile, registry);
    harness.mode = Mode::RECORD;
    for (const TypeFacts& t : types) {
        if (t.family->hardware == NO_HARDWARE) continue;
        const uint8_t bySlot = t.family->hardware == PCI_SLOTS_READ ? 1 : 0;
        const std::vector<uint32_t> busNumbers = bySlot ? std::vector<uint32_t>{m.pciBus} : std::vector<uint32_t>{m.isaBus, m.eisaBus};
        for (uint32_t bus : busNumbers)
            for (uint32_t place : t.places) {
                const Installed card{bySlot, bus, place};
                if (IsAdapterInstalled(bySlot ? BY_SLOT_NUMBER : BY_IO_LOCATION, bus, place) &&
                    std::find(m.installed.begin(), m.installed.end(), card) == m.installed.end())
                    m.installed.push_back(card);
            }
    }
    harness.mode = Mode::REPLAY;
    m.installed.resize(std::min(m.installed.size(), MOST_INSTALLED_CARDS));

    SetUpMachine(m, Mode::RECORD);
    SimHardwareWriter hardware;
    const std::string refused = ApplyMachineHardware(profile, hardware);
    if (!refused.empty()) {
        fprintf(stderr, "hardware_fuzz: %s\n", refused.c_str());
        return 1;
    }
    sim::SetAccessLogging(false);
    const Transcript recorded = Detect(m, Mode::RECORD);
    const std::vector<uint8_t> input = EncodeInput(m);

    Machine replay = ParseInput(input.data(), input.size());
    SetUpMachine(replay, Mode::REPLAY);
    const Transcript replayed = Detect(replay, Mode::REPLAY);
    sim::Reset();
    if (exact && replayed.entries != recorded.entries) {
        const std::vector<Entry>& a = recorded.entries;
        const std::vector<Entry>& b = replayed.entries;
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
        fprintf(stderr, "hardware_fuzz: the seed of %s replays another detection:\n  recorded: %s\n  replayed: %s\n",
                name.c_str(), i < a.size() ? Describe(a[i]).c_str() : "(end)", i < b.size() ? Describe(b[i]).c_str() : "(end)");
        return 1;
    }

    const std::string path = folder + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr || fwrite(input.data(), 1, input.size(), file) != input.size() || fclose(file) != 0) {
        fprintf(stderr, "hardware_fuzz: cannot write %s\n", path.c_str());
        return 1;
    }
    fprintf(stderr, "hardware_fuzz: seed %s: %zu bytes, %d adapters on Isa %u, Eisa %u, PCIBus %u%s\n", name.c_str(),
            input.size(), recorded.adapters, m.isaBus, m.eisaBus, m.pciBus, exact ? "" : " (not replayed exactly: a port fault)");
    return 0;
}

int WriteSeeds(const std::string& machines, const std::string& seeds) {
    const std::vector<std::string> names = ProfilesIn(machines);
    if (names.empty()) {
        fprintf(stderr, "hardware_fuzz: no machine profiles in %s\n", machines.c_str());
        return 1;
    }
    for (const std::string& name : names) {
        MachineProfile profile;
        RegFileProblem problem;
        if (!LoadMachineProfile(machines + "/" + name, &profile, &problem)) {
            fprintf(stderr, "hardware_fuzz: %s\n", problem.Describe().c_str());
            return 1;
        }
        const std::string stem = name.substr(0, name.size() - 5);
        const std::vector<std::array<uint32_t, 3>> tuples = BusNumbers(profile);
        for (size_t k = 0; k < tuples.size(); ++k)
            if (WriteSeed(seeds, stem + (k == 0 ? "" : "-" + std::to_string(k)), profile, tuples[k]) != 0) return 1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Require(NcDetectInitialInit(nullptr, 1, nullptr) == 1, "NcDetectInitialInit fails");
    LearnTypes();
    const char* machines = getenv("ORVNCDET_MACHINES");
    const char* seeds = getenv("ORVNCDET_SEEDS");
    if (machines != nullptr && seeds != nullptr) exit(WriteSeeds(machines, seeds));
    sim::SetAccessLogging(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Machine m = ParseInput(data, size);
    SetUpMachine(m, Mode::REPLAY);
    Detect(m, Mode::REPLAY);
    // An input that ends with as many blocks as it began with is not run again to look for a leak.
    sim::Reset();
    smallRegistry = SmallRegistry{};
    return 0;
}
