// Fuzzes ncdetect's explanation: the tool's whole detection, as `ncdetect --explain` runs it, of a machine
// whose registry data, hardware answers and failing calls come from the input, explained from the calls the
// simulated machine logged. The explanation must tell what the library answered (see
// explain/agreement.h), the tool's detection must find no answer that breaks the interface's
// rules, and nothing may be left allocated or open but the keys whose close was made to fail. The library's
// own rules are the other targets' (registry_blob_fuzz for the registry data, hardware_fuzz for the hardware's
// answers): this one holds the tool's words to the library's answers, over the same kinds of input.
//
// An input is a sequence of records, each a kind byte, a 16-bit little-endian length and that many bytes
// (fewer when the input ends first). The kind byte's low six bits, modulo the number of kinds, choose:
//   SETTINGS     byte 0: bits 0-1 the number of processors (0 stands for 1), bit 2 the library NETDTECT is not
//                loaded, bit 3 it lacks its PCI entry point; byte 1: the buses searched, bit 0 ISA, 1 EISA,
//                2 Micro Channel, 3 PCI (none set: ISA, EISA and PCI); bytes 2 to 5 their numbers (the Micro
//                Channel's and EISA's taken modulo 2, as the registry data describes buses 0 and 1); then up to
//                four faults of four bytes: the kind of call (CallKind, modulo their number), the
//                mode (1: the Nth call of the kind fails, 2: the Nth and every later one), and N (16 bits; 0
//                stands for 1).
//                A later SETTINGS record replaces an earlier one.
//   EISA_BUS_0 to CARD_BUS_NUMBER  registry values, as registry_blob_fuzz takes them: the Configuration Data
//                of EISA buses 0 and 1 and Micro Channel buses 0 and 1, the PC Card's resources, and network
//                card 1's Manufacturer and ServiceName with its service's SlotNumber, IoLocation and
//                BusNumber. Bit 7 of the kind byte stretches the value with zero bytes to the library's block
//                of 16384 bytes, bit 6 with it to one byte more. A later value of a kind replaces an earlier one.
//   INSTALLED    four bytes per installed card of the maker, cards 2 to 5: bit 0 of the first set for a slot
//                number, then the bus number and the location (16 bits).
//   CHECKS, WRITES, PCI, READ_AT_0 to READ_AT_31  the hardware's answers in turn, as hardware_fuzz takes them:
//                a byte per port check (0 the ports are free), a byte per port write (0 it succeeds), 64 bytes
//                per PCI read, and per offset of a 32-port range the bytes port reads give. Past its end a stream
//                answers as a machine with nothing there: ports free, writes done, reads 0xFF, PCI bytes 0xFF.
//
// Seeds: with ORVNCDET_MACHINES naming a folder of machine profiles and ORVNCDET_SEEDS a folder to write to,
// the fuzzer runs the tool's detection once on each profile's simulated machine instead, writes its registry
// data, installed cards and every hardware answer as an input, checks that the input replays the same
// detection, and exits.
#include <dirent.h>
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

#include "common/installed_check.h"
#include "detect/orvncdet.h"
#include "machine/profile.h"
#include "machine/sim_hardware_writer.h"
#include "machine/sim_registry_writer.h"
#include "sim/hardware.h"
#include "sim/sim.h"
#include "ncdetect/tool_facts.h"
#include "report/setup_report.h"
#include "testkit/full_detection.h"
#include "testkit/registry_fixtures.h"
#include "tests/fuzz/input_records.h"
#include "testkit/explained_run.h"

// No allocation stacks while fuzzing (most of an input's time is the tool's allocations, and each would
// unwind and store its stack); a report still tells what went wrong and where, and run_fuzzer.sh runs a
// failing input again with whole stacks. The quarantine stays, so that a block freed is not soon reused.
extern "C" const char* __asan_default_options() { return "malloc_context_size=0:quarantine_size_mb=16"; }

