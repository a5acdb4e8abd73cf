// ncdetect.exe runs on Windows NT 4.0, so it imports only what NT 4.0's system DLLs export. The C++
// runtime's file buffer, which the command line library's configuration-file reader brings in, asks the C
// runtime for _fstat64, which msvcrt.dll gained only with Windows XP. This answers it from calls NT 4.0 has;
// linked into the program, it stands in the slot the import would fill, so the import never comes along.
#include <windows.h>

#include <errno.h>
#include <io.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// What the file buffer asks: whether the descriptor is a regular file, and its size.
int __cdecl DescriptorStatus(int descriptor, struct _stat64* status) {
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    memset(status, 0, sizeof *status);
    switch (GetFileType(file) & ~FILE_TYPE_REMOTE) {
    case FILE_TYPE_DISK: {
        DWORD high = 0;
        const DWORD low = GetFileSize(file, &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
            errno = EBADF;
            return -1;
        }
        status->st_mode = _S_IFREG | _S_IREAD | _S_IWRITE;
        status->st_nlink = 1;
        status->st_size = static_cast<__int64>(static_cast<unsigned __int64>(high) << 32 | low);
        return 0;
    }
    case FILE_TYPE_CHAR:
        status->st_mode = _S_IFCHR;
        status->st_dev = status->st_rdev = static_cast<_dev_t>(descriptor);
        return 0;
    case FILE_TYPE_PIPE:
        status->st_mode = _S_IFIFO;
        return 0;
    default:
        errno = EBADF;
        return -1;
    }
}

}  // namespace

// The import's address slot, through which the C++ runtime calls.
extern "C" int(__cdecl* const importedFstat64)(int, struct _stat64*) __asm__("__imp___fstat64") = DescriptorStatus;
