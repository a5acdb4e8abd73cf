#include "machine/files.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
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

namespace {

// The new file's name beside `target`: hidden where a dot hides, and told apart from every other run's and every
// other output's by the process and a count.
std::string BesideName(const std::string& target, unsigned attempt) {
    static std::atomic<unsigned> made{0};
#ifdef _WIN32
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    return DirectoryOf(target) + "." + FileNameOf(target) + "." + std::to_string(process) + "." +
           std::to_string(made.fetch_add(1) + attempt) + ".new";
}

constexpr unsigned NAME_ATTEMPTS = 100;  // names taken by files left from killed runs, tried past

#ifdef _WIN32
// A Win32 error in the words the C runtime gives the same failure on the host.
std::string WindowsError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return strerror(ENOENT);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_WRITE_PROTECT: return strerror(EACCES);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return strerror(ENOSPC);
        default: return "Windows error " + std::to_string(error);
    }
}

HANDLE HandleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
#endif

}  // namespace

WholeFile::~WholeFile() { Discard(); }

void WholeFile::Close() {
    if (handle == CLOSED) return;
#ifdef _WIN32
    CloseHandle(HandleOf(handle));
#else
    close(static_cast<int>(handle));
#endif
    handle = CLOSED;
}

void WholeFile::Discard() {
    Close();
    if (fresh.empty()) return;
#ifdef _WIN32
    DeleteFileA(fresh.c_str());
#else
    unlink(fresh.c_str());
#endif
    fresh.clear();
}

std::string WholeFile::Open(const std::string& path) {
    Discard();
    target = path;
    failed.clear();
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return strerror(EISDIR);
    // A target there already: one that may not be written is refused as writing it in place would be; a
    // device (NUL, CON) is written in place.
    const HANDLE existing = CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return WindowsError(error);
    } else if (GetFileType(existing) != FILE_TYPE_DISK) {
        handle = reinterpret_cast<intptr_t>(existing);
        return "";
    } else {
        CloseHandle(existing);
    }
    for (unsigned attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::string name = BesideName(target, attempt);
        const HANDLE made = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made != INVALID_HANDLE_VALUE) {
            handle = reinterpret_cast<intptr_t>(made);
            fresh = name;
            return "";
        }
        if (const DWORD error = GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return WindowsError(error);
    }
    return strerror(EEXIST);
#else
    // A symbolic link stays a link: the file it names is the one replaced.
    struct stat link;
    if (lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char real[PATH_MAX];
        if (realpath(path.c_str(), real) != nullptr) target = real;
    }
    struct stat info;
    const bool exists = stat(target.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return strerror(EISDIR);
    // What the system's own folders name (/dev/stdout, /proc/self/fd/1) is written where it leads, even where
    // that is a plain file: the shell's redirection holds that file open.
    const bool system = path.starts_with("/dev/") || path.starts_with("/proc/");
    if (exists && (system || !S_ISREG(info.st_mode))) {
        target = path;
        const int descriptor = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (descriptor < 0) return strerror(errno);
        handle = descriptor;
        return "";
    }
    // A file that may not be written is refused, as writing it in place would be, though its folder would take
    // a new one.
    if (exists && access(target.c_str(), W_OK) != 0) return strerror(errno);
    for (unsigned attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::string name = BesideName(target, attempt);
        const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            // The replaced file's permissions stay; a new file has those the process's mask gives.
            if (exists) fchmod(descriptor, info.st_mode & 07777);
            handle = descriptor;
            fresh = name;
            return "";
        }
        if (errno != EEXIST) return strerror(errno);
    }
    return strerror(EEXIST);
#endif
}

std::string WholeFile::Write(const char* bytes, size_t size) {
    if (handle == CLOSED) return failed.empty() ? strerror(EBADF) : failed;
    if (!failed.empty()) return failed;
    size_t done = 0;
    while (done < size) {
#ifdef _WIN32
        const DWORD part = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
        DWORD wrote = 0;
        if (!WriteFile(HandleOf(handle), bytes + done, part, &wrote, nullptr) || wrote == 0) {
            failed = WindowsError(GetLastError());
            return failed;
        }
#else
        const ssize_t wrote = write(static_cast<int>(handle), bytes + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            failed = strerror(wrote < 0 ? errno : ENOSPC);
            return failed;
        }
#endif
        done += static_cast<size_t>(wrote);
    }
    return "";
}

std::string WholeFile::Commit() {
    if (handle == CLOSED) return failed.empty() ? strerror(EBADF) : failed;
    if (failed.empty()) {
#ifdef _WIN32
        if (!fresh.empty() && !FlushFileBuffers(HandleOf(handle))) failed = WindowsError(GetLastError());
        if (!CloseHandle(HandleOf(handle)) && failed.empty()) failed = WindowsError(GetLastError());
        handle = CLOSED;
        if (failed.empty() && !fresh.empty() &&
            !MoveFileExA(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            failed = WindowsError(GetLastError());
#else
        const int descriptor = static_cast<int>(handle);
        handle = CLOSED;
        if (!fresh.empty() && fsync(descriptor) != 0) failed = strerror(errno);
        if (close(descriptor) != 0 && failed.empty()) failed = strerror(errno);
        if (failed.empty() && !fresh.empty() && rename(fresh.c_str(), target.c_str()) != 0) failed = strerror(errno);
#endif
        if (failed.empty()) fresh.clear();  // it is the target now
    }
    Discard();
    return failed;
}

std::string WriteWholeFile(const std::string& path, const std::string& bytes) {
    WholeFile file;
    if (std::string why = file.Open(path); !why.empty()) return why;
    if (std::string why = file.Write(bytes); !why.empty()) return why;
    return file.Commit();
}
