// Writes a machine's registry into the real one. Only ever run under Wine, in a prefix made for it: the
// programs that use it refuse to write a real Windows machine's registry, and ncdetect.exe a prefix that is
// not marked as made for it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include <stdio.h>

#include "machine/registry_writer.h"

// Deletes a key with everything below it. NT's RegDeleteKeyA deletes only a key without subkeys, and the
// call that deletes a tree came with later Windows, so the walk is done here: each subkey's tree first, then
// the key. A missing key answers ERROR_FILE_NOT_FOUND.
inline LONG DeleteRegistryTree(HKEY root, const std::string& key) {
    HKEY opened;
    LONG r = RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened);
    if (r != ERROR_SUCCESS) return r;
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        char name[256];  // a key name's longest, with its terminator
        DWORD size = sizeof name;
        r = RegEnumKeyExA(opened, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (r != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    RegCloseKey(opened);
    if (r != ERROR_NO_MORE_ITEMS) return r;
    for (const std::string& subkey : subkeys) {
        r = DeleteRegistryTree(root, key + "\\" + subkey);
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return r;
    }
    return RegDeleteKeyA(root, key.c_str());
}

class Win32RegistryWriter : public RegistryWriter {
public:
    // With `givesBackProcessors`, the writer gives the machine back the processor keys it had when it is
    // done; a program that saves what it changes and gives it back itself passes false.
    explicit Win32RegistryWriter(bool givesBackProcessors = true)
        : originalProcessors(givesBackProcessors ? CountProcessors() : -1) {}
    ~Win32RegistryWriter() override {
        if (originalProcessors >= 0) SetProcessorCount(originalProcessors);
    }

    void SetValue(const std::string& key, const std::string& name, uint32_t type, const Bytes& data) override {
        HKEY opened = Create(key);
        if (opened == nullptr) return;
        const LONG r = RegSetValueExA(opened, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
        if (r != ERROR_SUCCESS) Complain("RegSetValueExA", key + "\\" + name, r);
        RegCloseKey(opened);
    }

    void CreateKey(const std::string& key) override {
        HKEY opened = Create(key);
        if (opened != nullptr) RegCloseKey(opened);
    }

    void DeleteValue(const std::string& key, const std::string& name) override {
        HKEY opened;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return;
        RegDeleteValueA(opened, name.c_str());
        RegCloseKey(opened);
    }

    void DeleteTree(const std::string& key) override {
        const LONG r = DeleteRegistryTree(HKEY_LOCAL_MACHINE, key);
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) Complain("RegDeleteKeyA", key, r);
    }

    void SetProcessorCount(int count) override {
        const int present = CountProcessors();
        for (int i = present - 1; i >= count; --i) DeleteTree(ProcessorKey(i));
        for (int i = present; i < count; ++i) RegCloseKey(Create(ProcessorKey(i)));
    }

    int failures = 0;

    static std::string ProcessorsKey() { return "Hardware\\Description\\System\\CentralProcessor"; }
    static std::string ProcessorKey(int i) { return ProcessorsKey() + "\\" + std::to_string(i); }

private:

    static int CountProcessors() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ProcessorsKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
        DWORD subkeys = 0;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
        RegCloseKey(key);
        return static_cast<int>(subkeys);
    }

    // Hardware\... is volatile: keys below it must be volatile too.
    HKEY Create(const std::string& key) {
        HKEY opened = nullptr;
        LONG r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                 nullptr, &opened, nullptr);
        if (r == ERROR_CHILD_MUST_BE_VOLATILE)
            r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                &opened, nullptr);
        if (r != ERROR_SUCCESS) {
            Complain("RegCreateKeyExA", key, r);
            return nullptr;
        }
        return opened;
    }

    void Complain(const char* call, const std::string& what, LONG result) {
        ++failures;
        printf("FIXTURE: %s %s failed with %ld\n", call, what.c_str(), result);
    }

    int originalProcessors;
};

// True when the program runs under Wine: its ntdll exports wine_get_version.
inline bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
