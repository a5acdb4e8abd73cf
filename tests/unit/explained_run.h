// The tool's whole detection of the simulated machine as it stands, run as `ncdetect --explain` runs it: the
// platform's calls logged while the detection runs, then explained, and the explanation held to the
// detection.
#pragma once

#include <string>
#include <vector>

#include "ncdetect/detection.h"
#include "explain/agreement.h"
#include "explain/explain.h"
#include "ncdetect/host_platform.h"
#include "detect/linked_exports.h"

struct ExplainedRun {
    Detection detection;
    Explanation explanation;
    std::string disagreement;  // ExplanationDisagreement of the two: "" when they agree
};

// The machine as the setup sees it once the profile is written: its processors, and the buses searched.
inline MachineView ViewOfMachine(const MachineProfile& profile) {
    SimRegistryReader reader;
    const MachineRegistry registry = ReadMachineRegistry(reader);
    MachineView machine;
    machine.label = profile.description;
    machine.description = profile.description;
    machine.processors = registry.processors;
    machine.buses = BusesOfMachine(&profile, registry);
    return machine;
}

// Faults armed before it count from the detection's first call. The hardware's log stays on after it, as
// ncdetect leaves it.
inline ExplainedRun DetectAndExplain(const MachineView& machine) {
    sim::SetCallLogging(true);
    sim::SetAccessLogging(true);
    SimCallRecorder recorder;
    ExplainedRun run;
    run.detection = RunDetection(LinkedExports(), machine, &recorder);
    run.explanation = Explain(run.detection, recorder.Calls());
    sim::SetCallLogging(false);
    run.disagreement = ExplanationDisagreement(run.detection, run.explanation);
    return run;
}

// The profile written into a fresh simulated machine, as ncdetect --machine writes it, then detected there.
inline ExplainedRun DetectAndExplain(const MachineProfile& profile) {
    HostPlatform platform;
    if (const std::string wrong = platform.WriteMachine(&profile); !wrong.empty()) {
        ExplainedRun refused;
        refused.disagreement = "the profile is refused: " + wrong;
        return refused;
    }
    return DetectAndExplain(ViewOfMachine(profile));
}

struct CheckedRun {
    Verification verification;
    VerificationStory story;
    std::string disagreement;  // VerificationDisagreement of the two: "" when they agree
};

// A typed-in configuration checked on the profile's machine as ncdetect --verify checks it, then explained and
// the story held to the check.
inline CheckedRun CheckAndExplain(const MachineProfile& profile, const VerifyRequest& request) {
    CheckedRun run;
    HostPlatform platform;
    if (const std::string wrong = platform.WriteMachine(&profile); !wrong.empty()) {
        run.disagreement = "the profile is refused: " + wrong;
        return run;
    }
    sim::SetCallLogging(true);
    sim::SetAccessLogging(true);
    SimCallRecorder recorder;
    if (const std::string wrong = RunVerification(LinkedExports(), ViewOfMachine(profile), request, &recorder, &run.verification);
        !wrong.empty()) {
        run.disagreement = "the request is refused: " + wrong;
        return run;
    }
    run.story = ExplainVerification(run.verification, recorder.Calls());
    sim::SetCallLogging(false);
    run.disagreement = VerificationDisagreement(run.verification, run.story);
    return run;
}