namespace {

[[noreturn]] [[gnu::noinline, gnu::cold]] void Fail(const std::string& what) {
    fprintf(stderr, "explanation_fuzz: %s\n", what.c_str());
    abort();
}

void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

// ---- The input.

enum RecordKind : uint8_t {
    SETTINGS,
    EISA_BUS_0,
    EISA_BUS_1,
    MCA_BUS_0,
    MCA_BUS_1,
    PC_CARD,
    CARD_MANUFACTURER,
    CARD_SERVICE_NAME,
    CARD_SLOT_NUMBER,
    CARD_IO_LOCATION,
    CARD_BUS_NUMBER,
    INSTALLED,
    CHECKS,
    WRITES,
    PCI,
    READ_AT_0,
    RECORD_KINDS = READ_AT_0 + 32
};
constexpr uint8_t FIRST_VALUE = EISA_BUS_0;
constexpr uint8_t VALUE_KINDS = CARD_BUS_NUMBER - EISA_BUS_0 + 1;
constexpr uint8_t FIRST_STREAM = CHECKS;
constexpr uint8_t STREAMS = RECORD_KINDS - CHECKS;

constexpr uint8_t KIND_MASK = 0x3F;
constexpr uint8_t STRETCH = 0x80;
constexpr uint8_t ONE_PAST = 0x40;
constexpr uint32_t BLOCK_SIZE = 16384;

constexpr uint8_t LIBRARY_ABSENT = 0x04;
constexpr uint8_t NO_PCI_ENTRY = 0x08;
enum BusBit : uint8_t { ISA_BIT = 1, EISA_BIT = 2, MCA_BIT = 4, PCI_BIT = 8 };
constexpr size_t MOST_FAULTS = 4;
constexpr size_t FAULT_BYTES = 4;
constexpr size_t SETTINGS_SIZE = 6 + MOST_FAULTS * FAULT_BYTES;
constexpr size_t INSTALLED_BYTES = 4;
constexpr size_t MOST_INSTALLED_CARDS = 4;

enum FaultMode : uint8_t { NO_FAULT = 0, NTH_FAILS = 1, FROM_NTH_ON = 2 };

struct Fault {
    uint8_t kind = 0;
    uint8_t mode = NO_FAULT;
    uint16_t nth = 0;
};

struct Installed {
    uint8_t bySlot;
    uint8_t bus;
    uint16_t location;
    bool operator==(const Installed&) const = default;
};

struct Machine {
    uint8_t flags = 0;
    uint8_t buses = 0;
    uint8_t numbers[4] = {};  // ISA, EISA, Micro Channel, PCI
    Fault faults[MOST_FAULTS];
    std::array<std::optional<Bytes>, VALUE_KINDS> values;
    std::vector<Installed> installed;
    std::array<std::vector<uint8_t>, STREAMS> streams;
};

Machine ParseInput(const uint8_t* data, size_t size) {
    Machine m;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t byte = data[at];
        const uint8_t kind = static_cast<uint8_t>((byte & KIND_MASK) % RECORD_KINDS);
        const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        const uint8_t* bytes = data + at + 3;
        at += 3 + length;
        if (kind == SETTINGS) {
            uint8_t s[SETTINGS_SIZE] = {};
            memcpy(s, bytes, std::min(length, SETTINGS_SIZE));
            m.flags = s[0];
            m.buses = s[1];
            memcpy(m.numbers, s + 2, 4);
            for (size_t i = 0; i < MOST_FAULTS; ++i) {
                const uint8_t* f = s + 6 + i * FAULT_BYTES;
                m.faults[i] = Fault{f[0], f[1], static_cast<uint16_t>(f[2] | f[3] << 8)};
            }
        } else if (kind < FIRST_VALUE + VALUE_KINDS) {
            Bytes value(bytes, bytes + length);
            if ((byte & STRETCH) != 0 && value.size() < BLOCK_SIZE) value.resize(BLOCK_SIZE + ((byte & ONE_PAST) != 0 ? 1 : 0));
            m.values[kind - FIRST_VALUE] = std::move(value);
        } else if (kind == INSTALLED) {
            for (size_t i = 0; i + INSTALLED_BYTES <= length && m.installed.size() < MOST_INSTALLED_CARDS; i += INSTALLED_BYTES)
                m.installed.push_back({static_cast<uint8_t>(bytes[i] & 1), bytes[i + 1],
                                       static_cast<uint16_t>(bytes[i + 2] | bytes[i + 3] << 8)});
        } else {
            std::vector<uint8_t>& stream = m.streams[kind - FIRST_STREAM];
            stream.insert(stream.end(), bytes, bytes + length);
        }
    }
    return m;
}

