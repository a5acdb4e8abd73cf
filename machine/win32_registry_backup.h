// What a run that writes a machine into the registry changes, saved before it changes anything and given back
// afterwards. The part of the registry the run may change is its area: key trees it deletes or rewrites (every
// key at or below a root, with its class, whether it is volatile, and its values), and single values it sets
// or deletes in keys it keeps. The backup holds two states of the area: as it was before the run, and as the
// run wrote it. Both go into a restore record on disk before the first change, so that when the run is
// killed the next run can tell, key for key and value for value, what still holds what the run wrote (that
// is given back) from what a person added or changed since (that is kept, and named).
//
// What the run writes is foreseen before it writes (its writes played on the saved state), and taken from
// the registry once it has written; where the two differ, the record is written again with the latter.
//
// Why one header of this length: the save, the record's format on disk, and the repair that compares the two
// states with the registry as it stands are one piece of logic over one data structure (the area's keys and
// values, before and as written); each half is only right with the other, and the Windows program is its one
// user.
//
// The calls are the wide ones, so that names and string data beyond ASCII come back as they were, not
// through the ANSI code page.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <wctype.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/win32_registry_writer.h"

class RegistryBackup {
public:
    // What the giving back did: how many keys or values could not be put back, and what it kept (a person's
    // key or value), each as "HKLM\...\NetworkCards\78: added after the stopped run".
    struct GivenBack {
        int failures = 0;
        std::vector<std::string> kept;
    };

    // Adds the tree at `key` (below HKEY_LOCAL_MACHINE) to the area: a run may delete or rewrite all of it.
    void SaveTree(const std::string& key) { AddRoot(Wide(key)); }

    // Adds what a run that writes `key`'s value `name` (or creates `key`) changes: the value, or, when a key
    // on the path is missing, the tree of the first missing key, which the run creates.
    void SaveValue(const std::string& key, const std::string& name) {
        const std::wstring wideKey = Wide(key);
        if (const std::wstring missing = FirstMissingKey(wideKey); !missing.empty()) return AddRoot(missing);
        singles.push_back(Single{wideKey, Wide(name)});
    }

    // Adds what creating `key` changes: the tree of the first missing key on its path, if any.
    void SaveKey(const std::string& key) {
        if (const std::wstring missing = FirstMissingKey(Wide(key)); !missing.empty()) AddRoot(missing);
    }

    // Takes what the area holds now, before the run writes it, and names the session the run writes in.
    void TakeBefore(const std::string& sessionName) {
        before = Take(true);
        written = before;
        session = sessionName;
    }

    // Plays `write`, the run's writes, on the saved state instead of the registry: what the run will write.
    void Foresee(const std::function<void(RegistryWriter&)>& write) {
        written = before;
        Foreseer foreseer(*this, written);
        write(foreseer);
    }

    // Takes what the area holds once the run has written it; answers whether that differs from the foreseen.
    bool TakeWritten() {
        State now = Take(false);
        const bool differs = !SameState(now, written);
        written = std::move(now);
        return differs;
    }

    const std::string& Session() const { return session; }

