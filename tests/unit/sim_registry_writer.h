// Writes test fixtures into the simulated registry.
#pragma once

#include "sim/sim.h"
#include "tests/conformance/registry_fixtures.h"

class SimRegistryWriter : public RegistryWriter {
public:
    void SetValue(const std::string& key, const std::string& name, uint32_t type, const Bytes& data) override {
        sim::SetValue(key, name, type, data);
    }
    void DeleteTree(const std::string& key) override { sim::DeleteKey(key); }
    void SetProcessorCount(int count) override {
        const std::string processors = SYSTEM_KEY + "\\CentralProcessor";
        sim::DeleteKey(processors);
        sim::CreateKey(processors);
        for (int i = 0; i < count; ++i) sim::CreateKey(processors + "\\" + std::to_string(i));
    }
};