uint8_t PastEnd(uint8_t kind) { return kind == CHECKS || kind == WRITES ? 0x00 : 0xFF; }

std::vector<uint8_t> EncodeInput(const Machine& m) {
    std::vector<uint8_t> settings(SETTINGS_SIZE);
    settings[0] = m.flags;
    settings[1] = m.buses;
    memcpy(settings.data() + 2, m.numbers, 4);
    for (size_t i = 0; i < MOST_FAULTS; ++i) {
        uint8_t* f = settings.data() + 6 + i * FAULT_BYTES;
        f[0] = m.faults[i].kind;
        f[1] = m.faults[i].mode;
        f[2] = static_cast<uint8_t>(m.faults[i].nth);
        f[3] = static_cast<uint8_t>(m.faults[i].nth >> 8);
    }
    std::vector<uint8_t> input;
    AppendRecord(input, SETTINGS, settings);
    for (uint8_t k = 0; k < VALUE_KINDS; ++k)
        if (m.values[k] && m.values[k]->size() <= MOST_RECORD) AppendRecord(input, static_cast<uint8_t>(FIRST_VALUE + k), *m.values[k]);
    if (!m.installed.empty()) {
        std::vector<uint8_t> cards;
        for (const Installed& card : m.installed)
            cards.insert(cards.end(), {card.bySlot, card.bus, static_cast<uint8_t>(card.location), static_cast<uint8_t>(card.location >> 8)});
        AppendRecord(input, INSTALLED, cards);
    }
    for (uint8_t s = 0; s < STREAMS; ++s) {
        std::vector<uint8_t> bytes = m.streams[s];
        while (!bytes.empty() && bytes.back() == PastEnd(static_cast<uint8_t>(FIRST_STREAM + s))) bytes.pop_back();
        if (!bytes.empty()) AppendRecord(input, static_cast<uint8_t>(FIRST_STREAM + s), bytes);
    }
    return input;
}

// ---- The machine.

// The hardware's answers from the input's streams, in turn; the simulated machine counts, logs and fails
// each call before it asks them.
class StreamAnswers : public sim::HARDWARE_BACKEND {
public:
    explicit StreamAnswers(const Machine& m) {
        for (uint8_t s = 0; s < STREAMS; ++s) cursors[s] = Cursor{m.streams[s].data(), m.streams[s].data() + m.streams[s].size()};
    }

    void Answer(PlatformCall& call) override {
        switch (call.kind) {
            case CallKind::CHECK_PORTS: call.result = Next(CHECKS) == 0 ? 0 : sim::HW_PORTS_IN_USE; break;
            case CallKind::READ_PORT:
                call.value = Next(static_cast<uint8_t>(READ_AT_0 + call.port % 32));
                call.result = 0;
                break;
            case CallKind::WRITE_PORT: call.result = Next(WRITES) == 0 ? 0 : sim::HW_CALL_FAILED; break;
            case CallKind::READ_PCI:
                call.data.resize(call.length);
                for (uint8_t& byte : call.data) byte = Next(PCI);
                call.result = 0;
                break;
            default: break;
        }
    }

private:
    struct Cursor {
        const uint8_t* next;
        const uint8_t* end;
    };
    uint8_t Next(uint8_t kind) {
        Cursor& c = cursors[kind - FIRST_STREAM];
        return c.next < c.end ? *c.next++ : PastEnd(kind);
    }
    Cursor cursors[STREAMS];
};

