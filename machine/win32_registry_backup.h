// What a run that writes a machine into the registry changes, saved before it changes anything and put back
// exactly afterwards: every key tree it deletes or rewrites (each key with its class, whether it is volatile,
// and its values), every value it sets or deletes in a key it keeps, and every key it creates where there
// was none. The save is also written to a restore record on disk before the first change, so that when the
// run is killed the next run puts the registry back from the record first.
//
// The calls are the wide ones, so that names and string data beyond ASCII come back as they were, not
// through the ANSI code page.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "machine/win32_registry_writer.h"

class RegistryBackup {
public:
    // Saves the tree at `key` (below HKEY_LOCAL_MACHINE): a run may delete or rewrite all of it. A missing
    // key is saved as missing, and put back by deleting what the run created there.
    void SaveTree(const std::string& key) { SaveTree(Wide(key)); }

    // Saves what a run that writes `key`'s value `name` (or creates `key`) changes: the value, or, when a key
    // on the path is missing, the first missing key, which the run creates.
    void SaveValue(const std::string& key, const std::string& name) {
        const std::wstring wideKey = Wide(key);
        const std::wstring missing = FirstMissingKey(wideKey);
        if (!missing.empty()) return SaveTree(missing);
        Single single{wideKey, Wide(name), false, 0, {}};
        HKEY opened;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wideKey.c_str(), 0, KEY_QUERY_VALUE, &opened) == ERROR_SUCCESS) {
            single.present = QueryValue(opened, single.name, &single.type, &single.data);
            RegCloseKey(opened);
        }
        singles.push_back(single);
    }

    // Saves what creating `key` changes: the first missing key on its path, if any.
    void SaveKey(const std::string& key) {
        const std::wstring missing = FirstMissingKey(Wide(key));
        if (!missing.empty()) SaveTree(missing);
    }

    // Writes the restore record to `path` (whole, or not at all): "" or why it could not.
    std::string WriteRecord(const std::string& path) const {
        std::string text = RECORD_HEADER;
        text += "\n";
        for (const Tree& tree : trees) {
            text += "T " + Hex(tree.root) + (tree.present ? " 1\n" : " 0\n");
            for (const Key& key : tree.keys) {
                text += "K " + Hex(key.path) + (key.isVolatile ? " 1 " : " 0 ") + Hex(key.className) + "\n";
                for (const Value& value : key.values)
                    text += "V " + Hex(value.name) + " " + std::to_string(value.type) + " " + Hex(value.data) + "\n";
            }
        }
        for (const Single& single : singles)
            text += "S " + Hex(single.key) + " " + Hex(single.name) + (single.present ? " 1 " : " 0 ") +
                    std::to_string(single.type) + " " + Hex(single.data) + "\n";
        text += "E\n";
        const std::string fresh = path + ".new";
        FILE* file = fopen(fresh.c_str(), "wb");
        if (file == nullptr) return "cannot create " + fresh;
        const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
        if (fclose(file) != 0 || !written) {
            DeleteFileA(fresh.c_str());
            return "cannot write " + fresh;
        }
        if (!MoveFileExA(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            DeleteFileA(fresh.c_str());
            return "cannot rename " + fresh + " to " + path + " (error " + std::to_string(GetLastError()) + ")";
        }
        return "";
    }

    // Reads a restore record: "" or what is wrong with it.
    std::string ReadRecord(const std::string& path) {
        FILE* file = fopen(path.c_str(), "rb");
        if (file == nullptr) return "cannot open it";
        std::string text;
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
        fclose(file);
        trees.clear();
        singles.clear();
        size_t at = 0;
        int line = 0;
        bool ended = false;
        const auto bad = [&](const std::string& what) { return "line " + std::to_string(line) + ": " + what; };
        while (at < text.size() && !ended) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos) return bad("the record is cut short");
            const std::string row = text.substr(at, end - at);
            at = end + 1;
            ++line;
            std::vector<std::string> fields;
            for (size_t from = 0; from <= row.size();) {
                const size_t space = row.find(' ', from);
                fields.push_back(row.substr(from, space == std::string::npos ? std::string::npos : space - from));
                if (space == std::string::npos) break;
                from = space + 1;
            }
            if (line == 1) {
                if (row != RECORD_HEADER) return bad("not a restore record of ncdetect");
                continue;
            }
            const std::string& kind = fields[0];
            Bytes data;
            std::wstring a, b;
            if (kind == "T" && fields.size() == 3 && Unhex(fields[1], &a)) {
                trees.push_back(Tree{a, fields[2] == "1", {}});
            } else if (kind == "K" && fields.size() == 4 && !trees.empty() && Unhex(fields[1], &a) && Unhex(fields[3], &b)) {
                trees.back().keys.push_back(Key{a, fields[2] == "1", b, {}});
            } else if (kind == "V" && fields.size() == 4 && !trees.empty() && !trees.back().keys.empty() &&
                       Unhex(fields[1], &a) && UnhexBytes(fields[3], &data)) {
                trees.back().keys.back().values.push_back(Value{a, static_cast<DWORD>(strtoul(fields[2].c_str(), nullptr, 10)), data});
            } else if (kind == "S" && fields.size() == 6 && Unhex(fields[1], &a) && Unhex(fields[2], &b) &&
                       UnhexBytes(fields[5], &data)) {
                singles.push_back(Single{a, b, fields[3] == "1", static_cast<DWORD>(strtoul(fields[4].c_str(), nullptr, 10)), data});
            } else if (kind == "E" && fields.size() == 1) {
                ended = true;
            } else {
                return bad("cannot read '" + row.substr(0, 40) + "'");
            }
        }
        return ended ? "" : bad("the record is cut short");
    }

    // Puts back everything saved; answers how many keys or values could not be.
    int Restore() const {
        int failures = 0;
        for (const Tree& tree : trees) {
            const LONG r = DeleteTree(tree.root);
            if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) ++failures;
            if (!tree.present) continue;
            for (const Key& key : tree.keys) {
                HKEY created;
                if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.path.c_str(), 0, const_cast<wchar_t*>(key.className.c_str()),
                                    key.isVolatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                    &created, nullptr) != ERROR_SUCCESS) {
                    ++failures;
                    continue;
                }
                for (const Value& value : key.values)
                    if (RegSetValueExW(created, value.name.c_str(), 0, value.type, value.data.data(),
                                       static_cast<DWORD>(value.data.size())) != ERROR_SUCCESS)
                        ++failures;
                RegCloseKey(created);
            }
        }
        for (const Single& single : singles) {
            HKEY opened;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, single.key.c_str(), 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) {
                ++failures;
                continue;
            }
            const LONG r = single.present ? RegSetValueExW(opened, single.name.c_str(), 0, single.type, single.data.data(),
                                                           static_cast<DWORD>(single.data.size()))
                                          : RegDeleteValueW(opened, single.name.c_str());
            if (r != ERROR_SUCCESS && !(r == ERROR_FILE_NOT_FOUND && !single.present)) ++failures;
            RegCloseKey(opened);
        }
        return failures;
    }

    bool Empty() const { return trees.empty() && singles.empty(); }

