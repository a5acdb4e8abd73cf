#!/usr/bin/env bash
# Checks the shape of OrvNcDet.dll from the file itself: exports, entry point, imports, version resource,
# the data marker, subsystem version, and that nothing of a C++ runtime came along.
# usage: check_dll.sh OBJDUMP DLL FILE_VERSION PRODUCT_VERSION (the versions as the build defines them: 2.04.02)
set -u
objdump=$1
dll=$2
file_version=$3
product_version=$4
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

# The entry point is NcDetectInitialInit: its export RVA equals AddressOfEntryPoint.
entry=$(awk '/^AddressOfEntryPoint/ {print $2}' <<<"$headers")
# Lines read "[   4] NcDetectInitialInit" and "[   4] +base[   5] 1000 Export RVA".
index=$(awk '$NF == "NcDetectInitialInit" {gsub(/[^0-9]/, "", $0); print}' <<<"$name_table")
rva=$(printf '%s\n' "$headers" | sed -n '/^Export Address Table/,/^$/p' | awk -v n="$index]" '$1 == "[" && $2 == n {print $5}')
check "entry point $entry is NcDetectInitialInit ($rva)" test "$((16#${entry:-0}))" -eq "$((16#${rva:-1}))"

# Imports: exactly what the system calls, name by name, and from no other DLL.
expected_imports="\
ADVAPI32.DLL RegCloseKey RegEnumKeyExA RegOpenKeyExA RegQueryValueExA
KERNEL32.DLL GetModuleHandleA GetProcAddress
MSVCRT.DLL free malloc memset
NETDTECT.DLL DetectCheckPortUsage DetectReadPortUchar DetectWritePortUchar
USER32.DLL wsprintfW"
imports_from() {  # the names imported from one DLL, sorted
    awk -v want="$1" '/DLL Name:/ {dll = toupper($3)} dll == want && NF == 3 && $1 ~ /^[0-9a-f]+$/ {print $3}' \
        <<<"$headers" | LC_ALL=C sort | xargs
}
dlls=$(awk '/DLL Name:/ {print toupper($3)}' <<<"$headers" | LC_ALL=C sort | xargs)
check "imports from exactly $(cut -d' ' -f1 <<<"$expected_imports" | xargs) (got: $dlls)" \
    test "$dlls" = "$(cut -d' ' -f1 <<<"$expected_imports" | xargs)"
while read -r dll_name names; do
    got=$(imports_from "$dll_name")
    check "imports from $dll_name exactly $names (got: $got)" test "$got" = "$names"
done <<<"$expected_imports"

check "subsystem version 4.0 or lower" awk '/^MajorSubsystemVersion/ {major=$2} /^MinorSubsystemVersion/ {minor=$2} END {exit !(major < 4 || (major == 4 && minor == 0))}' <<<"$headers"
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

# No C++ runtime: no static constructors, no exception or type information.
symbols=$("${objdump%objdump}nm" "$dll" 2>/dev/null)
check "no static constructors" bash -c '! grep -q "_GLOBAL__sub_I" <<<"$1"' _ "$symbols"
check "no exception or type information" bash -c '! grep -Eq "__gxx_personality|_ZTI|_ZTS|__cxa_|_Unwind" <<<"$1"' _ "$symbols"
check "no exception tables" bash -c '! "$1" -h "$2" | grep -Eq "\.eh_frame|\.pdata|\.gcc_except_table"' _ "$objdump" "$dll"

echo "$passes passed, $failures failed"
test "$failures" -eq 0
