// A whole detection as the setup makes it, over the exports alone: every adapter type searched on every bus
// of the machine, each adapter found opened, its configuration queried, verified and its handle closed. The
// catalogue (the type numbers, and the first legal value of each parameter the adapter may not report) is
// read once beforehand, as the setup does when it loads the library; it is not part of a detection.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "detect/export_table.h"
#include "sim/sim.h"
#include "machine/profile.h"
#include "machine/sim_hardware_writer.h"
#include "machine/sim_registry_writer.h"
#include "ncdetect/host_platform.h"
#include "ncdetect/run.h"

struct TypeToSearch {
    int32_t typeNumber;
    // What the setup's user would choose for a DMA channel or interrupt the library reports as 0xffff: the
    // type's first legal value, as text; empty when the type has no such parameter.
    std::u16string firstDma;
    std::u16string firstIrq;
};

struct DetectionTally {
    int found = 0;     // searches that answered confidence 100
    int verified = 0;  // configurations NcDetectVerifyCfg accepted
};

struct DetectionPlan {
    std::vector<BUS_ID> buses;
    std::vector<TypeToSearch> types;
};

namespace full_detection {

constexpr uint32_t PROCESS_ATTACH = 1;
constexpr int32_t TEXT_ROOM = 256;
constexpr int32_t CONFIG_ROOM = 512;
constexpr int32_t VALUE_ROOM = 64;
// No bus holds more adapters of one type than this.
constexpr int MOST_ADAPTERS_PER_SEARCH = 40;

inline std::u16string HexText(uint32_t value) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return u"0x" + text;
}

inline std::u16string FirstValue(const NCDETECT_EXPORTS& x, int32_t type, const char16_t* name) {
    uint32_t values[VALUE_ROOM];
    int32_t count = VALUE_ROOM;
    if (x.ParamRange(type, name, values, &count) != NO_ERROR_RESULT || count <= 0) return {};
    return HexText(values[0]);
}

inline bool Same(const char16_t* a, const char16_t* b) {
    for (; *a == *b; ++a, ++b)
        if (*a == 0) return true;
    return false;
}

// Copies `s` with its terminator to `to`; answers the character after it.
inline char16_t* Append(char16_t* to, const char16_t* s) {
    while ((*to++ = *s++) != 0) {
    }
    return to;
}

// The configuration as the setup hands it back: what the library answered, with the user's choice in place
// of each value it did not know.
inline void ChooseUnknownValues(const TypeToSearch& type, const char16_t* answered, char16_t* verified) {
    static const char16_t NOT_KNOWN[] = u"0xffff";
    while (*answered != 0) {
        const char16_t* name = answered;
        const char16_t* value = name;
        while (*value != 0) ++value;
        ++value;
        const std::u16string* chosen = nullptr;
        if (Same(value, NOT_KNOWN)) {
            if (Same(name, u"DMACHANNEL") && !type.firstDma.empty()) chosen = &type.firstDma;
            if (Same(name, u"INTERRUPTNUMBER") && !type.firstIrq.empty()) chosen = &type.firstIrq;
        }
        verified = Append(verified, name);
        verified = Append(verified, chosen != nullptr ? chosen->c_str() : value);
        answered = value;
        while (*answered != 0) ++answered;
        ++answered;
    }
    *verified = 0;
}

// Answers whether the configuration was verified.
inline bool ExamineAdapter(const NCDETECT_EXPORTS& x, const TypeToSearch& type, uint32_t token) {
    void* handle = nullptr;
    if (x.OpenHandle(token, &handle) != NO_ERROR_RESULT) return false;
    bool verified = false;
    char16_t configuration[CONFIG_ROOM] = {};
    if (x.QueryCfg(handle, configuration, CONFIG_ROOM) == NO_ERROR_RESULT) {
        char16_t chosen[CONFIG_ROOM];
        ChooseUnknownValues(type, configuration, chosen);
        verified = x.VerifyCfg(handle, chosen) == NO_ERROR_RESULT;
    }
    x.CloseHandle(handle);
    return verified;
}

}  // namespace full_detection

// The buses the tool searches on the simulated machine as it stands, the profile written into it: its registry
// read back as ncdetect reads it.
inline std::vector<BUS_ID> BusesOfWrittenMachine(const MachineProfile& profile) {
    SimRegistryReader reader;
    return BusesToSearch(&profile, ReadMachineRegistry(reader));
}

// The profile written into a fresh simulated machine, as ncdetect --machine writes it, and the buses the
// tool searches there.
inline std::vector<BUS_ID> BusesOfProfile(const MachineProfile& profile) {
    HostPlatform platform;
    platform.WriteMachine(&profile);
    return BusesOfWrittenMachine(profile);
}

// With the profile's machine written into the simulated machine.
inline DetectionPlan PlanDetection(const NCDETECT_EXPORTS& x, const MachineProfile& profile) {
    using namespace full_detection;
    DetectionPlan plan;
    plan.buses = BusesOfWrittenMachine(profile);
    x.InitialInit(nullptr, PROCESS_ATTACH, nullptr);
    for (int32_t number = FIRST_TYPE_NUMBER;; number += TYPE_NUMBER_STEP) {
        char16_t name[TEXT_ROOM];
        if (x.Identify(number, name, TEXT_ROOM) != NO_ERROR_RESULT) break;
        plan.types.push_back({number, FirstValue(x, number, u"DMACHANNEL"), FirstValue(x, number, u"INTERRUPTNUMBER")});
    }
    return plan;
}

inline DetectionTally RunFullDetection(const NCDETECT_EXPORTS& x, const DetectionPlan& plan) {
    using namespace full_detection;
    DetectionTally tally;
    for (const TypeToSearch& type : plan.types) {
        for (const BUS_ID& bus : plan.buses) {
            for (int n = 0; n < MOST_ADAPTERS_PER_SEARCH; ++n) {
                uint32_t token = 0, confidence = 0;
                if (x.FirstNext(type.typeNumber, bus.interfaceType, bus.number, n == 0 ? 1 : 0, &token, &confidence) !=
                        NO_ERROR_RESULT ||
                    confidence != CONFIDENCE_FOUND)
                    break;
                ++tally.found;
                if (ExamineAdapter(x, type, token)) ++tally.verified;
            }
        }
    }
    return tally;
}

// Loads a machine profile into a fresh simulated machine; answers "" or what is wrong with it.
inline std::string SetUpProfiledMachine(const std::string& path, MachineProfile* profile) {
    RegFileProblem problem;
    if (!LoadMachineProfile(path, profile, &problem)) return problem.Describe();
    sim::Reset();
    SimRegistryWriter registry;
    ApplyMachineProfile(*profile, registry);
    SimHardwareWriter hardware;
    return ApplyMachineHardware(*profile, hardware);
}
