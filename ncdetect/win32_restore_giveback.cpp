// The giving back of a run's area, key by key and value by value (win32_restore_record.h).
#include <algorithm>

#include "ncdetect/win32_restore_record.h"

using namespace restore_area;
using Key = RegistryBackup::Key;
using Value = RegistryBackup::Value;
using State = RegistryBackup::State;

namespace {

const Key* Find(const State& state, const std::wstring& folded) {
    const auto found = state.keys.find(folded);
    return found == state.keys.end() ? nullptr : &found->second;
}

const Value* FindValue(const Key* key, const std::wstring& name) {
    if (key == nullptr) return nullptr;
    for (const Value& value : key->values)
        if (Folded(value.name) == Folded(name)) return &value;
    return nullptr;
}

bool SameValue(const Value* a, const Value* b) { return a == nullptr || b == nullptr ? a == b : a->type == b->type && a->data == b->data; }

bool SameValues(const Key& a, const Key& b) {
    if (a.values.size() != b.values.size()) return false;
    for (const Value& value : a.values)
        if (!SameValue(&value, FindValue(&b, value.name))) return false;
    return true;
}

// Whether two states hold the same keys and values at and below `folded`.
bool SameTree(const State& a, const State& b, const std::wstring& folded) {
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

// The state without the keys that went with a session that ended: its volatile keys (and every key below
// HKLM\Hardware).
State Lasting(const State& state) {
    State lasting = state;
    for (auto at = lasting.keys.begin(); at != lasting.keys.end();)
        at = at->second.isVolatile || IsVolatilePath(at->first) ? lasting.keys.erase(at) : std::next(at);
    return lasting;
}

std::string ValueShown(const std::wstring& path, const std::wstring& name) {
    return Show(path) + " value " + (name.empty() ? std::string("(default)") : "\"" + Narrow(name) + "\"");
}

// Whether a value gets back what it held before the run (b): where it holds what the run wrote (w), or is gone
// though the run had changed it. Else it is kept, and named in `kept` unless it holds b already.
bool GivesBack(const Value* b, const Value* w, const Value* c, const std::wstring& path, const std::wstring& name,
               const std::string& since, std::vector<std::string>* kept) {
    if (SameValue(c, b)) return false;
    if (SameValue(c, w) || (c == nullptr && !SameValue(w, b))) return true;
    const std::string shown = ValueShown(path, name);
    if (c == nullptr) kept->push_back(shown + " deleted: deleted " + since);
    else kept->push_back(shown + ": " + (w == nullptr ? "added " : "changed ") + since);
    return false;
}

// Sets a value to what it held before the run, or deletes it where it had none.
int PutBack(HKEY key, const std::wstring& name, const Value* b) {
    const LONG r = b != nullptr ? RegSetValueExW(key, name.c_str(), 0, b->type, b->data.data(), static_cast<DWORD>(b->data.size()))
                                : RegDeleteValueW(key, name.c_str());
    return r == ERROR_SUCCESS || (r == ERROR_FILE_NOT_FOUND && b == nullptr) ? 0 : 1;
}

// The values of a key that is there now (c), each given back or kept; `w` is null where the run had deleted
// the key and another made it again since. Answers the failures; `*gave` says whether any value came back.
int GiveBackValues(const Key* b, const Key* w, const Key& c, const std::string& since, std::vector<std::string>* kept, bool* gave) {
    std::vector<std::wstring> names;
    for (const Key* key : {b, w, &c})
        if (key != nullptr)
            for (const Value& value : key->values)
                if (std::none_of(names.begin(), names.end(), [&](const std::wstring& n) { return Folded(n) == Folded(value.name); }))
                    names.push_back(value.name);
    HKEY opened = nullptr;
    int failures = 0;
    for (const std::wstring& name : names) {
        const Value *bv = FindValue(b, name), *wv = FindValue(w, name), *cv = FindValue(&c, name);
        if (!GivesBack(bv, wv, cv, c.path, name, since, kept)) continue;
        if (opened == nullptr && RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) {
            opened = nullptr;
            ++failures;
            continue;
        }
        const int failed = PutBack(opened, name, bv);
        failures += failed;
        if (failed == 0) *gave = true;
    }
    if (opened != nullptr) RegCloseKey(opened);
    return failures;
}

// Makes a key as it was, with its values (volatile or not as `isVolatile`); its parent is there.
int Recreate(const Key& key, bool isVolatile) {
    HKEY created;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.path.c_str(), 0, const_cast<wchar_t*>(key.className.c_str()),
                        isVolatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &created, nullptr) != ERROR_SUCCESS)
        return 1;
    int failures = 0;
    for (const Value& value : key.values)
        if (RegSetValueExW(created, value.name.c_str(), 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size())) != ERROR_SUCCESS)
            ++failures;
    RegCloseKey(created);
    return failures;
}

// Deletes the key at `path` with every key below it, the deepest first.
LONG DeleteTreeW(const std::wstring& path) {
    HKEY opened;
    LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened);
    if (r != ERROR_SUCCESS) return r;
    const std::vector<std::wstring> subkeys = SubkeysOf(opened);
    RegCloseKey(opened);
    for (const std::wstring& subkey : subkeys) {
        r = DeleteTreeW(path + L"\\" + subkey);
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return r;
    }
    return RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

// Makes the volatile key at `path` a lasting one again, with all it holds: a volatile key takes no lasting key
// below it, so what the run had deleted below it could not come back. The keys below stay as they are.
int MakeLasting(const std::wstring& path) {
    std::map<std::wstring, Key> tree;
    TakeKeys(path, true, &tree);
    if (tree.empty() || DeleteTreeW(path) != ERROR_SUCCESS) return 1;
    int failures = 0;
    // By their folded paths a key comes before the keys below it.
    for (const auto& [folded, key] : tree) failures += Recreate(key, folded == Folded(path) ? false : key.isVolatile);
    return failures;
}