const std::string& CardKey() {
    static const std::string key = NETWORK_CARDS_KEY + "\\1";
    return key;
}
const std::string& ParametersKey() {
    static const std::string key = SERVICES_KEY + "\\OrvSvc\\Parameters";
    return key;
}

struct ValuePlace {
    uint8_t kind;
    std::string key;
    std::string name;
    uint32_t type;
};

const std::vector<ValuePlace>& ValuePlaces() {
    static const std::vector<ValuePlace> places = {
        {EISA_BUS_0, EISA_ADAPTER_KEY + "\\0", CONFIGURATION_DATA, REG_TYPE_FULL_RESOURCE_DESCRIPTOR},
        {EISA_BUS_1, EISA_ADAPTER_KEY + "\\1", CONFIGURATION_DATA, REG_TYPE_FULL_RESOURCE_DESCRIPTOR},
        {MCA_BUS_0, MCA_ADAPTER_KEY + "\\0", CONFIGURATION_DATA, REG_TYPE_FULL_RESOURCE_DESCRIPTOR},
        {MCA_BUS_1, MCA_ADAPTER_KEY + "\\1", CONFIGURATION_DATA, REG_TYPE_FULL_RESOURCE_DESCRIPTOR},
        {PC_CARD, PCCARD_KEY, PCCARD_VALUE, REG_TYPE_FULL_RESOURCE_DESCRIPTOR},
        {CARD_MANUFACTURER, CardKey(), "Manufacturer", REG_TYPE_SZ},
        {CARD_SERVICE_NAME, CardKey(), "ServiceName", REG_TYPE_SZ},
        {CARD_SLOT_NUMBER, ParametersKey(), "SlotNumber", REG_TYPE_DWORD},
        {CARD_IO_LOCATION, ParametersKey(), "IoLocation", REG_TYPE_DWORD},
        {CARD_BUS_NUMBER, ParametersKey(), "BusNumber", REG_TYPE_DWORD},
    };
    return places;
}

int Processors(const Machine& m) { return (m.flags & 3) == 0 ? 1 : m.flags & 3; }

// The buses the tool searches, in a fixed order.
std::vector<BUS_ID> Buses(const Machine& m) {
    const uint8_t chosen = (m.buses & 0x0F) == 0 ? ISA_BIT | EISA_BIT | PCI_BIT : m.buses;
    std::vector<BUS_ID> buses;
    if (chosen & ISA_BIT) buses.push_back({INTERFACE_ISA, m.numbers[0]});
    if (chosen & EISA_BIT) buses.push_back({INTERFACE_EISA, m.numbers[1] % 2u});
    if (chosen & MCA_BIT) buses.push_back({INTERFACE_MICRO_CHANNEL, m.numbers[2] % 2u});
    if (chosen & PCI_BIT) buses.push_back({INTERFACE_PCI, m.numbers[3]});
    return buses;
}

// The machine's registry and the library's presence, in a fresh simulated machine.
void WriteRegistry(const Machine& m) {
    sim::Reset();
    for (const ValuePlace& place : ValuePlaces())
        if (const std::optional<Bytes>& value = m.values[place.kind - FIRST_VALUE]) sim::SetValue(place.key, place.name, place.type, *value);
    SimRegistryWriter registry;
    registry.SetProcessorCount(Processors(m));
    for (size_t i = 0; i < m.installed.size(); ++i) {
        const Installed& card = m.installed[i];
        const std::string number = std::to_string(i + 2);
        WriteInstalledCard(registry, CardAt(number, "OrvFuzz" + number, card.bySlot ? std::optional<uint32_t>(card.location) : std::nullopt,
                                            card.bySlot ? std::nullopt : std::optional<uint32_t>(card.location), card.bus));
    }
    sim::SetDetectionLibrary((m.flags & LIBRARY_ABSENT) == 0, (m.flags & NO_PCI_ENTRY) == 0);
}

