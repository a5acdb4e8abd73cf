// The file system as the profile reader needs it: whether a path is a folder, a folder's entries, a whole
// file's text, and how a path relative to a profile is found. On Windows through the calls NT 4.0 has (the C
// runtime's stat family there is not NT 4.0's), on the host through POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

bool IsDirectory(const std::string& path);

struct DirectoryEntry {
    std::string name;
    bool directory = false;
};
// The entries of a folder, "." and ".." left out, in no particular order; none when it cannot be read.
std::vector<DirectoryEntry> EntriesOf(const std::string& folder);

// Reads all of a file; answers "" or why it cannot, in the system's words.
std::string ReadWholeFile(const std::string& path, std::string* text);

// A few of the machine profiles in a directory, or else in its folders, for a message that names them.
std::string ProfilesIn(const std::string& directory);

bool IsAbsolutePath(const std::string& path);
// The folder part of `path` with its separator ("" for a bare file name).
std::string DirectoryOf(const std::string& path);
// The file's name alone, its folders left out: what a recording may say of a path on the machine it was made on.
std::string FileNameOf(const std::string& path);

// A file written whole or not at all. Its bytes go to a new file beside the target, in the target's folder, which
// is moved over the target only when all of them are written and flushed: a run that is refused or fails, or a
// write that fails, leaves the target as it was, byte for byte, or absent if it was. A target that is no plain
// file (a device such as /dev/stdout, a pipe) is written in place, since nothing can be put beside it; a
// symbolic link keeps pointing where it did, and the file it names is replaced.
class WholeFile {
public:
    WholeFile() = default;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile();  // a new file never moved over its target goes

    // Makes the new file beside `target`, so that a target that cannot be written is known before anything
    // runs: "" or why it cannot be ("Is a directory", "No such file or directory", ...).
    std::string Open(const std::string& target);
    // Adds bytes to the new file: "" or why they cannot be written (the file then goes at Commit).
    std::string Write(const char* bytes, size_t size);
    std::string Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
    // Moves the new file over the target: "" or why not, the target then as it was. Once only.
    std::string Commit();
    bool IsOpen() const { return handle != CLOSED; }

private:
    void Close();
    void Discard();

    static constexpr intptr_t CLOSED = -1;  // no descriptor, and INVALID_HANDLE_VALUE on Windows
    intptr_t handle = CLOSED;  // the new file's descriptor (a HANDLE on Windows), or the target's when written in place
    std::string target;         // the file the bytes are for
    std::string fresh;          // the new file beside it; "" when the target is written in place
    std::string failed;         // why a write failed, kept for Commit
};

// A WholeFile as a stream, for a writer that streams (the pages): the bytes go through a buffer of its own, and a
// write that fails is the WholeFile's to tell at Commit. Flushed when it goes.
class WholeFileBuffer : public std::streambuf {
public:
    explicit WholeFileBuffer(WholeFile& into) : file(into) { setp(buffer, buffer + sizeof buffer); }
    ~WholeFileBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        const std::string why = file.Write(pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(buffer, buffer + sizeof buffer);
        return why.empty() ? 0 : -1;
    }

private:
    WholeFile& file;
    char buffer[1 << 16];
};

// Writes `bytes` to `path` through a WholeFile: "" or why not, the file then as it was.
std::string WriteWholeFile(const std::string& path, const std::string& bytes);
