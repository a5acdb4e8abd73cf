// Two "library files" for --compare on the host, both played by the linked library: OrvNcDet.dll as it is, and
// variant.dll, a build that keeps an adapter to itself (its search of the ATE answers "no more" where the library
// found one).
#pragma once

#include <functional>
#include <string>

#include "detect/orvncdet.h"
#include "testkit/ncdetect_run.h"

inline uint32_t NCDETECT_API KeepsTheAte(int32_t type, uint32_t interfaceType, uint32_t busNumber, uint32_t first, uint32_t* token,
                                  uint32_t* confidence) {
    const uint32_t result = NcDetectFirstNext(type, interfaceType, busNumber, first, token, confidence);
    return type == 1200 && result == 0 && *confidence > 0 ? ERROR_NO_MORE_ITEMS_RESULT : result;
}

// What the comparison's platforms did: machines written and given back.
struct Leases {
    int written = 0, givenBack = 0;
    std::function<void()> onWrite;
};

// A platform that loads "library files": variant.dll is the build that keeps the ATE to itself.
class TwoBuilds : public FixturePlatform {
public:
    explicit TwoBuilds(Leases& l) : leases(l) {}
    bool LoadsLibrary() const override { return true; }
    std::string Load(const std::string& dll) override {
        if (dll.find("variant") != std::string::npos) doctor = [](NCDETECT_EXPORTS& x) { x.FirstNext = KeepsTheAte; };
        return FixturePlatform::Load(dll);
    }
    RegFileProblem WriteMachine(const MachineProfile* profile) override {
        ++leases.written;
        if (leases.onWrite) leases.onWrite();
        return FixturePlatform::WriteMachine(profile);
    }
    void Finish() override {
        ++leases.givenBack;
        FixturePlatform::Finish();
    }

private:
    Leases& leases;
};

