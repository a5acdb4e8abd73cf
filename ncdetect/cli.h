// ncdetect's command line, the same for the host program (the library linked in, the simulated machine) and
// ncdetect.exe (OrvNcDet.dll loaded, on Windows NT or under Wine). Each program supplies its platform.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "detect/export_table.h"
#include "machine/hardware_recording.h"
#include "machine/profile.h"
#include "ncdetect/detection.h"
#include "calls/platform_calls.h"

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
    // Writes the profile's registry and hardware in place of the machine's (nothing without a profile):
    // "" or what went wrong. The hardware back-end is chosen here: a recording's answers (Replayed) until
    // Finish, for a recording; else the machine's own hardware, or the simulated boards the profile describes.
    virtual std::string WriteMachine(const MachineProfile* profile) = 0;
    // The replay that answers the library's hardware calls and its look-ups of netdtect.dll and the PCI entry
    // point, when the machine written is a recording; null otherwise.
    const RecordedAnswers* Replayed() const { return replay.get(); }
    virtual RegistryReader& Registry() = 0;
    // Starts catching the library's platform calls; null, and why, when they cannot be seen.
    virtual CallRecorder* StartRecording(std::string* why) = 0;
    // For a recording's header: where the run takes place (on), the library loaded (library, and its
    // library_sha256 where it can be worked out), and the time now (made).
    virtual RecordingHeader Recorder() = 0;
    // Gives the machine back what the profile replaced.
    virtual void Finish() = 0;

protected:
    // The back-end of a recording, made afresh by each WriteMachine of one.
    RecordedAnswers* ReplayOf(const MachineProfile* profile) {
        replay = profile != nullptr && profile->IsRecording() ? std::make_unique<RecordedAnswers>(profile->hardware.recorded) : nullptr;
        return replay.get();
    }
    void EndReplay() { replay.reset(); }

private:
    std::unique_ptr<RecordedAnswers> replay;
};

namespace CLI {
class App;
}

// The arguments (the program's name not among them) parsed with `app`: parsed, a call for help, or wrong and
// why.
enum class ParsedArguments { PARSED, HELP, WRONG };
ParsedArguments ParseArguments(CLI::App& app, const std::vector<std::string>& args, std::string* wrong);

// Runs ncdetect with its arguments (the program's name not among them); answers the exit status.
int RunNcdetect(const std::vector<std::string>& args, ToolPlatform& platform, std::ostream& out, std::ostream& err);