    // Writes the restore record to `path` (whole, or not at all): "" or why it could not.
    std::string WriteRecord(const std::string& path) const {
        std::string text = RECORD_HEADER;
        text += "\nsession " + Hex(Wide(session)) + "\n";
        for (const std::wstring& root : roots) text += "R " + Hex(root) + "\n";
        for (const Single& single : singles) text += "N " + Hex(single.key) + " " + Hex(single.name) + "\n";
        const auto state = [&](const char* mark, const State& s) {
            text += mark;
            text += "\n";
            for (const auto& [folded, key] : s.keys) {
                text += "K " + Hex(key.path) + (key.isVolatile ? " 1 " : " 0 ") + Hex(key.className) + "\n";
                for (const Value& value : key.values)
                    text += "V " + Hex(value.name) + " " + std::to_string(value.type) + " " + Hex(value.data) + "\n";
            }
            for (size_t i = 0; i < s.singles.size(); ++i)
                if (s.singles[i])
                    text += "S " + std::to_string(i) + " " + std::to_string(s.singles[i]->type) + " " + Hex(s.singles[i]->data) + "\n";
        };
        state("B", before);
        state("W", written);
        text += "E\n";
        const std::string fresh = path + ".new";
        FILE* file = fopen(fresh.c_str(), "wb");
        if (file == nullptr) return "cannot create " + fresh;
        const bool complete = fwrite(text.data(), 1, text.size(), file) == text.size();
        if (fclose(file) != 0 || !complete) {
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
        *this = RegistryBackup();
        size_t at = 0;
        int line = 0;
        State* state = nullptr;
        Key* key = nullptr;
        const auto bad = [&](const std::string& what) { return "line " + std::to_string(line) + ": " + what; };
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos) break;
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
                if (row == OLD_RECORD_HEADER)
                    return bad("a restore record of an earlier ncdetect, which this one does not read");
                if (row != RECORD_HEADER) return bad("not a restore record of ncdetect");
                continue;
            }
            const std::string& kind = fields[0];
            Bytes data;
            std::wstring a, b;
            const auto number = [](const std::string& digits, size_t* n) {
                char* stop = nullptr;
                *n = strtoul(digits.c_str(), &stop, 10);
                return !digits.empty() && *stop == '\0';
            };
            size_t n = 0, type = 0;
            if (kind == "session" && fields.size() == 2 && line == 2 && Unhex(fields[1], &a)) {
                session = Narrow(a);
            } else if (kind == "R" && fields.size() == 2 && state == nullptr && Unhex(fields[1], &a)) {
                roots.push_back(a);
            } else if (kind == "N" && fields.size() == 3 && state == nullptr && Unhex(fields[1], &a) && Unhex(fields[2], &b)) {
                singles.push_back(Single{a, b});
            } else if ((kind == "B" && state == nullptr) || (kind == "W" && state == &before)) {
                state = kind == "B" ? &before : &written;
                state->singles.assign(singles.size(), std::nullopt);
                key = nullptr;
            } else if (kind == "K" && fields.size() == 4 && state != nullptr && Unhex(fields[1], &a) && Unhex(fields[3], &b)) {
                key = &state->keys[Folded(a)];
                *key = Key{a, fields[2] == "1", b, {}};
            } else if (kind == "V" && fields.size() == 4 && key != nullptr && Unhex(fields[1], &a) && number(fields[2], &type) &&
                       UnhexBytes(fields[3], &data)) {
                key->values.push_back(Value{a, static_cast<DWORD>(type), data});
            } else if (kind == "S" && fields.size() == 4 && state != nullptr && number(fields[1], &n) && n < singles.size() &&
                       number(fields[2], &type) && UnhexBytes(fields[3], &data)) {
                state->singles[n] = Value{singles[n].name, static_cast<DWORD>(type), data};
            } else if (kind == "E" && fields.size() == 1 && state == &written && at == text.size()) {
                return "";
            } else {
                return bad("cannot read '" + row.substr(0, 40) + "'");
            }
        }
        ++line;  // the line cut, or the end missing
        return bad("the record is cut short");
    }

    // Gives back what the run changed, where the registry still holds what the run wrote: a key or value
    // that holds it again gets what it held before the run, and so does one that is gone, when the run had
    // changed it. A key or value added or changed since the run wrote it is kept, and so is one deleted since
    // that the run had left as it was; each is named with `since` ("after the stopped run"). With
    // `sameSession` false the session the run wrote in has ended: the volatile keys (below Hardware) it wrote
    // went with it, and the system has made them anew, so they are left as they are.
    GivenBack GiveBack(bool sameSession, const std::string& since) const {
        GivenBack result;
        const State now = Take(false);
        const auto inArea = [&](const std::wstring& folded) { return sameSession || !IsVolatilePath(folded); };
        std::vector<std::wstring> paths;
        for (const State* s : {&before, &written, &now})
            for (const auto& [folded, key] : s->keys)
                if (inArea(folded)) paths.push_back(folded);
        std::sort(paths.begin(), paths.end(), [](const std::wstring& x, const std::wstring& y) {
            const auto depth = [](const std::wstring& p) { return std::count(p.begin(), p.end(), L'\\'); };
            return depth(x) != depth(y) ? depth(x) < depth(y) : x < y;
        });
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        // Keys whose whole tree is settled: a person's, kept, or put back whole.
        std::vector<std::wstring> settled;
        const auto isSettled = [&](const std::wstring& path) {
            return std::any_of(settled.begin(), settled.end(), [&](const std::wstring& s) { return AtOrBelow(path, s); });
        };
        for (const std::wstring& path : paths) {
            if (isSettled(path)) continue;
            const Key* b = Find(before, path);
            const Key* w = Find(written, path);
            const Key* c = Find(now, path);
            if (c != nullptr && w == nullptr) {
                // Made after the run wrote: a person's.
                if (!SameTree(before, now, path)) result.kept.push_back(Show(c->path) + ": added " + since);
                settled.push_back(path);
            } else if (c == nullptr && w != nullptr) {
                // Deleted since the run wrote it: what it held before comes back, unless the run had left it so.
                if (SameTree(before, written, path)) {
                    result.kept.push_back(Show(w->path) + " deleted: deleted " + since);
                } else {
                    for (const auto& [folded, key] : before.keys)
                        if (AtOrBelow(folded, path)) result.failures += Recreate(key);
                }
                settled.push_back(path);
            } else if (c == nullptr) {
                // Deleted by the run, and still gone.
                if (b != nullptr) result.failures += Recreate(*b);
            } else {
                result.failures += GiveBackValues(b, *w, *c, since, &result.kept);
            }
        }
        // Keys the run made that hold nothing now, the deepest first.
        for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
            if (isSettled(*path)) continue;
            const Key* c = Find(now, *path);
            if (c != nullptr && Find(written, *path) != nullptr && Find(before, *path) == nullptr) result.failures += DeleteIfEmpty(c->path);
        }
        for (size_t i = 0; i < singles.size(); ++i) {
            const Single& single = singles[i];
            if (Covered(Folded(single.key)) || !inArea(Folded(single.key))) continue;
            HKEY opened;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, single.key.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &opened) != ERROR_SUCCESS) {
                if (before.singles[i]) result.kept.push_back(Show(single.key) + " deleted: deleted " + since);
                continue;
            }
            const std::optional<Value>& b = before.singles[i];
            const std::optional<Value>& w = written.singles[i];
            const std::optional<Value> c = QueryValue(opened, single.name);
            if (GivesBack(b ? &*b : nullptr, w ? &*w : nullptr, c ? &*c : nullptr, single.key, single.name, since, &result.kept))
                result.failures += PutBack(opened, single.name, b ? &*b : nullptr);
            RegCloseKey(opened);
        }
        return result;
    }

    bool Empty() const { return roots.empty() && singles.empty(); }