// Deletes a key the run made once it holds no value and no subkey (a person's keeps it): 0 when it did or
// need not, 1 when it could not, -1 when there was nothing to delete.
int DeleteIfEmpty(const std::wstring& path) {
    HKEY opened;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return -1;
    DWORD subkeys = 0, values = 0;
    const LONG r = RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(opened);
    if (r != ERROR_SUCCESS) return 1;
    if (subkeys != 0 || values != 0) return -1;
    return RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str()) == ERROR_SUCCESS ? 0 : 1;
}

}  // namespace

RegistryBackup::GivenBack RegistryBackup::GiveBack(bool sameSession, const Words& words) const {
    GivenBack result;
    const std::string& since = words.since;
    const State now = Take(false);
    // In a new session what was volatile went with the old one: neither what the run found nor what it wrote
    // there is given back or taken away.
    const State then = sameSession ? before : Lasting(before);
    const State wrote = sameSession ? written : Lasting(written);
    const auto inArea = [&](const std::wstring& folded) { return sameSession || !IsVolatilePath(folded); };
    std::vector<std::wstring> paths;
    for (const State* s : {&then, &wrote, &now})
        for (const auto& [folded, key] : s->keys)
            if (inArea(folded)) paths.push_back(folded);
    std::sort(paths.begin(), paths.end(), [](const std::wstring& x, const std::wstring& y) {
        const auto depth = [](const std::wstring& p) { return std::count(p.begin(), p.end(), L'\\'); };
        return depth(x) != depth(y) ? depth(x) < depth(y) : x < y;
    });
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    // Keys whose whole tree is settled: made by another since the run, or deleted by another since.
    std::vector<std::wstring> settled;
    const auto isSettled = [&](const std::wstring& path) {
        return std::any_of(settled.begin(), settled.end(), [&](const std::wstring& s) { return AtOrBelow(path, s); });
    };
    const auto gaveBack = [&](const std::wstring& path, const std::string& what) {
        result.given.push_back("gave back " + Show(path) + ": " + what);
    };
    for (const std::wstring& path : paths) {
        if (isSettled(path)) continue;
        const Key* b = Find(then, path);
        const Key* w = Find(wrote, path);
        const Key* c = Find(now, path);
        bool gave = false;
        if (c != nullptr && w == nullptr && b == nullptr) {
            // Made by another since the run wrote: kept. A key the system made anew for its session as it was
            // in the one that ended says nothing, and the keys below it speak for themselves; any other is
            // named with all below it.
            const Key* was = Find(before, path);
            if (was != nullptr && SameValues(*was, *c)) continue;
            result.kept.push_back(Show(c->path) + ": added " + since);
            settled.push_back(path);
        } else if (c != nullptr && w == nullptr) {
            // Deleted by the run, and made again since (by a person, or by the system at a session's start):
            // what it held before comes back beside what the other made, and the keys below in their turn. A
            // key the system made for the session alone is made lasting again, as it was, so that the keys
            // below it that last can come back.
            if (!b->isVolatile && IsVolatileNow(c->path)) {
                const int failed = MakeLasting(c->path);
                result.failures += failed;
                if (failed == 0) gaveBack(c->path, "lasting again, as before " + words.run + " (made again since, for the session alone)");
            }
            result.failures += GiveBackValues(b, nullptr, *c, since, &result.kept, &gave);
            if (gave) gaveBack(c->path, "its values, deleted by " + words.run + " with the key, which was made again since");
        } else if (c == nullptr && w != nullptr) {
            // Deleted since the run wrote it. Where the run had left it and all below it as they were, the one
            // who deleted it did so after: it stays deleted. Else it comes back, and the keys below in their turn.
            if (b == nullptr) {
                settled.push_back(path);
            } else if (SameTree(then, wrote, path)) {
                result.kept.push_back(Show(w->path) + " deleted: deleted " + since);
                settled.push_back(path);
            } else {
                const int failed = Recreate(*b, b->isVolatile);
                result.failures += failed;
                if (failed == 0) gaveBack(b->path, "changed by " + words.run + ", deleted since");
            }
        } else if (c == nullptr) {
            // Deleted by the run, and still gone.
            if (b != nullptr) {
                const int failed = Recreate(*b, b->isVolatile);
                result.failures += failed;
                if (failed == 0) gaveBack(b->path, "deleted by " + words.run);
            }
        } else {
            result.failures += GiveBackValues(b, w, *c, since, &result.kept, &gave);
            // The values of a key the run made go with it (named as removed), or stay beside a person's.
            if (gave && b != nullptr) gaveBack(c->path, "its values, changed by " + words.run);
        }
    }
    // Keys the run made that hold nothing now, the deepest first.
    for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
        if (isSettled(*path)) continue;
        const Key* c = Find(now, *path);
        if (c == nullptr || Find(wrote, *path) == nullptr || Find(then, *path) != nullptr) continue;
        const int deleted = DeleteIfEmpty(c->path);
        if (deleted > 0) ++result.failures;
        if (deleted == 0) result.given.push_back("removed " + Show(c->path) + ": made by " + words.run);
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
        if (GivesBack(b ? &*b : nullptr, w ? &*w : nullptr, c ? &*c : nullptr, single.key, single.name, since, &result.kept)) {
            const int failed = PutBack(opened, single.name, b ? &*b : nullptr);
            result.failures += failed;
            if (failed == 0) result.given.push_back("gave back " + ValueShown(single.key, single.name) + ": changed by " + words.run);
        }
        RegCloseKey(opened);
    }
    return result;
}
