// The file system as the profile reader needs it: whether a path is a folder, a folder's entries, a whole
// file's text, and how a path relative to a profile is found. On Windows through the calls NT 4.0 has (the C
// runtime's stat family there is not NT 4.0's), on the host through POSIX.
#pragma once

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
