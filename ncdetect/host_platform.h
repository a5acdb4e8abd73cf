// ncdetect's platform on the host: the library linked in, the simulated machine behind it, whose registry
// and hardware log every call they answer.
#pragma once

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "sim/hardware.h"
#include "sim/sim.h"
#include "machine/sim_hardware_writer.h"
#include "machine/sim_registry_writer.h"
#include "ncdetect/cli.h"
#include "detect/linked_exports.h"

extern "C" char OrvNcDetVersionMarker[];

class SimRegistryReader : public RegistryReader {
public:
    std::vector<std::string> Subkeys(const std::string& key) override { return sim::SubkeyNames(key); }
    bool Value(const std::string& key, const std::string& name, std::vector<uint8_t>* data) override {
        uint32_t type;
        return sim::ReadValue(key, name, &type, data);
    }
};

// The simulated machine's log: its registry calls, look-ups and hardware calls, as they were made.
class SimCallRecorder : public CallRecorder {
public:
    size_t Position() override { return sim::TheCallLog().Size(); }
    const CallLog& Calls() override { return sim::TheCallLog(); }
    bool OutOfMemory() override { return sim::CallLogOutOfMemory(); }
};

class HostPlatform : public ToolPlatform {
public:
    std::string ThisMachine() const override { return "(empty)"; }
    bool LoadsLibrary() const override { return false; }
    std::string Load(const std::string&) override {
        exports = LinkedExports();
        return "";
    }
    const NCDETECT_EXPORTS& Exports() const override { return exports; }

    // From the marker that opens the library's data: "VeRsIoN=OrvNcDet.DLL 2.04.02 (for OrvRIdur 2.04.30)".
    LibraryVersion Version() override {
        const std::string marker = OrvNcDetVersionMarker;
        return {Word(marker, "OrvNcDet.DLL "), Word(marker, "(for OrvRIdur ")};
    }

    std::string CanWriteMachine() override { return ""; }

    RegFileProblem WriteMachine(const MachineProfile* profile) override {
        const MachineProfile empty;
        const MachineProfile& machine = profile ? *profile : empty;
        sim::Reset();
        SimRegistryWriter registry;
        ApplyMachineProfile(machine, registry);
        SimHardwareWriter hardware;
        RegFileProblem wrong = SetUpMachineHardware(machine, hardware);
        // A recording answers in place of the simulated boards.
        if (RecordedAnswers* answers = ReplayOf(profile)) {
            sim::UseHardware(answers);
            sim::SetDetectionLibrary(answers->LibraryLoaded(), answers->LibraryHasPciEntry());
        }
        return wrong;
    }

    RegistryReader& Registry() override { return reader; }

    CallRecorder* StartCatchingCalls(std::string*) override {
        sim::SetCallLogging(true);
        sim::SetAccessLogging(true);
        return &recorder;
    }

    RecordingHeader HeaderOfARecordingHere() override {
        RecordingHeader header;
        header.on = "the host's simulated machine";
        header.library = "OrvNcDet linked into ncdetect";
        // SOURCE_DATE_EPOCH, where it is set, stands for the time now, so that remaking a recording (the
        // corpus's generated machines) gives the same bytes.
        time_t now = time(nullptr);
        if (const char* epoch = getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') now = static_cast<time_t>(strtoll(epoch, nullptr, 10));
        struct tm utc;
        char made[32];
        if (gmtime_r(&now, &utc) != nullptr && strftime(made, sizeof made, "%Y-%m-%d %H:%M:%S UTC", &utc) != 0) header.made = made;
        return header;
    }

    void Finish() override {
        sim::SetCallLogging(false);
        sim::UseHardware(nullptr);
        EndReplay();
    }

private:
    static std::string Word(const std::string& text, const std::string& after) {
        const size_t at = text.find(after);
        if (at == std::string::npos) return "?";
        const size_t from = at + after.size();
        return text.substr(from, text.find_first_of(" )", from) - from);
    }

    NCDETECT_EXPORTS exports{};
    SimRegistryReader reader;
    SimCallRecorder recorder;
};
