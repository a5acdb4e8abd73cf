// The tool's whole detection, run as `ncdetect --explain` runs it (through the one run, ncdetect/run.h): the
// platform's calls caught while the detection runs, then explained, and the explanation held to the detection.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "explain/agreement.h"
#include "explain/explain.h"
#include "ncdetect/host_platform.h"
#include "ncdetect/run.h"

struct ExplainedRun {
    Detection detection;
    Explanation explanation;
    std::string disagreement;  // ExplanationDisagreement of the two: "" when they agree
};

namespace explained_run {

// The order run on the host's platform with the calls caught and explained; `take` is given the run while it
// still holds its machine (the platform outlives it).
template <typename Take>
auto Run(RunOrder order, const std::function<void()>& beforeSetup, Take take) {
    HostPlatform platform;
    platform.Load("");
    order.watch = order.explain = true;
    order.beforeSetup = beforeSetup;
    SetupRun run = RunSetup(platform, order);
    return take(run);
}

inline ExplainedRun Explained(const RunOrder& order, const std::function<void()>& beforeSetup) {
    return Run(order, beforeSetup, [](SetupRun& run) {
        ExplainedRun explained;
        if (run.refused) {
            explained.disagreement = "the profile is refused: " + run.refused->message;
            return explained;
        }
        explained.detection = std::move(*run.detection);
        explained.explanation = std::move(run.explanation);
        explained.disagreement = ExplanationDisagreement(explained.detection, explained.explanation);
        return explained;
    });
}

}  // namespace explained_run

// The profile written into a fresh simulated machine, as ncdetect --machine writes it, then detected there.
// Faults armed in `beforeSetup` count from the detection's first call. The hardware's log stays on after it,
// as ncdetect leaves it.
inline ExplainedRun DetectAndExplain(const MachineProfile& profile, const std::function<void()>& beforeSetup = {}) {
    RunOrder order;
    order.profile = &profile;
    order.label = profile.description;
    return explained_run::Explained(order, beforeSetup);
}

// The simulated machine as the test wrote it, searched on `buses` (with none given, on ISA bus 0 and the
// buses its registry records, as the tool searches a machine without a profile).
inline ExplainedRun DetectAndExplainAsItStands(const std::vector<BUS_ID>& buses = {}, const std::function<void()>& beforeSetup = {}) {
    MachineProfile searched;
    searched.buses = buses;
    RunOrder order;
    order.profile = &searched;
    order.machineAsItStands = true;
    return explained_run::Explained(order, beforeSetup);
}

struct CheckedRun {
    Verification verification;
    VerificationStory story;
    std::string disagreement;  // VerificationDisagreement of the two: "" when they agree
};

namespace explained_run {

inline CheckedRun Checked(RunOrder order, const VerifyRequest& request, const std::function<void()>& beforeSetup) {
    order.verify = &request;
    return Run(order, beforeSetup, [](SetupRun& run) {
        CheckedRun checked;
        if (run.refused) {
            checked.disagreement = "the request is refused: " + run.refused->message;
            return checked;
        }
        checked.verification = std::move(*run.verification);
        checked.story = std::move(run.story);
        checked.disagreement = VerificationDisagreement(checked.verification, checked.story);
        return checked;
    });
}

}  // namespace explained_run

// A typed-in configuration checked on the profile's machine as ncdetect --verify checks it (through the one
// run), then explained and the story held to the check. Faults armed in `beforeSetup` count from the check's
// first call.
inline CheckedRun CheckAndExplain(const MachineProfile& profile, const VerifyRequest& request,
                                  const std::function<void()>& beforeSetup = {}) {
    RunOrder order;
    order.profile = &profile;
    order.label = profile.description;
    return explained_run::Checked(order, request, beforeSetup);
}

// The same on the simulated machine as the test wrote it.
inline CheckedRun CheckAndExplainAsItStands(const VerifyRequest& request, const std::function<void()>& beforeSetup = {}) {
    MachineProfile asItStands;
    RunOrder order;
    order.profile = &asItStands;
    order.machineAsItStands = true;
    return explained_run::Checked(order, request, beforeSetup);
}