void ArmFaults(const Machine& m) {
    for (const Fault& fault : m.faults) {
        const auto kind = static_cast<CallKind>(fault.kind % CALL_KINDS);
        const int nth = fault.nth == 0 ? 1 : fault.nth;
        if (fault.mode == NTH_FAILS) sim::FailNthCall(kind, nth);
        if (fault.mode == FROM_NTH_ON) sim::FailFromNthCall(kind, nth);
    }
}

// Closes the simulated machine refused: each leaves its key open.
int RefusedCloses() {
    int refused = 0;
    sim::TheCallLog().ForEach(0, sim::TheCallLog().Size(), [&](const PlatformCall& call) {
        if (call.kind == CallKind::REG_CLOSE && call.result != 0) ++refused;
    });
    return refused;
}

bool FailsAllocationOrFormatting(const Machine& m) {
    for (const Fault& fault : m.faults) {
        const auto kind = static_cast<CallKind>(fault.kind % CALL_KINDS);
        if ((fault.mode == NTH_FAILS || fault.mode == FROM_NTH_ON) && (kind == CallKind::MALLOC || kind == CallKind::FORMAT)) return true;
    }
    return false;
}

// A registry read made to fail: the library may then count other processors for a query's MULTIPROCESSOR than
// for the check of it that follows, and the check refuses what the query gave (13, ERROR_INVALID_DATA).
bool FailsARegistryRead(const Machine& m) {
    for (const Fault& fault : m.faults) {
        const auto kind = static_cast<CallKind>(fault.kind % CALL_KINDS);
        if (kind == CallKind::REG_OPEN || kind == CallKind::REG_ENUM || kind == CallKind::REG_QUERY) return true;
    }
    return false;
}

bool OnlyChecksRefusedAsInvalidData(const std::vector<std::string>& problems) {
    for (const std::string& problem : problems)
        if (problem.rfind("NcDetectVerifyCfg refused the configuration", 0) != 0 || problem.find("13 ERROR_INVALID_DATA") == std::string::npos)
            return false;
    return true;
}

// The adapters found whose configuration is checked again, as a person would type it in.
constexpr size_t CHECKED_ADAPTERS = 2;

ExplainedRun DetectAndExplainInput(const Machine& m) {
    WriteRegistry(m);
    StreamAnswers answers(m);
    // The faults count from the detection's first call. The run gives the calls back to the simulated boards
    // when it ends.
    return DetectAndExplainAsItStands(Buses(m), [&] {
        sim::UseHardware(&answers);
        ArmFaults(m);
    });
}

