// What a run that writes a machine into the registry changes, saved before it changes anything and given back
// afterwards. The part of the registry the run may change is its area: key trees it deletes or rewrites (every
// key at or below a root, with its class, whether it is volatile, and its values), and single values it sets
// or deletes in keys it keeps. The backup holds two states of the area: as it was before the run, and as the
// run wrote it. Both go into a restore record on disk before the first change, so that when the run is
// killed the next run can tell, key for key and value for value, what still holds what the run wrote (that
// is given back) from what a person, or the system at a session's start, made since (that is kept beside it,
// and named).
//
// What the run writes is foreseen before it writes (its writes played on the saved state), and taken from
// the registry once it has written; where the two differ, the record is written again with the latter.
//
// The save and the record on disk are in win32_restore_record.cpp, the giving back in
// win32_restore_giveback.cpp; ncdetect.exe is their one user.
//
// The calls are the wide ones, so that names and string data beyond ASCII come back as they were, not
// through the ANSI code page.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/registry_writer.h"

class RegistryBackup {
public:
    // What the giving back did: how many keys or values could not be put back; each key it gave back or
    // removed ("gave back HKLM\...\NetworkCards\77: deleted by the stopped run"); and what it kept (a
    // person's key or value, or one the system made at a session's start), each as
    // "HKLM\...\NetworkCards\78: added after the stopped run".
    struct GivenBack {
        int failures = 0;
        std::vector<std::string> given;
        std::vector<std::string> kept;
    };

    // The words of a giving back: who changed the area ("the stopped run") and when the others did ("after
    // the stopped run").
    struct Words {
        std::string run;
        std::string since;
    };

    // Adds the tree at `key` (below HKEY_LOCAL_MACHINE) to the area: a run may delete or rewrite all of it.
    void SaveTree(const std::string& key);

    // Adds what a run that writes `key`'s value `name` (or creates `key`) changes: the value, or, when a key
    // on the path is missing, the tree of the first missing key, which the run creates.
    void SaveValue(const std::string& key, const std::string& name);

    // Adds what creating `key` changes: the tree of the first missing key on its path, if any.
    void SaveKey(const std::string& key);

    // Takes what the area holds now, before the run writes it, and names the session the run writes in.
    void TakeBefore(const std::string& sessionName);

    // Plays `write`, the run's writes, on the saved state instead of the registry: what the run will write.
    void Foresee(const std::function<void(RegistryWriter&)>& write);

    // Takes what the area holds once the run has written it; answers whether that differs from the foreseen.
    bool TakeWritten();

    const std::string& Session() const { return session; }

    // Writes the restore record to `path` (whole, or not at all): "" or why it could not.
    std::string WriteRecord(const std::string& path) const;

    // Reads a restore record: "" or what is wrong with it.
    std::string ReadRecord(const std::string& path);

    // Gives back what the run changed, key by key and value by value: a key or value the run deleted or
    // replaced gets what it held before the run wherever it is still gone or still holds what the run wrote.
    // What anyone else made or changed since is kept beside it and named with `words.since`; a key the run
    // deleted that was made again since (at a new session's start, the system makes some of its keys anew)
    // gets back what it held, and what the other made in it stays. With `sameSession` false the session
    // the run wrote in has ended: the volatile keys it wrote, and those it found, went with it, and the
    // system has made its own anew, so those are left as they are.
    GivenBack GiveBack(bool sameSession, const Words& words) const;

    bool Empty() const { return roots.empty() && singles.empty(); }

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

private:
    class Foreseer;

    void AddRoot(const std::wstring& root);
    // Whether a folded path lies at or below a root of the area.
    bool Covered(const std::wstring& folded) const;
    // What the area holds now; with `probeVolatile` each key is asked whether it is volatile (which briefly
    // makes a subkey), as a key put back must be made the same way.
    State Take(bool probeVolatile) const;

    std::vector<std::wstring> roots;
    std::vector<Single> singles;
    State before, written;
    std::string session;
};

// What the save and the giving back share: the registry's ways with names, and its keys read and made.
namespace restore_area {

// Whether a folded path is `ancestor` or lies below it.
bool AtOrBelow(const std::wstring& folded, const std::wstring& ancestor);
// Key and value names are told apart without regard to case, as the registry does.
std::wstring Folded(std::wstring text);
// A key as a person finds it in the registry editor.
std::string Show(const std::wstring& path);
// Key paths as the ANSI calls of the writer see them.
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);
// HKEY_LOCAL_MACHINE\Hardware, which the system makes anew in every session, and every key below it.
bool IsVolatilePath(const std::wstring& folded);
// Adds `path` and every key below it, each asked whether it is volatile when `probeVolatile`.
void TakeKeys(const std::wstring& path, bool probeVolatile, std::map<std::wstring, RegistryBackup::Key>* keys);
// The names of the keys right below an open key, in the registry's order.
std::vector<std::wstring> SubkeysOf(HKEY opened);
// Whether the key at `path` is volatile now: false when it cannot tell.
bool IsVolatileNow(const std::wstring& path);
std::optional<RegistryBackup::Value> QueryValue(HKEY key, const std::wstring& name);

}  // namespace restore_area