private:
    static constexpr const char* RECORD_HEADER = "ncdetect registry restore record 1";

    struct Value {
        std::wstring name;
        DWORD type;
        Bytes data;
    };
    struct Key {
        std::wstring path;  // below HKEY_LOCAL_MACHINE
        bool isVolatile;
        std::wstring className;
        std::vector<Value> values;
    };
    struct Tree {
        std::wstring root;
        bool present;
        std::vector<Key> keys;  // each key before the keys below it
    };
    struct Single {
        std::wstring key;
        std::wstring name;
        bool present;
        DWORD type;
        Bytes data;
    };

    void SaveTree(const std::wstring& root) {
        Tree tree{root, false, {}};
        tree.present = SaveKeys(root, &tree.keys);
        trees.push_back(tree);
    }

    // Appends `path` and every key below it; false when `path` is missing.
    static bool SaveKeys(const std::wstring& path, std::vector<Key>* keys) {
        // The probe of volatility creates a subkey, which the handle must allow; without that right the key is
        // read alone and taken for a stable one.
        HKEY opened;
        bool probed = true;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_CREATE_SUB_KEY, &opened) != ERROR_SUCCESS) {
            probed = false;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
        }
        Key key{path, probed && IsVolatile(opened), L"", {}};
        wchar_t className[256] = L"";
        DWORD classLength = 256, longestName = 0, longestData = 0;
        RegQueryInfoKeyW(opened, className, &classLength, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                         &longestData, nullptr, nullptr);
        key.className.assign(className, classLength < 256 ? classLength : 0);
        for (DWORD i = 0;; ++i) {
            std::wstring name(longestName + 1, L'\0');
            DWORD nameLength = longestName + 1, type = 0, dataSize = longestData;
            Bytes data(longestData + 1);
            if (RegEnumValueW(opened, i, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS)
                break;
            name.resize(nameLength);
            data.resize(dataSize);
            key.values.push_back(Value{name, type, data});
        }
        std::vector<std::wstring> subkeys;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD nameLength = 256;
            if (RegEnumKeyExW(opened, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            subkeys.push_back(std::wstring(name, nameLength));
        }
        RegCloseKey(opened);
        keys->push_back(key);
        for (const std::wstring& subkey : subkeys) SaveKeys(path + L"\\" + subkey, keys);
        return true;
    }

    // A volatile key takes no key that outlives the session below it: a stable subkey is refused. The probe
    // is created and deleted again at once, or refused.
    static bool IsVolatile(HKEY key) {
        static const wchar_t PROBE[] = L"ncdetect: is this key volatile?";
        HKEY probe;
        DWORD disposition = 0;
        const LONG r = RegCreateKeyExW(key, PROBE, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &probe,
                                       &disposition);
        if (r == ERROR_CHILD_MUST_BE_VOLATILE) return true;
        if (r != ERROR_SUCCESS) return false;
        RegCloseKey(probe);
        if (disposition == REG_CREATED_NEW_KEY) RegDeleteKeyW(key, PROBE);
        return false;
    }

    // As DeleteRegistryTree, by the wide calls.
    static LONG DeleteTree(const std::wstring& path) {
        HKEY opened;
        LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened);
        if (r != ERROR_SUCCESS) return r;
        std::vector<std::wstring> subkeys;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD nameLength = 256;
            r = RegEnumKeyExW(opened, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
            if (r != ERROR_SUCCESS) break;
            subkeys.push_back(std::wstring(name, nameLength));
        }
        RegCloseKey(opened);
        if (r != ERROR_NO_MORE_ITEMS) return r;
        for (const std::wstring& subkey : subkeys) {
            r = DeleteTree(path + L"\\" + subkey);
            if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return r;
        }
        return RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    }

    static std::wstring FirstMissingKey(const std::wstring& key) {
        for (size_t end = 0; end != std::wstring::npos;) {
            end = key.find(L'\\', end + 1);
            const std::wstring path = key.substr(0, end);
            HKEY opened;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return path;
            RegCloseKey(opened);
        }
        return L"";
    }

    static bool QueryValue(HKEY key, const std::wstring& name, DWORD* type, Bytes* data) {
        DWORD size = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
        data->resize(size);
        if (RegQueryValueExW(key, name.c_str(), nullptr, type, data->data(), &size) != ERROR_SUCCESS) return false;
        data->resize(size);
        return true;
    }

    // Key paths as the ANSI calls of the writer see them.
    static std::wstring Wide(const std::string& text) {
        if (text.empty()) return L"";
        const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
        return wide;
    }
    // Every string of the record as "x" and the hexadecimal of its bytes (UTF-16LE for names), so that any
    // name or data survives a line-based file.
    static std::string Hex(const Bytes& bytes) {
        static const char DIGITS[] = "0123456789abcdef";
        std::string text = "x";
        for (const uint8_t b : bytes) {
            text += DIGITS[b >> 4];
            text += DIGITS[b & 15];
        }
        return text;
    }
    static std::string Hex(const std::wstring& text) {
        Bytes bytes;
        for (const wchar_t c : text) {
            bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<uint8_t>(static_cast<unsigned>(c) >> 8 & 0xFF));
        }
        return Hex(bytes);
    }
    static bool UnhexBytes(const std::string& text, Bytes* bytes) {
        if (text.empty() || text[0] != 'x' || text.size() % 2 != 1) return false;
        bytes->clear();
        for (size_t i = 1; i < text.size(); i += 2) {
            const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
            const int high = digit(text[i]), low = digit(text[i + 1]);
            if (high < 0 || low < 0) return false;
            bytes->push_back(static_cast<uint8_t>(high << 4 | low));
        }
        return true;
    }
    static bool Unhex(const std::string& text, std::wstring* wide) {
        Bytes bytes;
        if (!UnhexBytes(text, &bytes) || bytes.size() % 2 != 0) return false;
        wide->clear();
        for (size_t i = 0; i < bytes.size(); i += 2) wide->push_back(static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8));
        return true;
    }

    std::vector<Tree> trees;
    std::vector<Single> singles;
};
