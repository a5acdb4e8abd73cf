// The save of a run's area and its restore record on disk (win32_restore_record.h).
#include "ncdetect/win32_restore_record.h"

#include <stdio.h>
#include <wctype.h>

#include <algorithm>

#include "machine/win32_registry_writer.h"
#include "text/numbers.h"

using namespace restore_area;

namespace {

constexpr const char* OLD_RECORD_HEADER = "ncdetect registry restore record 1";
constexpr const char* RECORD_HEADER = "ncdetect registry restore record 2";

// Every string of the record as "x" and the hexadecimal of its bytes (UTF-16LE for names), so that any name
// or data survives a line-based file.
std::string Hex(const Bytes& bytes) { return "x" + HexOfBytes(bytes); }
std::string Hex(const std::wstring& text) {
    Bytes bytes;
    for (const wchar_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(static_cast<unsigned>(c) >> 8 & 0xFF));
    }
    return Hex(bytes);
}
bool UnhexBytes(const std::string& text, Bytes* bytes) {
    if (text.empty() || text[0] != 'x') return false;
    std::optional<Bytes> read = BytesOfHex(std::string_view(text).substr(1));
    if (!read) return false;
    *bytes = std::move(*read);
    return true;
}
bool Unhex(const std::string& text, std::wstring* wide) {
    Bytes bytes;
    if (!UnhexBytes(text, &bytes) || bytes.size() % 2 != 0) return false;
    wide->clear();
    for (size_t i = 0; i < bytes.size(); i += 2) wide->push_back(static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8));
    return true;
}
// A whole number of the record (a value's type, a single's place): as ParseNumber reads what people type.
bool Number(const std::string& digits, size_t* n) {
    const std::optional<uint32_t> read = ParseNumber(digits);
    if (read) *n = *read;
    return read.has_value();
}

// A volatile key takes no key that outlives the session below it: a stable subkey is refused. The probe is
// created and deleted again at once, or refused.
bool IsVolatile(HKEY key) {
    static const wchar_t PROBE[] = L"ncdetect: is this key volatile?";
    HKEY probe;
    DWORD disposition = 0;
    const LONG r = RegCreateKeyExW(key, PROBE, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &probe, &disposition);
    if (r == ERROR_CHILD_MUST_BE_VOLATILE) return true;
    if (r != ERROR_SUCCESS) return false;
    RegCloseKey(probe);
    if (disposition == REG_CREATED_NEW_KEY) RegDeleteKeyW(key, PROBE);
    return false;
}

std::wstring FirstMissingKey(const std::wstring& key) {
    for (size_t end = 0; end != std::wstring::npos;) {
        end = key.find(L'\\', end + 1);
        const std::wstring path = key.substr(0, end);
        HKEY opened;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return path;
        RegCloseKey(opened);
    }
    return L"";
}

bool SameValue(const RegistryBackup::Value* a, const RegistryBackup::Value* b) {
    return a == nullptr || b == nullptr ? a == b : a->type == b->type && a->data == b->data;
}

bool SameValues(const RegistryBackup::Key& a, const RegistryBackup::Key& b) {
    if (a.values.size() != b.values.size()) return false;
    for (const RegistryBackup::Value& value : a.values) {
        const auto found = std::find_if(b.values.begin(), b.values.end(),
                                        [&](const RegistryBackup::Value& v) { return Folded(v.name) == Folded(value.name); });
        if (found == b.values.end() || !SameValue(&value, &*found)) return false;
    }
    return true;
}

bool SameState(const RegistryBackup::State& a, const RegistryBackup::State& b) {
    if (a.keys.size() != b.keys.size() || a.singles.size() != b.singles.size()) return false;
    for (auto x = a.keys.begin(), y = b.keys.begin(); x != a.keys.end(); ++x, ++y)
        if (x->first != y->first || !SameValues(x->second, y->second)) return false;
    for (size_t i = 0; i < a.singles.size(); ++i)
        if (!SameValue(a.singles[i] ? &*a.singles[i] : nullptr, b.singles[i] ? &*b.singles[i] : nullptr)) return false;
    return true;
}

}  // namespace

