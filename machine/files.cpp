#include "machine/files.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

bool IsDirectory(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

std::vector<DirectoryEntry> EntriesOf(const std::string& folder) {
    std::vector<DirectoryEntry> entries;
    const auto add = [&](const char* name, bool directory) {
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) entries.push_back({name, directory});
    };
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return entries;
    do add(found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    while (FindNextFileA(search, &found));
    FindClose(search);
#else
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return entries;
    while (const dirent* entry = readdir(directory)) add(entry->d_name, IsDirectory(folder + "/" + entry->d_name));
    closedir(directory);
#endif
    return entries;
}

std::string ReadWholeFile(const std::string& path, std::string* text) {
    if (IsDirectory(path)) return "it is a directory";
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return strerror(errno);
    text->clear();
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) text->append(chunk, got);
    const bool failed = ferror(file) != 0;
    const int error = errno;
    fclose(file);
    return failed ? strerror(error) : "";
}

std::string ProfilesIn(const std::string& directory) {
    const auto profilesOf = [](const std::string& folder, const std::string& prefix) {
        std::vector<std::string> names;
        for (const DirectoryEntry& entry : EntriesOf(folder))
            if (!entry.directory && entry.name.size() > 5 && entry.name.ends_with(".toml"))
                names.push_back(prefix + entry.name);
        std::sort(names.begin(), names.end());
        return names;
    };
    std::vector<std::string> names = profilesOf(directory, "");
    if (names.empty()) {
        std::vector<std::string> folders;
        for (const DirectoryEntry& entry : EntriesOf(directory))
            if (entry.directory) folders.push_back(entry.name);
        std::sort(folders.begin(), folders.end());
        for (const std::string& folder : folders) {
            names = profilesOf(directory + "/" + folder, folder + "/");
            if (!names.empty()) break;
        }
    }
    if (names.empty()) return "it holds no .toml file";
    constexpr size_t SHOWN = 3;
    std::string list;
    for (size_t i = 0; i < names.size() && i < SHOWN; ++i) list += (i ? ", " : "") + names[i];
    return "it holds " + list + (names.size() > SHOWN ? ", ..." : "");
}

bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
    return path.starts_with('/') || path.starts_with('\\') || (path.size() > 2 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
#else
    return path.starts_with('/');
#endif
}


namespace {

// Where the path's last folder ends: its last separator, or npos for a bare file name.
size_t LastSeparator(const std::string& path) {
#ifdef _WIN32
    return path.find_last_of("/\\");
#else
    return path.find_last_of('/');
#endif
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
    const size_t slash = LastSeparator(path);
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
