#!/usr/bin/env bash
# Checks the shape of OrvNcDet.dll from the file itself: exports, entry point, imports, version resource,
# the data marker, subsystem version, and that nothing of a C++ runtime came along. With the Windows
# programs named too, checks that each loads on Windows NT 4.0: its subsystem version, and its imports
# name for name.
# usage: check_dll.sh OBJDUMP OrvNcDet.dll FILE_VERSION PRODUCT_VERSION [ncdetect.exe conformance.exe]
# (the versions as the build defines them: 2.04.02)
set -u
objdump=$1
dll=$2
file_version=$3
product_version=$4
programs=("${@:5}")
failures=0
passes=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then passes=$((passes + 1)); else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

headers=$("$objdump" -p "$dll")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Exports: exactly the eleven plain names.
expected_exports="NcDetectCloseHandle NcDetectCreateHandle NcDetectFirstNext NcDetectIdentify NcDetectInitialInit NcDetectOpenHandle NcDetectParamRange NcDetectQueryCfg NcDetectQueryMask NcDetectQueryParameterName NcDetectVerifyCfg"
name_table=$(printf '%s\n' "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -P '^\t\[')
exports=$(awk '{print $NF}' <<<"$name_table" | sort | xargs)
check "exports are the eleven plain names (got: $exports)" test "$exports" = "$expected_exports"

check "a PE32 image for x86" grep -q 'file format pei-i386' <<<"$headers"
pe_header=$(od -An -tu4 -j60 -N4 "$dll" | tr -d ' ')
stamp=$(od -An -tx4 -j$((pe_header + 8)) -N4 "$dll" | tr -d ' ')
check "no time stamp in the image, so that every build gives the same bytes (got 0x$stamp)" test "$stamp" = 00000000

# The entry point is NcDetectInitialInit: its export RVA equals AddressOfEntryPoint.
entry=$(awk '/^AddressOfEntryPoint/ {print $2}' <<<"$headers")
# Lines read "[   4] NcDetectInitialInit" and "[   4] +base[   5] 1000 Export RVA".
index=$(awk '$NF == "NcDetectInitialInit" {gsub(/[^0-9]/, "", $0); print}' <<<"$name_table")
rva=$(printf '%s\n' "$headers" | sed -n '/^Export Address Table/,/^$/p' | awk -v n="$index]" '$1 == "[" && $2 == n {print $5}')
check "entry point $entry is NcDetectInitialInit ($rva)" test "$((16#${entry:-0}))" -eq "$((16#${rva:-1}))"

imports_from() {  # imports_from HEADERS DLL: the names an image imports from one DLL, sorted
    awk -v want="$2" '/DLL Name:/ {dll = toupper($3)} dll == want && NF == 3 && $1 ~ /^[0-9a-f]+$/ {print $3}' \
        <<<"$1" | LC_ALL=C sort -u | xargs
}
check_imports() {  # check_imports IMAGE HEADERS EXPECTED: exactly EXPECTED (lines "DLL name..."), from no other DLL
    local image=$1 image_headers=$2 expected=$3 dlls dll_name names got
    dlls=$(awk '/DLL Name:/ {print toupper($3)}' <<<"$image_headers" | LC_ALL=C sort -u | xargs)
    check "$image imports from exactly $(cut -d' ' -f1 <<<"$expected" | xargs) (got: $dlls)" \
        test "$dlls" = "$(cut -d' ' -f1 <<<"$expected" | xargs)"
    while read -r dll_name names; do
        got=$(imports_from "$image_headers" "$dll_name")
        check "$image imports from $dll_name exactly $names (got: $got)" test "$got" = "$names"
    done <<<"$expected"
}
subsystem_at_most_4_0() {  # the NT 4.0 loader refuses an image that asks for a later subsystem
    awk '/^MajorSubsystemVersion/ {major=$2} /^MinorSubsystemVersion/ {minor=$2} END {exit !(major < 4 || (major == 4 && minor == 0))}'
}

# Imports: exactly what the system calls, name by name, and from no other DLL.
expected_imports="\
ADVAPI32.DLL RegCloseKey RegEnumKeyExA RegOpenKeyExA RegQueryValueExA
KERNEL32.DLL GetModuleHandleA GetProcAddress
MSVCRT.DLL free malloc memset
NETDTECT.DLL DetectCheckPortUsage DetectReadPortUchar DetectWritePortUchar
USER32.DLL wsprintfW"
check_imports OrvNcDet.dll "$headers" "$expected_imports"

check "subsystem version 4.0 or lower" subsystem_at_most_4_0 <<<"$headers"
check "no thread-local storage" grep -Eq 'Entry 9 0+ 0+ Thread Storage Directory' <<<"$headers"

# The data image opens with the marker string.
i686-w64-mingw32-objcopy -O binary --only-section=.data "$dll" "$work/data" 2>/dev/null || "${objdump%objdump}objcopy" -O binary --only-section=.data "$dll" "$work/data"
marker="VeRsIoN=OrvNcDet.DLL $file_version (for OrvRIdur $product_version)"
check "the data image begins with the marker" test "$(head -c ${#marker} "$work/data")" = "$marker"

# The version resource: the fixed file info (its signature and structure version, then the file and the
# product version, each as two little-endian 32-bit words: 2.04.30 is 0x00020004 0x001e0000) and the texts.
"${objdump%objdump}objcopy" -O binary --only-section=.rsrc "$dll" "$work/rsrc"
fixed=$(od -An -tx1 -v "$work/rsrc" | tr -d ' \n')
le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
version_words() {  # 2.04.30 -> its two words as the bytes of the file
    local a b c d
    IFS=. read -r a b c d <<<"$1"
    a=$((10#${a:-0})) b=$((10#${b:-0})) c=$((10#${c:-0})) d=$((10#${d:-0}))
    printf '%s%s' "$(le32 $((a << 16 | b)))" "$(le32 $((c << 16 | d)))"
}
fixed_info="bd04effe00000100$(version_words "$file_version")$(version_words "$product_version")"
check "fixed version info: file $file_version, product $product_version ($fixed_info)" grep -q "$fixed_info" <<<"$fixed"
utf16() { printf '%s' "$1" | iconv -f ascii -t utf-16le | od -An -tx1 -v | tr -d ' \n'; }
# A value's text follows its name's terminator and the padding to a 32-bit boundary.
check "FileVersion text $file_version" grep -Eq "$(utf16 FileVersion)(00)+$(utf16 "$file_version")0000" <<<"$fixed"
check "ProductVersion text $product_version" grep -Eq "$(utf16 ProductVersion)(00)+$(utf16 "$product_version")0000" <<<"$fixed"

# The shipped DLL has no symbol table and names no build folder, so that every build of one commit gives the
# same bytes. Its symbols stay in the unstripped image beside it (OrvNcDet.dbg), which must be the same DLL.
debug_image=${dll%.dll}.dbg
build_folder=$(cd "$(dirname "$dll")" && pwd)
check "the DLL carries no symbol table" bash -c '"$1" "$2" 2>&1 | grep -q "no symbols"' _ "${objdump%objdump}nm" "$dll"
check "the DLL names no build folder ($build_folder)" \
    bash -c '! grep -qaF -e "$1" -e "$(tr / _ <<<"$1")" -e "libnetdtect_a" "$2"' _ "$build_folder" "$dll"
check "$(basename "$debug_image") stripped is the DLL byte for byte" \
    bash -c 'SOURCE_DATE_EPOCH=0 "$1" --strip-all -o "$2" "$3" && cmp -s "$2" "$4"' _ "${objdump%objdump}strip" "$work/stripped" "$debug_image" "$dll"

# No C++ runtime: no static constructors, no exception or type information (read from the symbols).
symbols=$("${objdump%objdump}nm" "$debug_image" 2>/dev/null)
check "the symbols name the DLL's exports" grep -q "NcDetectInitialInit" <<<"$symbols"
check "no static constructors" bash -c '! grep -q "_GLOBAL__sub_I" <<<"$1"' _ "$symbols"
check "no exception or type information" bash -c '! grep -Eq "__gxx_personality|_ZTI|_ZTS|__cxa_|_Unwind" <<<"$1"' _ "$symbols"
check "no exception tables" bash -c '! "$1" -h "$2" | grep -Eq "\.eh_frame|\.pdata|\.gcc_except_table"' _ "$objdump" "$dll"

# The Windows programs run on Windows NT 4.0, the system the DLL is for. Every name below is one that NT
# 4.0's own KERNEL32, ADVAPI32 and USER32 export, and its msvcrt.dll: the C runtime names are those of
# Visual C++ 4.x's runtime, which NT 4.0 ships, and none of the later families (the 64-bit time stat calls,
# _wfullpath's wide-path relatives, the Windows 2000 volume and hard-link calls, RegDeleteTree of Vista).
# A new import fails here until someone has checked that NT 4.0 has it and added it to its list.
declare -A program_imports
program_imports[ncdetect.exe]="\
ADVAPI32.DLL RegCloseKey RegCreateKeyExA RegCreateKeyExW RegDeleteKeyA RegDeleteKeyW RegDeleteValueA RegDeleteValueW RegEnumKeyExA RegEnumKeyExW RegEnumValueW RegOpenKeyExA RegOpenKeyExW RegQueryInfoKeyA RegQueryInfoKeyW RegQueryValueExA RegQueryValueExW RegSetValueExA RegSetValueExW
KERNEL32.DLL CloseHandle CreateFileA CreateMutexA CreatePipe CreateProcessA CreateSemaphoreW DeleteCriticalSection DeleteFileA EnterCriticalSection FindClose FindFirstFileA FindNextFileA FindResourceA FlushFileBuffers FormatMessageA FreeLibrary GetCurrentProcessId GetCurrentThreadId GetExitCodeProcess GetFileAttributesA GetFileSize GetFileType GetLastError GetModuleFileNameA GetModuleHandleA GetModuleHandleW GetProcAddress GetStartupInfoA GetStdHandle GetSystemTime GetVersion GetWindowsDirectoryA InitializeCriticalSection IsDBCSLeadByteEx LeaveCriticalSection LoadLibraryA LoadLibraryExA LoadLibraryW LoadResource LocalFree LockResource MoveFileExA MultiByteToWideChar ReadFile ReleaseMutex ReleaseSemaphore SearchPathA SetConsoleCtrlHandler SetHandleInformation SetLastError SetUnhandledExceptionFilter SizeofResource Sleep TlsAlloc TlsFree TlsGetValue TlsSetValue VirtualProtect VirtualQuery WaitForSingleObject WideCharToMultiByte WriteFile lstrcmpiA
MSVCRT.DLL __getmainargs __initenv __mb_cur_max __p__acmdln __p__commode __p__fmode __set_app_type __setusermatherr _amsg_exit _cexit _close _errno _fdopen _filelengthi64 _fileno _get_osfhandle _initterm _iob _isatty _lock _lseeki64 _onexit _read _stat _unlock _wfopen _write abort atoi calloc exit fclose ferror fflush fgetpos fopen fprintf fputc fputs fread free fsetpos fwrite getc getenv getwc isalnum isalpha islower isspace isupper iswctype isxdigit localeconv malloc memchr memcmp memcpy memmove memset putc putwc realloc setlocale setvbuf signal strchr strcmp strcoll strerror strftime strlen strncmp strtoul strxfrm tolower toupper towlower towupper ungetc ungetwc vfprintf wcscoll wcsftime wcslen wcsxfrm
USER32.DLL wsprintfA"
program_imports[conformance.exe]="\
ADVAPI32.DLL RegCloseKey RegCreateKeyExA RegDeleteKeyA RegDeleteValueA RegEnumKeyExA RegOpenKeyExA RegQueryInfoKeyA RegSetValueExA
KERNEL32.DLL CloseHandle CreateSemaphoreW DeleteCriticalSection EnterCriticalSection FormatMessageA FreeLibrary GetCurrentThreadId GetLastError GetModuleHandleA GetModuleHandleW GetProcAddress GetStartupInfoW InitializeCriticalSection IsDBCSLeadByteEx LeaveCriticalSection LoadLibraryA LoadLibraryW LocalFree MultiByteToWideChar ReleaseSemaphore SetLastError SetUnhandledExceptionFilter Sleep TlsAlloc TlsFree TlsGetValue TlsSetValue VirtualProtect VirtualQuery WaitForSingleObject WideCharToMultiByte
MSVCRT.DLL __mb_cur_max __p__commode __p__fmode __p__wcmdln __set_app_type __setusermatherr __wgetmainargs __winitenv _amsg_exit _cexit _close _errno _initterm _iob _lock _onexit _read _unlock abort atoi calloc exit fprintf fputc fputs free fwrite iswctype localeconv malloc memchr memcmp memcpy memmove memset realloc setlocale signal strchr strcmp strcoll strerror strftime strlen strncmp strxfrm towlower towupper vfprintf wcscoll wcsftime wcslen wcsxfrm"
for program in "${programs[@]}"; do
    name=$(basename "$program")
    program_headers=$("$objdump" -p "$program")
    check "$name is a PE32 image for x86" grep -q 'file format pei-i386' <<<"$program_headers"
    check "$name asks for subsystem version 4.0 or lower" subsystem_at_most_4_0 <<<"$program_headers"
    if [ -z "${program_imports[$name]:-}" ]; then
        check "$name has a list of the imports NT 4.0 has" false
        continue
    fi
    check_imports "$name" "$program_headers" "${program_imports[$name]}"
done

echo "$passes passed, $failures failed"
test "$failures" -eq 0
