// Sets up the hardware behind the stand-in netdtect.dll that OrvNcDet.dll has loaded, through the
// stand-in's control exports, and reads back what the detection library was asked. For Windows programs run
// under Wine; the platform's own netdtect.dll has no control exports, and the writer then names what is
// missing and does nothing.
#pragma once

#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "sim/standin/standin_exports.h"
#include "machine/hardware_writer.h"

// Forwards each hardware set-up, fault and query call to a C function looked up by name in the
// netdtect.dll already loaded in the process. The constructor resolves all the entry points once
// and collects what went wrong in one text; after that, each forwarding method checks its own
// pointer before it calls through it. A call that cannot be made is written to stderr and counted,
// and the caller gets a neutral result: the problem text, -1 or an empty log. The hardware state
// and the call log live in the DLL, not here, so the object holds only pointers, the problem text
// and the failure count.
class StandInHardwareWriter : public HardwareWriter {
public:
    // Looks for the library OrvNcDet.dll's imports loaded, so create the writer after loading the DLL.
    StandInHardwareWriter() {
        // Finds a module that is already mapped; it neither loads it nor adds a reference. The
        // pointers taken below therefore hold only while something else keeps the DLL loaded.
        library = GetModuleHandleA("netdtect.dll");
        if (library == nullptr) {
            problem = "netdtect.dll is not loaded";
            // The member initializers have already run, so every entry point is still null here
            // and Usable turns each later call away.
            return;
        }
        std::string missing;
        Find("StandInReset", &reset, missing);
        Find("StandInPlaceBoard", &placeBoard, missing);
        Find("StandInClaimPorts", &claimPorts, missing);
        Find("StandInPlacePciDevice", &placePciDevice, missing);
        Find("StandInFailNthCall", &failNthCall, missing);
        Find("StandInFailFromNthCall", &failFromNthCall, missing);
        Find("StandInFailCallBurst", &failCallBurst, missing);
        Find("StandInFailEveryCall", &failEveryCall, missing);
        Find("StandInFailPort", &failPort, missing);
        Find("StandInCallCount", &callCount, missing);
        Find("StandInFaultsFired", &faultsFired, missing);
        Find("StandInPortCallCount", &portCallCount, missing);
        Find("StandInLogSize", &logSize, missing);
        Find("StandInLogEntry", &logEntry, missing);
        Find("StandInSetLogging", &setLogging, missing);
        // Each missing name brings its own leading space, so two gaps read "it lacks StandInReset
        // StandInFailPort". The exports that were found stay callable, since each method tests
        // only its own pointer.
        if (!missing.empty()) problem = "the loaded netdtect.dll is not the stand-in: it lacks" + missing;
    }

    // "" when the stand-in and all its controls were found, else what is wrong.
    const std::string& Problem() const { return problem; }
    bool Ready() const { return problem.empty(); }

    void Reset() override {
        if (Usable(reset, "StandInReset")) reset();
    }

    std::string PlaceBoard(const sim::BOARD& board) override {
        // A null pointer implies that the constructor set the problem text, so this return is
        // never "", which would read as success.
        if (!Usable(placeBoard, "StandInPlaceBoard")) return problem;
        return Answer(placeBoard(&board));
    }

    std::string ClaimPorts(const sim::BUS_SET& buses, uint32_t start, uint32_t length) override {
        if (!Usable(claimPorts, "StandInClaimPorts")) return problem;
        return Answer(claimPorts(&buses, start, length));
    }

    std::string PlacePciDevice(uint32_t busNumber, uint32_t slot, uint16_t vendorId, uint16_t deviceId) override {
        if (!Usable(placePciDevice, "StandInPlacePciDevice")) return problem;
        return Answer(placePciDevice(busNumber, slot, vendorId, deviceId));
    }

    // OrvNcDet.dll's own imports keep netdtect.dll loaded, with its PCI entry point, as long as it is.
    bool CanRemoveDetectionLibrary() const override { return false; }

    void SetDetectionLibrary(bool loaded, bool withPciEntryPoint) override {
        // Only (true, true) matches what is there and passes silently; any other pair counts as
        // one failure and changes nothing.
        if (!loaded || !withPciEntryPoint)
            Complain("under Wine netdtect.dll stays loaded with its PCI entry point; it cannot be taken away");
    }

    void FailNthCall(CallKind call, int n) override {
        if (Usable(failNthCall, "StandInFailNthCall")) failNthCall(call, n);
    }

