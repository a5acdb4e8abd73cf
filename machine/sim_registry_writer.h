// Writes a machine's registry into the simulated one.
#pragma once

#include <string>

#include "sim/sim.h"
#include "machine/registry_writer.h"

// Passes each registry change straight on to the simulator's functions and keeps no state of its
// own.
class SimRegistryWriter : public RegistryWriter {
public:
    void CreateKey(const std::string& key) override { sim::CreateKey(key); }
    void SetValue(const std::string& key, const std::string& name, uint32_t type, const Bytes& data) override {
        sim::SetValue(key, name, type, data);
    }
    void DeleteValue(const std::string& key, const std::string& name) override { sim::DeleteValue(key, name); }
    void DeleteTree(const std::string& key) override { sim::DeleteKey(key); }
    void SetProcessorCount(int count) override {
        const std::string processors = "Hardware\\Description\\System\\CentralProcessor";
        // Clearing the whole key first drops processors left from a larger count: going from 4 to
        // 2 leaves only subkeys 0 and 1, and a count of 0 leaves the parent empty.
        sim::DeleteKey(processors);
        sim::CreateKey(processors);
        for (int i = 0; i < count; ++i) sim::CreateKey(processors + "\\" + std::to_string(i));
    }
};
