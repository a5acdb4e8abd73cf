// What ncdetect stands on: the library (linked in on the host, loaded from a file by ncdetect.exe), the
// machine it writes a profile into and reads back, the catching of the library's platform calls, and the
// replay of a recording in place of the machine's hardware. The host program and ncdetect.exe each supply one.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "detect/export_table.h"
#include "machine/hardware_recording.h"
#include "machine/profile.h"
#include "calls/platform_calls.h"

// A machine's registry as ncdetect reads it back: after a profile was written into it, or a real machine's.
class RegistryReader {
public:
    virtual ~RegistryReader() = default;
    virtual std::vector<std::string> Subkeys(const std::string& key) = 0;  // none for a missing key
    virtual bool Value(const std::string& key, const std::string& name, std::vector<uint8_t>* data) = 0;
};

struct LibraryVersion {
    std::string file;     // "2.04.02"
    std::string product;  // the driver it goes with, "2.04.30"
};

class ToolPlatform {
public:
    virtual ~ToolPlatform() = default;
    // What stands for the machine when no profile is given.
    virtual std::string ThisMachine() const = 0;
    // Whether the library is a file to load (--dll).
    virtual bool LoadsLibrary() const = 0;
    // "" when the library and its eleven exports are there, else why not.
    virtual std::string Load(const std::string& dllPath) = 0;
    virtual const NCDETECT_EXPORTS& Exports() const = 0;
    virtual LibraryVersion Version() = 0;
    // "" when a profile can be written into this machine, else why not.
    virtual std::string CanWriteMachine() = 0;
    // Writes the profile's registry and hardware in place of the machine's (nothing without a profile): a
    // problem, or none. The hardware back-end is chosen here: a recording's answers (Replayed) until Finish, for
    // a recording; else the machine's own hardware, or the simulated boards the profile describes.
    virtual RegFileProblem WriteMachine(const MachineProfile* profile) = 0;
    // The replay that answers the library's hardware calls and its look-ups of netdtect.dll and the PCI entry
    // point, when the machine written is a recording; null otherwise.
    const RecordedAnswers* Replayed() const { return replay.get(); }
    virtual RegistryReader& Registry() = 0;
    // Starts catching the library's platform calls; null, and why, when they cannot be seen.
    virtual CallRecorder* StartCatchingCalls(std::string* why) = 0;
    // For a recording's header: where the run takes place (on), the library loaded (library, and its
    // library_sha256 where it can be worked out), and the time now (made).
    virtual RecordingHeader HeaderOfARecordingHere() = 0;
    // Gives the machine back what the profile replaced.
    virtual void Finish() = 0;

protected:
    // The back-end of a recording, made afresh by each WriteMachine of one.
    RecordedAnswers* ReplayOf(const MachineProfile* profile) {
        replay = profile != nullptr && profile->IsRecording()
                     ? std::make_unique<RecordedAnswers>(profile->hardware.recorded, profile->hardware.library.loaded,
                                                         profile->hardware.library.pciEntryPoint)
                     : nullptr;
        return replay.get();
    }
    void EndReplay() { replay.reset(); }

private:
    std::unique_ptr<RecordedAnswers> replay;
};