    void FailFromNthCall(CallKind call, int n) override {
        if (Usable(failFromNthCall, "StandInFailFromNthCall")) failFromNthCall(call, n);
    }

    void FailCallBurst(CallKind call, int n, int length) override {
        if (Usable(failCallBurst, "StandInFailCallBurst")) failCallBurst(call, n, length);
    }
    void FailEveryCall(CallKind call) override {
        if (Usable(failEveryCall, "StandInFailEveryCall")) failEveryCall(call);
    }

    void FailPort(uint32_t port) override {
        if (Usable(failPort, "StandInFailPort")) failPort(port);
    }

    int FaultsFired(CallKind call) override {
        // -1 cannot be mistaken for a real count of 0, which means that no fault has fired.
        return Usable(faultsFired, "StandInFaultsFired") ? faultsFired(call) : -1;
    }

    int CallCount(CallKind call) override { return Usable(callCount, "StandInCallCount") ? callCount(call) : -1; }

    int PortCallCount(CallKind call, uint32_t port) override {
        return Usable(portCallCount, "StandInPortCallCount") ? portCallCount(call, port) : -1;
    }

    std::vector<PlatformCall> Log() override {
        std::vector<PlatformCall> log;
        // The test stops at the first missing export, so a log that cannot be read adds one
        // failure, not two.
        if (!Usable(logSize, "StandInLogSize") || !Usable(logEntry, "StandInLogEntry")) return log;
        // Read once, so the loop's bound stays fixed while the entries are copied out.
        const uint32_t size = logSize();
        log.reserve(size);
        for (uint32_t i = 0; i < size; ++i) {
            // Zeroed for each entry, so a field the export leaves unset reads as 0 and not as the
            // previous entry's value.
            STANDIN_LOG_ENTRY e{};
            logEntry(i, &e);
            log.push_back(HardwareCall(static_cast<CallKind>(e.kind), e.interfaceType, e.bus, e.port, e.value, e.length, e.result));
        }
        return log;
    }

    void SetLogging(bool on) override {
        // The export takes the switch as a number, 1 or 0.
        if (Usable(setLogging, "StandInSetLogging")) setLogging(on ? 1 : 0);
    }

    // Calls that could not be made: a missing control export, or a set-up the stand-in cannot give.
    int failures = 0;

private:
    // Entry is deduced from the member passed in, so the untyped address takes that export's
    // declared signature. A name not found leaves the pointer null and is added to the list.
    template <typename Entry>
    void Find(const char* name, Entry* entry, std::string& missing) {
        FARPROC address = GetProcAddress(library, name);
        *entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(address));
        if (address == nullptr) missing += std::string(" ") + name;
    }

    template <typename Entry>
    bool Usable(Entry entry, const char* name) {
        // Must come before every call through an entry point. A refusal reads, for example,
        // "cannot call StandInReset: netdtect.dll is not loaded".
        if (entry != nullptr) return true;
        Complain(std::string("cannot call ") + name + ": " + problem);
        return false;
    }

    static std::string Answer(const char* message) { return message == nullptr ? std::string() : std::string(message); }

    // stderr, so that a report on stdout stays clean.
    void Complain(const std::string& what) {
        ++failures;
        fprintf(stderr, "FIXTURE: %s\n", what.c_str());
    }

    HMODULE library = nullptr;
    std::string problem;
    decltype(&StandInReset) reset = nullptr;
    decltype(&StandInPlaceBoard) placeBoard = nullptr;
    decltype(&StandInClaimPorts) claimPorts = nullptr;
    decltype(&StandInPlacePciDevice) placePciDevice = nullptr;
    decltype(&StandInFailNthCall) failNthCall = nullptr;
    decltype(&StandInFailFromNthCall) failFromNthCall = nullptr;
    decltype(&StandInFailCallBurst) failCallBurst = nullptr;
    decltype(&StandInFailEveryCall) failEveryCall = nullptr;
    decltype(&StandInFailPort) failPort = nullptr;
    decltype(&StandInCallCount) callCount = nullptr;
    decltype(&StandInFaultsFired) faultsFired = nullptr;
    decltype(&StandInPortCallCount) portCallCount = nullptr;
    decltype(&StandInLogSize) logSize = nullptr;
    decltype(&StandInLogEntry) logEntry = nullptr;
    decltype(&StandInSetLogging) setLogging = nullptr;
};