namespace restore_area {

bool AtOrBelow(const std::wstring& folded, const std::wstring& ancestor) {
    return folded.compare(0, ancestor.size(), ancestor) == 0 && (folded.size() == ancestor.size() || folded[ancestor.size()] == L'\\');
}

std::wstring Folded(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
    return text;
}

std::string Show(const std::wstring& path) { return "HKLM\\" + Narrow(path); }

std::wstring Wide(const std::string& text) {
    if (text.empty()) return L"";
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return "";
    const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

bool IsVolatilePath(const std::wstring& folded) { return AtOrBelow(folded, L"HARDWARE"); }

void TakeKeys(const std::wstring& path, bool probeVolatile, std::map<std::wstring, RegistryBackup::Key>* keys) {
    // The probe of volatility creates a subkey, which the handle must allow; without that right the key is
    // read alone and taken for a stable one.
    HKEY opened;
    bool probed = probeVolatile;
    if (!probed || RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_CREATE_SUB_KEY, &opened) != ERROR_SUCCESS) {
        probed = false;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return;
    }
    RegistryBackup::Key key{path, probed ? IsVolatile(opened) : IsVolatilePath(Folded(path)), L"", {}};
    wchar_t className[256] = L"";
    DWORD classLength = 256, longestName = 0, longestData = 0;
    RegQueryInfoKeyW(opened, className, &classLength, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName, &longestData,
                     nullptr, nullptr);
    key.className.assign(className, classLength < 256 ? classLength : 0);
    for (DWORD i = 0;; ++i) {
        std::wstring name(longestName + 1, L'\0');
        DWORD nameLength = longestName + 1, type = 0, dataSize = longestData;
        Bytes data(longestData + 1);
        if (RegEnumValueW(opened, i, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS) break;
        name.resize(nameLength);
        data.resize(dataSize);
        key.values.push_back(RegistryBackup::Value{name, type, data});
    }
    const std::vector<std::wstring> subkeys = SubkeysOf(opened);
    RegCloseKey(opened);
    (*keys)[Folded(path)] = key;
    for (const std::wstring& subkey : subkeys) TakeKeys(path + L"\\" + subkey, probeVolatile, keys);
}

std::vector<std::wstring> SubkeysOf(HKEY opened) {
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (RegEnumKeyExW(opened, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.push_back(std::wstring(name, nameLength));
    }
    return subkeys;
}

bool IsVolatileNow(const std::wstring& path) {
    HKEY opened;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_CREATE_SUB_KEY, &opened) != ERROR_SUCCESS) return false;
    const bool isVolatile = IsVolatile(opened);
    RegCloseKey(opened);
    return isVolatile;
}

std::optional<RegistryBackup::Value> QueryValue(HKEY key, const std::wstring& name) {
    RegistryBackup::Value value{name, 0, {}};
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    value.data.resize(size);
    if (RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    value.data.resize(size);
    return value;
}

}  // namespace restore_area

// The run's writes played on a state of the area, as Win32RegistryWriter makes them in the registry.
class RegistryBackup::Foreseer : public RegistryWriter {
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
            values.erase(std::remove_if(values.begin(), values.end(), [&](const Value& v) { return Folded(v.name) == Folded(wideName); }),
                         values.end());
        } else if (std::optional<Value>* single = SingleOf(path, wideName)) {
            single->reset();
        }
    }

    void DeleteTree(const std::string& key) override {
        const std::wstring folded = Folded(Wide(key));
        for (auto at = state.keys.begin(); at != state.keys.end();) at = AtOrBelow(at->first, folded) ? state.keys.erase(at) : std::next(at);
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
            if (Folded(backup.singles[i].key) == Folded(key) && Folded(backup.singles[i].name) == Folded(name)) return &state.singles[i];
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

    // The data as the registry keeps what the ANSI call was given: strings turned into UTF-16 through the ANSI
    // code page.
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

void RegistryBackup::SaveTree(const std::string& key) { AddRoot(Wide(key)); }

void RegistryBackup::SaveValue(const std::string& key, const std::string& name) {
    const std::wstring wideKey = Wide(key);
    if (const std::wstring missing = FirstMissingKey(wideKey); !missing.empty()) return AddRoot(missing);
    singles.push_back(Single{wideKey, Wide(name)});
}

void RegistryBackup::SaveKey(const std::string& key) {
    if (const std::wstring missing = FirstMissingKey(Wide(key)); !missing.empty()) AddRoot(missing);
}

void RegistryBackup::TakeBefore(const std::string& sessionName) {
    before = Take(true);
    written = before;
    session = sessionName;
}

void RegistryBackup::Foresee(const std::function<void(RegistryWriter&)>& write) {
    written = before;
    Foreseer foreseer(*this, written);
    write(foreseer);
}

bool RegistryBackup::TakeWritten() {
    State now = Take(false);
    const bool differs = !SameState(now, written);
    written = std::move(now);
    return differs;
}

void RegistryBackup::AddRoot(const std::wstring& root) {
    const std::wstring folded = Folded(root);
    if (Covered(folded)) return;
    roots.erase(std::remove_if(roots.begin(), roots.end(), [&](const std::wstring& r) { return AtOrBelow(Folded(r), folded); }), roots.end());
    roots.push_back(root);
}

bool RegistryBackup::Covered(const std::wstring& folded) const {
    return std::any_of(roots.begin(), roots.end(), [&](const std::wstring& r) { return AtOrBelow(folded, Folded(r)); });
}

RegistryBackup::State RegistryBackup::Take(bool probeVolatile) const {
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

std::string RegistryBackup::WriteRecord(const std::string& path) const {
    std::string text = RECORD_HEADER;
    text += "\nsession " + Hex(Wide(session)) + "\n";
    for (const std::wstring& root : roots) text += "R " + Hex(root) + "\n";
    for (const Single& single : singles) text += "N " + Hex(single.key) + " " + Hex(single.name) + "\n";
    const auto state = [&](const char* mark, const State& s) {
        text += mark;
        text += "\n";
        for (const auto& [folded, key] : s.keys) {
            text += "K " + Hex(key.path) + (key.isVolatile ? " 1 " : " 0 ") + Hex(key.className) + "\n";
            for (const Value& value : key.values) text += "V " + Hex(value.name) + " " + std::to_string(value.type) + " " + Hex(value.data) + "\n";
        }
        for (size_t i = 0; i < s.singles.size(); ++i)
            if (s.singles[i]) text += "S " + std::to_string(i) + " " + std::to_string(s.singles[i]->type) + " " + Hex(s.singles[i]->data) + "\n";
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

std::string RegistryBackup::ReadRecord(const std::string& path) {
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
            if (row == OLD_RECORD_HEADER) return bad("a restore record of an earlier ncdetect, which this one does not read");
            if (row != RECORD_HEADER) return bad("not a restore record of ncdetect");
            continue;
        }
        const std::string& kind = fields[0];
        Bytes data;
        std::wstring a, b;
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
        } else if (kind == "K" && fields.size() == 4 && state != nullptr && (fields[2] == "0" || fields[2] == "1") && Unhex(fields[1], &a) &&
                   Unhex(fields[3], &b)) {
            key = &state->keys[Folded(a)];
            *key = Key{a, fields[2] == "1", b, {}};
        } else if (kind == "V" && fields.size() == 4 && key != nullptr && Unhex(fields[1], &a) && Number(fields[2], &type) &&
                   UnhexBytes(fields[3], &data)) {
            key->values.push_back(Value{a, static_cast<DWORD>(type), data});
        } else if (kind == "S" && fields.size() == 4 && state != nullptr && Number(fields[1], &n) && n < singles.size() &&
                   Number(fields[2], &type) && UnhexBytes(fields[3], &data)) {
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
