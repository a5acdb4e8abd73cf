// The registry of a machine as a test or a machine profile writes it, under HKEY_LOCAL_MACHINE. The host
// writes into the simulated registry, Windows programs into the real one (under Wine, a private prefix's).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class RegistryWriter {
public:
    virtual ~RegistryWriter() = default;
    // Keys along the path that are missing are created.
    virtual void CreateKey(const std::string& key) = 0;
    virtual void SetValue(const std::string& key, const std::string& name, uint32_t type, const Bytes& data) = 0;
    virtual void DeleteValue(const std::string& key, const std::string& name) = 0;
    // The key with everything below it; a missing key is no error.
    virtual void DeleteTree(const std::string& key) = 0;
    // Leaves exactly `count` subkeys under the CentralProcessor key.
    virtual void SetProcessorCount(int count) = 0;
};
