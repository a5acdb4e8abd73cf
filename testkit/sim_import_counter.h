// What the linked library holds through the simulated platform: the blocks the simulated runtime gave it
// and the keys the simulated registry opened for it, as the simulator keeps them.
#pragma once

#include "sim/sim.h"
#include "testkit/careful_caller.h"

class SimImportCounter : public ImportCounter {
public:
    HeldThroughImports Held() override {
        HeldThroughImports held;
        for (const auto& [block, size] : sim::LiveBlockSizes())
            held.blocks.push_back({reinterpret_cast<uintptr_t>(block), "a block of " + std::to_string(size) + " bytes"});
        for (const auto& [key, path] : sim::OpenKeyPaths())
            held.keys.push_back({static_cast<uintptr_t>(key), path.empty() ? "HKLM" : "HKLM\\" + path});
        return held;
    }
};