private:
    static constexpr const char* OLD_RECORD_HEADER = "ncdetect registry restore record 1";
    static constexpr const char* RECORD_HEADER = "ncdetect registry restore record 2";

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
    struct Single {
        std::wstring key;
        std::wstring name;
    };
    // The area at one time: every key at or below a root by its folded path, and each single value.
    struct State {
        std::map<std::wstring, Key> keys;
        std::vector<std::optional<Value>> singles;
    };

    // The run's writes played on a state of the area, as Win32RegistryWriter makes them in the registry.
    class Foreseer : public RegistryWriter {
    public:
        Foreseer(const RegistryBackup& of, State& into) : backup(of), state(into) {}

        void CreateKey(const std::string& key) override { Create(Wide(key)); }

        void SetValue(const std::string& key, const std::string& name, uint32_t type, const Bytes& data) override {
            const std::wstring path = Wide(key);
            Value value{Wide(name), type, StoredForm(type, data)};
            if (Key* made = Create(path)) return Put(made->values, value);
            if (std::optional<Value>* single = SingleOf(path, value.name)) *single = value;
        }

        void DeleteValue(const std::string& key, const std::string& name) override {
            const std::wstring path = Wide(key), wideName = Wide(name);
            const auto found = state.keys.find(Folded(path));
            if (found != state.keys.end()) {
                std::vector<Value>& values = found->second.values;
                values.erase(std::remove_if(values.begin(), values.end(),
                                            [&](const Value& v) { return Folded(v.name) == Folded(wideName); }),
                             values.end());
            } else if (std::optional<Value>* single = SingleOf(path, wideName)) {
                single->reset();
            }
        }

        void DeleteTree(const std::string& key) override {
            const std::wstring folded = Folded(Wide(key));
            for (auto at = state.keys.begin(); at != state.keys.end();)
                at = AtOrBelow(at->first, folded) ? state.keys.erase(at) : std::next(at);
        }

        void SetProcessorCount(int count) override {
            const std::wstring processors = Folded(Wide(Win32RegistryWriter::ProcessorsKey()));
            int present = 0;
            for (const auto& [folded, key] : state.keys)
                if (AtOrBelow(folded, processors) && folded.size() > processors.size() &&
                    folded.find(L'\\', processors.size() + 1) == std::wstring::npos)
                    ++present;
            for (int i = present - 1; i >= count; --i) DeleteTree(Win32RegistryWriter::ProcessorKey(i));
            for (int i = present; i < count; ++i) CreateKey(Win32RegistryWriter::ProcessorKey(i));
        }

    private:
        // Makes every key of the area along `path`: the key, or null when it lies outside every tree.
        Key* Create(const std::wstring& path) {
            Key* made = nullptr;
            for (size_t end = 0; end != std::wstring::npos;) {
                end = path.find(L'\\', end + 1);
                const std::wstring part = path.substr(0, end);
                const std::wstring folded = Folded(part);
                if (!backup.Covered(folded)) continue;
                auto found = state.keys.find(folded);
                if (found == state.keys.end())
                    found = state.keys.emplace(folded, Key{part, IsVolatilePath(folded), L"", {}}).first;
                made = &found->second;
            }
            return made;
        }

        std::optional<Value>* SingleOf(const std::wstring& key, const std::wstring& name) {
            for (size_t i = 0; i < backup.singles.size(); ++i)
                if (Folded(backup.singles[i].key) == Folded(key) && Folded(backup.singles[i].name) == Folded(name))
                    return &state.singles[i];
            return nullptr;
        }

        static void Put(std::vector<Value>& values, const Value& value) {
            for (Value& v : values)
                if (Folded(v.name) == Folded(value.name)) {
                    v = value;
                    return;
                }
            values.push_back(value);
        }

        // The data as the registry keeps what the ANSI call was given: strings turned into UTF-16 through the
        // ANSI code page.
        static Bytes StoredForm(uint32_t type, const Bytes& data) {
            if ((type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) || data.empty()) return data;
            const char* text = reinterpret_cast<const char*>(data.data());
            const int length = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(data.size()), nullptr, 0);
            std::wstring wide(static_cast<size_t>(length), L'\0');
            MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(data.size()), wide.data(), length);
            Bytes stored;
            for (const wchar_t c : wide) {
                stored.push_back(static_cast<uint8_t>(c & 0xFF));
                stored.push_back(static_cast<uint8_t>(static_cast<unsigned>(c) >> 8 & 0xFF));
            }
            return stored;
        }

        const RegistryBackup& backup;
        State& state;
    };

    void AddRoot(const std::wstring& root) {
        const std::wstring folded = Folded(root);
        if (Covered(folded)) return;
        roots.erase(std::remove_if(roots.begin(), roots.end(), [&](const std::wstring& r) { return AtOrBelow(Folded(r), folded); }),
                    roots.end());
        roots.push_back(root);
    }

    // Whether a folded path lies at or below a root of the area.
    bool Covered(const std::wstring& folded) const {
        return std::any_of(roots.begin(), roots.end(), [&](const std::wstring& r) { return AtOrBelow(folded, Folded(r)); });
    }

    // What the area holds now; with `probeVolatile` each key is asked whether it is volatile (which briefly
    // makes a subkey), as a key put back must be made the same way.
    State Take(bool probeVolatile) const {
        State state;
        for (const std::wstring& root : roots) TakeKeys(root, probeVolatile, &state.keys);
        for (const Single& single : singles) {
            // A single in a tree is the tree's.
            std::optional<Value> value;
            HKEY opened;
            if (!Covered(Folded(single.key)) && RegOpenKeyExW(HKEY_LOCAL_MACHINE, single.key.c_str(), 0, KEY_QUERY_VALUE, &opened) == ERROR_SUCCESS) {
                value = QueryValue(opened, single.name);
                RegCloseKey(opened);
            }
            state.singles.push_back(value);
        }
        return state;
    }

    // Adds `path` and every key below it.
    static void TakeKeys(const std::wstring& path, bool probeVolatile, std::map<std::wstring, Key>* keys) {
        // The probe of volatility creates a subkey, which the handle must allow; without that right the key is
        // read alone and taken for a stable one.
        HKEY opened;
        bool probed = probeVolatile;
        if (!probed || RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_CREATE_SUB_KEY, &opened) != ERROR_SUCCESS) {
            probed = false;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return;
        }
        Key key{path, probed ? IsVolatile(opened) : IsVolatilePath(Folded(path)), L"", {}};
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
        (*keys)[Folded(path)] = key;
        for (const std::wstring& subkey : subkeys) TakeKeys(path + L"\\" + subkey, probeVolatile, keys);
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

    // HKEY_LOCAL_MACHINE\Hardware, which the system makes anew in every session, and every key below it.
    static bool IsVolatilePath(const std::wstring& folded) { return AtOrBelow(folded, L"HARDWARE"); }

    static const Key* Find(const State& state, const std::wstring& folded) {
        const auto found = state.keys.find(folded);
        return found == state.keys.end() ? nullptr : &found->second;
    }

    static const Value* FindValue(const Key* key, const std::wstring& name) {
        if (key == nullptr) return nullptr;
        for (const Value& value : key->values)
            if (Folded(value.name) == Folded(name)) return &value;
        return nullptr;
    }

    static bool SameValue(const Value* a, const Value* b) {
        return a == nullptr || b == nullptr ? a == b : a->type == b->type && a->data == b->data;
    }

    static bool SameValues(const Key& a, const Key& b) {
        if (a.values.size() != b.values.size()) return false;
        for (const Value& value : a.values)
            if (!SameValue(&value, FindValue(&b, value.name))) return false;
        return true;
    }

    // Whether two states hold the same keys and values at and below `folded`.
    static bool SameTree(const State& a, const State& b, const std::wstring& folded) {
        const auto within = [&](const State& s) {
            std::vector<const std::pair<const std::wstring, Key>*> found;
            for (auto at = s.keys.lower_bound(folded); at != s.keys.end() && at->first.compare(0, folded.size(), folded) == 0; ++at)
                if (AtOrBelow(at->first, folded)) found.push_back(&*at);
            return found;
        };
        const auto inA = within(a), inB = within(b);
        if (inA.size() != inB.size()) return false;
        for (size_t i = 0; i < inA.size(); ++i)
            if (inA[i]->first != inB[i]->first || !SameValues(inA[i]->second, inB[i]->second)) return false;
        return true;
    }

    static bool SameState(const State& a, const State& b) {
        if (a.keys.size() != b.keys.size() || a.singles.size() != b.singles.size()) return false;
        for (auto x = a.keys.begin(), y = b.keys.begin(); x != a.keys.end(); ++x, ++y)
            if (x->first != y->first || !SameValues(x->second, y->second)) return false;
        for (size_t i = 0; i < a.singles.size(); ++i)
            if (!SameValue(a.singles[i] ? &*a.singles[i] : nullptr, b.singles[i] ? &*b.singles[i] : nullptr)) return false;
        return true;
    }

    // The values of a key the run wrote and that is there now, each given back or kept.
    static int GiveBackValues(const Key* b, const Key& w, const Key& c, const std::string& since, std::vector<std::string>* kept) {
        std::vector<std::wstring> names;
        for (const Key* key : {b, &w, &c})
            if (key != nullptr)
                for (const Value& value : key->values)
                    if (std::none_of(names.begin(), names.end(), [&](const std::wstring& n) { return Folded(n) == Folded(value.name); }))
                        names.push_back(value.name);
        HKEY opened = nullptr;
        int failures = 0;
        for (const std::wstring& name : names) {
            const Value *bv = FindValue(b, name), *wv = FindValue(&w, name), *cv = FindValue(&c, name);
            if (!GivesBack(bv, wv, cv, c.path, name, since, kept)) continue;
            if (opened == nullptr && RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) {
                opened = nullptr;
                ++failures;
                continue;
            }
            failures += PutBack(opened, name, bv);
        }
        if (opened != nullptr) RegCloseKey(opened);
        return failures;
    }

    // Whether a value gets back what it held before the run (b): where it holds what the run wrote (w), or is
    // gone though the run had changed it. Else it is kept, and named in `kept` unless it holds b already.
    static bool GivesBack(const Value* b, const Value* w, const Value* c, const std::wstring& path, const std::wstring& name,
                          const std::string& since, std::vector<std::string>* kept) {
        if (SameValue(c, b)) return false;
        if (SameValue(c, w) || (c == nullptr && !SameValue(w, b))) return true;
        const std::string shown = Show(path) + " value " + (name.empty() ? std::string("(default)") : "\"" + Narrow(name) + "\"");
        if (c == nullptr) kept->push_back(shown + " deleted: deleted " + since);
        else kept->push_back(shown + ": " + (w == nullptr ? "added " : "changed ") + since);
        return false;
    }

    // Sets a value to what it held before the run, or deletes it where it had none.
    static int PutBack(HKEY key, const std::wstring& name, const Value* b) {
        const LONG r = b != nullptr ? RegSetValueExW(key, name.c_str(), 0, b->type, b->data.data(), static_cast<DWORD>(b->data.size()))
                                    : RegDeleteValueW(key, name.c_str());
        return r == ERROR_SUCCESS || (r == ERROR_FILE_NOT_FOUND && b == nullptr) ? 0 : 1;
    }

    // Makes a key as it was before the run, with its values; its parent is there.
    static int Recreate(const Key& key) {
        HKEY created;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.path.c_str(), 0, const_cast<wchar_t*>(key.className.c_str()),
                            key.isVolatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &created,
                            nullptr) != ERROR_SUCCESS)
            return 1;
        int failures = 0;
        for (const Value& value : key.values)
            if (RegSetValueExW(created, value.name.c_str(), 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size())) !=
                ERROR_SUCCESS)
                ++failures;
        RegCloseKey(created);
        return failures;
    }

    // Deletes a key the run made once it holds no value and no subkey (a person's keeps it).
    static int DeleteIfEmpty(const std::wstring& path) {
        HKEY opened;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return 0;
        DWORD subkeys = 0, values = 0;
        const LONG r = RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                                        nullptr, nullptr);
        RegCloseKey(opened);
        if (r != ERROR_SUCCESS) return 1;
        if (subkeys != 0 || values != 0) return 0;
        return RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str()) == ERROR_SUCCESS ? 0 : 1;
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

    static std::optional<Value> QueryValue(HKEY key, const std::wstring& name) {
        Value value{name, 0, {}};
        DWORD size = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
        value.data.resize(size);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
        value.data.resize(size);
        return value;
    }

    // Whether a folded path is `ancestor` or lies below it.
    static bool AtOrBelow(const std::wstring& folded, const std::wstring& ancestor) {
        return folded.compare(0, ancestor.size(), ancestor) == 0 && (folded.size() == ancestor.size() || folded[ancestor.size()] == L'\\');
    }
    // Key and value names are told apart without regard to case, as the registry does.
    static std::wstring Folded(std::wstring text) {
        for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
        return text;
    }
    // A key as a person finds it in the registry editor.
    static std::string Show(const std::wstring& path) { return "HKLM\\" + Narrow(path); }

    // Key paths as the ANSI calls of the writer see them.
    static std::wstring Wide(const std::string& text) {
        if (text.empty()) return L"";
        const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
        return wide;
    }
    static std::string Narrow(const std::wstring& text) {
        if (text.empty()) return "";
        const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
        std::string narrow(static_cast<size_t>(length), '\0');
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
        return narrow;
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

    std::vector<std::wstring> roots;
    std::vector<Single> singles;
    State before, written;
    std::string session;
};
