#!/usr/bin/env bash
# Checks the shape of OrvNcDet.dll from the file itself: exports, entry point, imports, version resource,
# the data marker, subsystem version, and that nothing of a C++ runtime came along.
set -u
objdump=$1
dll=$2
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
marker="VeRsIoN=OrvNcDet.DLL 2.04.02 (for OrvRIdur 2.04.30)"
check "the data image begins with the marker" test "$(head -c ${#marker} "$work/data")" = "$marker"

# The version resource: the fixed file info (signature, then file 2.4.2.0 and product 2.4.30.0) and the texts.
"${objdump%objdump}objcopy" -O binary --only-section=.rsrc "$dll" "$work/rsrc"
fixed=$(od -An -tx1 -v "$work/rsrc" | tr -d ' \n')
check "fixed version info: file 2.04.02, product 2.04.30" grep -q 'bd04effe0000010004000200000002000400020000001e00' <<<"$fixed"
utf16() { printf '%s' "$1" | iconv -f ascii -t utf-16le | od -An -tx1 -v | tr -d ' \n'; }
# A value's text follows its name's terminator and the padding to a 32-bit boundary.
check "FileVersion text 2.04.02" grep -Eq "$(utf16 FileVersion)(00)+$(utf16 2.04.02)0000" <<<"$fixed"
check "ProductVersion text 2.04.30" grep -Eq "$(utf16 ProductVersion)(00)+$(utf16 2.04.30)0000" <<<"$fixed"

# No C++ runtime: no static constructors, no exception or type information.
symbols=$("${objdump%objdump}nm" "$dll" 2>/dev/null)
check "no static constructors" bash -c '! grep -q "_GLOBAL__sub_I" <<<"$1"' _ "$symbols"
check "no exception or type information" bash -c '! grep -Eq "__gxx_personality|_ZTI|_ZTS|__cxa_|_Unwind" <<<"$1"' _ "$symbols"
check "no exception tables" bash -c '! "$1" -h "$2" | grep -Eq "\.eh_frame|\.pdata|\.gcc_except_table"' _ "$objdump" "$dll"

echo "$passes passed, $failures failed"
test "$failures" -eq 0
