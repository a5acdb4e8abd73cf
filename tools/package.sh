#!/usr/bin/env bash
# Builds the release archive OrvNcDet-<version>.zip: OrvNcDet.dll, ncdetect.exe, the stand-in netdtect.dll
# that ncdetect.exe --machine needs under Wine (in wine/, apart from the DLL), the example machines, the
# documents and a SHA-256 list of them all, so that an integrator takes the DLL from a release rather than
# from a build tree.
#
# usage: tools/package.sh [--from BUILD_DIR] [--check DLL] [OUT_DIR]
#   without --from   builds first (tools/build.sh, into build/) and packs what build/windows holds
#   --from DIR       packs the Windows build under DIR/windows as it stands
#   --check DLL      then opens the archive again and checks its list of sums and that its OrvNcDet.dll is
#                    DLL byte for byte (the test command checks the DLL it tested so)
#   OUT_DIR          where the archive goes (default: the build directory)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="" tested_dll="" out_dir=""
while [ $# -gt 0 ]; do
    case $1 in
        --from) build_dir=$2; shift 2 ;;
        --check) tested_dll=$2; shift 2 ;;
        -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "package.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
        *) out_dir=$1; shift ;;
    esac
done
if [ -z "$build_dir" ]; then
    bash tools/build.sh
    build_dir=build
fi
out_dir=${out_dir:-$build_dir}

windows=$build_dir/windows

for built in OrvNcDet.dll OrvNcDet.map OrvNcDet.dbg ncdetect.exe netdtect.dll; do
    [ -f "$windows/$built" ] || { echo "package.sh: $windows/$built is missing: the Windows build needs the mingw-w64 cross compiler (tools/install-deps.sh)" >&2; exit 1; }
done

# The versions the Windows build gave the DLL's version resource, from the header it wrote.
version_header=$windows/generated/orvncdet_version.h
version_of() { sed -n "s/^#define $1 \"\([0-9.]*\)\"$/\1/p" "$version_header" 2>/dev/null; }
version=$(version_of ORVNCDET_FILE_VERSION)
driver_version=$(version_of ORVNCDET_PRODUCT_VERSION)
[ -n "$version" ] && [ -n "$driver_version" ] || { echo "package.sh: no version in $version_header" >&2; exit 1; }

name=OrvNcDet-$version
mkdir -p "$out_dir"
archive=$(cd "$out_dir" && pwd)/$name.zip
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
root=$staging/$name
mkdir -p "$root/machines" "$root/docs" "$root/wine"
cp "$windows/OrvNcDet.dll" "$windows/OrvNcDet.map" "$windows/OrvNcDet.dbg" "$windows/ncdetect.exe" "$root/"
cp "$windows/netdtect.dll" "$root/wine/"
cp ncdetect/ncdetect-wine.sh "$root/ncdetect-wine"
chmod 755 "$root/ncdetect-wine"
cp examples/machines/*.toml examples/machines/*.reg "$root/machines/"
cp docs/*.md "$root/docs/"

# Read on the machines the DLL is for: CRLF line ends.
sed 's/$/\r/' > "$root/README.txt" <<EOF
OrvNcDet $version (for OrvRIdur $driver_version)

OrvNcDet.dll       the network-card detection library that the Windows NT network setup loads to find
                   Orvell 16/4 Token Ring adapters; it goes with the OrvRIdur driver's setup files
OrvNcDet.map       the linker's map of OrvNcDet.dll: the address of every function and datum, for reading
                   a crash address from the field
OrvNcDet.dbg       OrvNcDet.dll with its symbol table, for the same; never install it (stripped, it is
                   OrvNcDet.dll byte for byte)
ncdetect.exe       plays the network setup against the OrvNcDet.dll beside it and reports what it finds
                   (ncdetect.exe --help)
ncdetect-wine      runs ncdetect.exe under Wine in a Wine prefix of its own (sh ncdetect-wine --help)
machines\\          example machine profiles for ncdetect.exe --machine, which runs only under Wine
docs\\              the machine profile format, the report and its JSON form
wine\\netdtect.dll  a stand-in for the platform's netdtect.dll that answers with the simulated boards of a
                   machine profile. Under Wine ncdetect.exe loads it from here when no netdtect.dll is
                   found otherwise. It is a test tool: never install it on a real machine, whose own
                   netdtect.dll (in the system folder, from the network setup) OrvNcDet.dll uses.

On Windows NT: copy OrvNcDet.dll and ncdetect.exe into one folder on the machine (nothing else is needed;
the wine folder stays behind) and run "ncdetect.exe" there, or "ncdetect.exe --explain" to see why the
setup found what it found. It reads that machine's registry and hardware and writes nothing.

Under Wine (on Linux): from this folder, "sh ncdetect-wine --machine machines/showcase.toml". The script
uses a prefix of its own (~/.local/share/OrvNcDet/wineprefix, or NCDETECT_WINEPREFIX), never your
everyday one. --machine writes the profile into that prefix's registry for the run and gives every key and
value back afterwards; a run that is killed leaves a record that the next run applies first.

SHA256SUMS         the SHA-256 of every file here: sha256sum -c SHA256SUMS
EOF

(cd "$root" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum > SHA256SUMS)
rm -f "$archive"
(cd "$staging" && find "$name" -type f | LC_ALL=C sort > files && cmake -E tar cf "$archive" --format=zip --files-from=files)
echo "$archive"

if [ -n "$tested_dll" ]; then
    unpacked=$staging/unpacked
    mkdir -p "$unpacked"
    (cd "$unpacked" && cmake -E tar xf "$archive")
    (cd "$unpacked/$name" && sha256sum --quiet -c SHA256SUMS) || { echo "package.sh: the archive's files do not match its SHA256SUMS" >&2; exit 1; }
    if ! cmp -s "$unpacked/$name/OrvNcDet.dll" "$tested_dll"; then
        echo "package.sh: the archive's OrvNcDet.dll is not $tested_dll" >&2
        exit 1
    fi
    echo "the archive's OrvNcDet.dll is $tested_dll, and every file matches SHA256SUMS"
fi
