// ncdetect's platform on the host: the library linked in, the simulated machine behind it, whose registry
// and hardware log every call they answer.
#pragma once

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

// The registry's log and the hardware's, merged in the order the calls were made.
class SimCallRecorder : public CallRecorder {
public:
    size_t Position() override { return sim::CallLog().size() + sim::AccessLogSize(); }

    std::vector<PlatformCall> Calls() override {
        const std::vector<sim::CALL_RECORD>& registry = sim::CallLog();
        std::vector<PlatformCall> hardware;
        for (uint32_t i = 0; i < sim::AccessLogSize(); ++i) hardware.push_back(FromHardware(i));
        std::vector<PlatformCall> calls;
        size_t r = 0;
        for (size_t h = 0; h <= hardware.size(); ++h) {
            for (; r < registry.size() && registry[r].hardwareCalls <= h; ++r) calls.push_back(FromRegistry(registry[r]));
            if (h < hardware.size()) calls.push_back(hardware[h]);
        }
        return calls;
    }

private:
    static PlatformCall FromRegistry(const sim::CALL_RECORD& record) {
        PlatformCall c;
        switch (record.kind) {
            case sim::CALL_REG_OPEN: c.kind = CallKind::REG_OPEN; break;
            case sim::CALL_REG_ENUM: c.kind = CallKind::REG_ENUM; break;
            case sim::CALL_REG_QUERY: c.kind = CallKind::REG_QUERY; break;
            case sim::CALL_REG_CLOSE: c.kind = CallKind::REG_CLOSE; break;
            case sim::CALL_FIND_MODULE: c.kind = CallKind::FIND_MODULE; break;
            default: c.kind = CallKind::FIND_PROC; break;
        }
        c.result = record.result;
        c.key = record.key;
        c.name = record.name;
        c.index = record.index;
        c.size = record.size;
        c.data = record.data;
        return c;
    }

    // A PCI read carries the bytes the library was given, as they passed: nothing is read again.
    static PlatformCall FromHardware(uint32_t index) {
        const sim::ACCESS a = sim::AccessLogEntry(index);
        static const CallKind kinds[] = {CallKind::CHECK_PORTS, CallKind::READ_PORT, CallKind::WRITE_PORT, CallKind::READ_PCI};
        PlatformCall c = HardwareCall(a.call < sim::HW_CALL_KINDS ? kinds[a.call] : CallKind::READ_PORT, a.interfaceType,
                                      a.busNumber, a.port, a.value, a.length, a.result);
        if (c.kind == CallKind::READ_PCI) c.data = sim::AccessLogPciBytes(index);
        return c;
    }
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
        return SetUpMachineHardware(machine, hardware);
    }

    RegistryReader& Registry() override { return reader; }

    CallRecorder* StartRecording(std::string*) override {
        sim::SetCallLogging(true);
        sim::SetAccessLogging(true);
        return &recorder;
    }

    RecordingHeader Recorder() override {
        RecordingHeader header;
        header.on = "the host's simulated machine";
        header.library = "OrvNcDet linked into ncdetect";
        const time_t now = time(nullptr);
        struct tm utc;
        char made[32];
        if (gmtime_r(&now, &utc) != nullptr && strftime(made, sizeof made, "%Y-%m-%d %H:%M:%S UTC", &utc) != 0) header.made = made;
        return header;
    }

    void Replay(RecordedAnswers* answers, const LibrarySetup& library) override {
        sim::AnswerFromRecording(answers);
        sim::SetDetectionLibrary(library.loaded, library.pciEntryPoint);
    }

    void Finish() override {
        sim::SetCallLogging(false);
        sim::AnswerFromRecording(nullptr);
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