// The simulated machine emptied, its call log with it: a plain reset keeps the log's registry calls in a block
// of their own, so that an input would end with more blocks than it began with and be run again for a leak.
void EmptyMachine() {
    sim::ClearCallLog();
    sim::Reset();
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

// The first bus of each family the profile has searched.
void ChooseBuses(const MachineProfile& profile, Machine& m) {
    for (const BUS_ID& bus : BusesOfProfile(profile)) {
        const int family = bus.interfaceType == INTERFACE_ISA ? 0 : bus.interfaceType == INTERFACE_EISA ? 1
                         : bus.interfaceType == INTERFACE_MICRO_CHANNEL ? 2 : bus.interfaceType == INTERFACE_PCI ? 3 : -1;
        if (family < 0 || (m.buses & (1 << family)) != 0 || bus.number > 0xFF) continue;
        m.buses = static_cast<uint8_t>(m.buses | 1 << family);
        m.numbers[family] = static_cast<uint8_t>(bus.number);
    }
}

// What the profile's registry holds at the places the input names: its bus data, and the maker's cards the
// installed check finds at the places of every type on the buses searched.
void ReadRegistry(const Machine& buses, Machine& m) {
    for (const ValuePlace& place : ValuePlaces()) {
        uint32_t type = 0;
        Bytes data;
        if (place.kind <= PC_CARD && sim::ReadValue(place.key, place.name, &type, &data)) m.values[place.kind - FIRST_VALUE] = data;
    }
    for (int32_t number = FIRST_TYPE_NUMBER;; number += TYPE_NUMBER_STEP) {
        char16_t name[64];
        if (NcDetectIdentify(number, name, 64) != NO_ERROR_RESULT) break;
        uint32_t places[64];
        int32_t count = 64;
        const bool bySlot = NcDetectParamRange(number, u"IOLOCATION", places, &count) != NO_ERROR_RESULT;
        if (bySlot) {
            count = 32;
            for (int32_t slot = 0; slot < count; ++slot) places[slot] = static_cast<uint32_t>(slot);
        }
        for (const BUS_ID& bus : Buses(buses))
            for (int32_t i = 0; i < count; ++i) {
                const Installed card{static_cast<uint8_t>(bySlot), static_cast<uint8_t>(bus.number), static_cast<uint16_t>(places[i])};
                if (m.installed.size() < MOST_INSTALLED_CARDS && IsAdapterInstalled(bySlot ? BY_SLOT_NUMBER : BY_IO_LOCATION, bus.number, places[i]) &&
                    std::find(m.installed.begin(), m.installed.end(), card) == m.installed.end())
                    m.installed.push_back(card);
            }
    }
}

// Every answer the simulated hardware gave, in the streams the input keeps them in.
void ReadAnswers(Machine& m) {
    for (uint32_t i = 0; i < sim::AccessLogSize(); ++i) {
        const PlatformCall& a = sim::AccessLogEntry(i);
        switch (a.kind) {
            case CallKind::CHECK_PORTS: m.streams[CHECKS - FIRST_STREAM].push_back(a.result == 0 ? 0 : 1); break;
            case CallKind::WRITE_PORT: m.streams[WRITES - FIRST_STREAM].push_back(a.result == 0 ? 0 : 1); break;
            case CallKind::READ_PORT: m.streams[READ_AT_0 + a.port % 32 - FIRST_STREAM].push_back(static_cast<uint8_t>(a.value)); break;
            case CallKind::READ_PCI: {
                std::vector<uint8_t> bytes = a.data;
                bytes.resize(a.length, 0xFF);
                std::vector<uint8_t>& stream = m.streams[PCI - FIRST_STREAM];
                stream.insert(stream.end(), bytes.begin(), bytes.end());
                break;
            }
            default: break;
        }
    }
}

int WriteSeed(const std::string& folder, const std::string& name, const MachineProfile& profile) {
    Machine m;
    if (profile.processors > 1) m.flags = static_cast<uint8_t>(std::min(profile.processors, 3));
    if (!profile.hardware.library.loaded) m.flags |= LIBRARY_ABSENT;
    if (!profile.hardware.library.pciEntryPoint) m.flags |= NO_PCI_ENTRY;
    ChooseBuses(profile, m);

    sim::Reset();
    SimRegistryWriter registry;
    ApplyMachineProfile(profile, registry);
    SimHardwareWriter hardware;
    if (const std::string refused = ApplyMachineHardware(profile, hardware); !refused.empty()) Fail(name + ": " + refused);
    ReadRegistry(m, m);
    // The registry the input can hold: the bus data read above, and the cards found in place of the profile's.
    WriteRegistry(m);
    SimHardwareWriter again;
    ApplyMachineHardware(profile, again);
    const ExplainedRun recorded = DetectAndExplainAsItStands(Buses(m));
    ReadAnswers(m);
    const std::vector<uint8_t> input = EncodeInput(m);

    const ExplainedRun replayed = DetectAndExplainInput(ParseInput(input.data(), input.size()));
    const bool exact = DetectionJson(recorded.detection, ExitStatusOf(recorded.detection.End())) ==
                       DetectionJson(replayed.detection, ExitStatusOf(replayed.detection.End()));
    sim::Reset();
    const std::string path = folder + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr || fwrite(input.data(), 1, input.size(), file) != input.size() || fclose(file) != 0) Fail("cannot write " + path);
    fprintf(stderr, "explanation_fuzz: seed %s: %zu bytes, %zu adapters%s\n", name.c_str(), input.size(), recorded.detection.adapters.size(),
            exact ? "" : " (not replayed exactly: the profile holds what the input cannot)");
    return 0;
}

int WriteSeeds(const std::string& machines, const std::string& seeds) {
    const std::vector<std::string> names = ProfilesIn(machines);
    if (names.empty()) Fail("no machine profiles in " + machines);
    for (const std::string& name : names) {
        MachineProfile profile;
        RegFileProblem problem;
        if (!LoadMachineProfile(machines + "/" + name, &profile, &problem)) Fail(problem.Describe());
        WriteSeed(seeds, name.substr(0, name.size() - 5), profile);
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Require(NcDetectInitialInit(nullptr, 1, nullptr) == 1, "NcDetectInitialInit fails");
    const char* machines = getenv("ORVNCDET_MACHINES");
    const char* seeds = getenv("ORVNCDET_SEEDS");
    if (machines != nullptr && seeds != nullptr) exit(WriteSeeds(machines, seeds));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Machine m = ParseInput(data, size);
    const ExplainedRun run = DetectAndExplainInput(m);
    if (!run.disagreement.empty()) Fail("the explanation disagrees with the detection: " + run.disagreement);
    // An allocation or a formatting that fails is the one reason an export may answer what the tool calls a
    // misbehaviour (8 from OpenHandle, 122 from QueryCfg); a registry read that fails, the one reason a check
    // may refuse what the query gave.
    if (!run.detection.problems.empty() && !FailsAllocationOrFormatting(m) &&
        !(FailsARegistryRead(m) && OnlyChecksRefusedAsInvalidData(run.detection.problems)))
        Fail("the tool's detection reports a problem: " + run.detection.problems.front());
    Require(sim::LiveBlockCount() == 0, "the tool's detection leaves blocks allocated");
    Require(sim::OpenKeyCount() == RefusedCloses(), "the tool's detection leaves registry keys open");

    // The setup's checks of what a person would type for an adapter found (its configuration as the library
    // gave it, a value not known as the setup's default), on the same machine, answers and faults: each
    // explained from the calls the library made, and held to the library's answer.
    for (size_t i = 0; i < run.detection.adapters.size() && i < CHECKED_ADAPTERS; ++i) {
        const FoundAdapter& adapter = run.detection.adapters[i];
        VerifyRequest request{std::to_string(adapter.typeNumber), adapter.bus, {}};
        for (const ConfigValue& v : adapter.configuration)
            request.values.push_back(v.name + "=" + (v.known ? v.text : v.chosen ? Hex(*v.chosen) : v.text));
        WriteRegistry(m);
        StreamAnswers answers(m);
        const CheckedRun checked = CheckAndExplainAsItStands(request, [&] {
            sim::UseHardware(&answers);
            ArmFaults(m);
        });
        if (!checked.disagreement.empty()) Fail("the check's explanation disagrees with the library: " + checked.disagreement);
        Require(sim::LiveBlockCount() == 0, "the tool's check leaves blocks allocated");
        Require(sim::OpenKeyCount() == RefusedCloses(), "the tool's check leaves registry keys open");
    }
    // An input that ends with as many blocks as it began with is not run again to look for a leak.
    EmptyMachine();
    return 0;
}
