#!/usr/bin/env bash
# Builds the release archive OrvNcDet-<version>.zip: OrvNcDet.dll, ncdetect.exe, the stand-in netdtect.dll
# that ncdetect.exe --machine needs under Wine and the contract program conformance.exe beside it (in wine/,
# apart from the DLL), the example machines, the corpus of recorded machines, the documents for integrators,
# the Debian packages the build was made with and a SHA-256 list of them all, so that an integrator takes the
# DLL from a release rather than from a build tree and can certify another build of it there.
#
# The archive is the same, byte for byte, whenever and wherever one commit is built and packed: every entry
# carries the commit's time (or SOURCE_DATE_EPOCH's, when set), the entries come in name order with fixed
# modes, and nothing of the build folder or the packing's time goes in.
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
        -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

for built in OrvNcDet.dll OrvNcDet.map OrvNcDet.dbg ncdetect.exe ncdetect.dbg netdtect.dll conformance.exe; do
    [ -f "$windows/$built" ] || { echo "package.sh: $windows/$built is missing: the Windows build needs the mingw-w64 cross compiler (tools/install-deps.sh)" >&2; exit 1; }
done

# The versions the Windows build gave the DLL's version resource, from the header it wrote.
version_header=$windows/generated/orvncdet_version.h
version_of() { sed -n "s/^#define $1 \"\([0-9.]*\)\"$/\1/p" "$version_header" 2>/dev/null; }
version=$(version_of ORVNCDET_FILE_VERSION)
driver_version=$(version_of ORVNCDET_PRODUCT_VERSION)
[ -n "$version" ] && [ -n "$driver_version" ] || { echo "package.sh: no version in $version_header" >&2; exit 1; }

# Every entry's time: the commit's, unless SOURCE_DATE_EPOCH names another.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
        { echo "package.sh: not in a git checkout: set SOURCE_DATE_EPOCH to the time the archive's entries carry" >&2; exit 1; }
fi
# Debian's Python, whose zlib is the packaged one listed below, deflates the same on every run.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

name=OrvNcDet-$version
mkdir -p "$out_dir"
archive=$(cd "$out_dir" && pwd)/$name.zip
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
root=$staging/$name
# The example machines keep their folder, so that the paths the help and the documents give hold in the
# unpacked archive as in the source tree.
mkdir -p "$root/examples/machines" "$root/docs" "$root/wine" "$root/corpus"
cp "$windows/OrvNcDet.dll" "$windows/OrvNcDet.map" "$windows/OrvNcDet.dbg" "$windows/ncdetect.exe" "$windows/ncdetect.dbg" "$root/"
# The contract program stands beside the stand-in, whose boards its hardware cases place: the library it loads
# finds netdtect.dll in the program's own folder.
cp "$windows/netdtect.dll" "$windows/conformance.exe" "$root/wine/"
cp ncdetect/ncdetect-wine.sh "$root/ncdetect-wine"
cp examples/machines/*.toml examples/machines/*.reg "$root/examples/machines/"
# The corpus: every recorded machine with its expected answers, which ncdetect.exe --certify replays.
cp tests/corpus/*.rec.toml tests/corpus/*.expected.json "$root/corpus/"
# The documents for integrators; those for the library's developers (robustness.md) stay in the tree.
cp docs/machine-profiles.md docs/ncdetect-json.md docs/recordings.md "$root/docs/"

# The Debian packages the build was made with: those tools/install-deps.sh installs, and those the cross
# compiler, the Windows runtime linked into ncdetect.exe and the archive's deflating come from.
compiler_package=$(dpkg -S "$(readlink -f "$(command -v i686-w64-mingw32-g++)")" 2>/dev/null | cut -d: -f1 || true)
{ bash tools/install-deps.sh --list
  echo "$compiler_package" | sed 's/^g++-/gcc-/'
  echo "$compiler_package"
  printf '%s\n' gcc-mingw-w64-base mingw-w64-common mingw-w64-i686-dev
  [ "$python" != /usr/bin/python3 ] || printf '%s\n' python3 zlib1g
} | sed '/^$/d' | LC_ALL=C sort -u >"$staging/packages"
xargs dpkg-query -W -f='${binary:Package} ${Version}\n' <"$staging/packages" 2>/dev/null | LC_ALL=C sort >"$root/PACKAGES.txt" || true
[ -s "$root/PACKAGES.txt" ] || { echo "package.sh: dpkg-query knows none of the build's packages" >&2; exit 1; }

# Read on the machines the DLL is for: CRLF line ends.
sed 's/$/\r/' > "$root/README.txt" <<EOF
OrvNcDet $version (for OrvRIdur $driver_version)

OrvNcDet.dll       the network-card detection library that the Windows NT network setup loads to find
                   Orvell 16/4 Token Ring adapters; it goes with the OrvRIdur driver's setup files
OrvNcDet.map       the linker's map of OrvNcDet.dll: the address of every function and datum, for reading
                   a crash address from the field
OrvNcDet.dbg       OrvNcDet.dll with its symbol table, for the same; never install it. Stripped with the
                   PE time stamp left 0 (SOURCE_DATE_EPOCH=0 i686-w64-mingw32-strip --strip-all), it is
                   OrvNcDet.dll byte for byte; a plain strip stamps the header with the time it ran
ncdetect.exe       plays the network setup against the OrvNcDet.dll beside it and reports what it finds
                   (ncdetect.exe --help); it is shipped without its symbols
ncdetect.dbg       the symbols and debug information of ncdetect.exe, which its .gnu_debuglink names, so
                   that gdb finds them beside it
ncdetect-wine      runs ncdetect.exe under Wine in a Wine prefix of its own (sh ncdetect-wine --help)
examples\\machines\\ example machine profiles for ncdetect.exe --machine, which runs only under Wine
docs\\              the machine profile format and the report, its JSON form, and recordings: how to record
                   a machine, replay it, compare two builds of the DLL on it (ncdetect.exe --compare) and
                   certify a build (ncdetect.exe --certify)
corpus\\            the corpus: every machine the project has recorded (NAME.rec.toml), each with the answers
                   this release gave on it (NAME.expected.json); the machines --certify replays
wine\\netdtect.dll  a stand-in for the platform's netdtect.dll that answers with the simulated boards of a
                   machine profile. Under Wine ncdetect.exe loads it from here when no netdtect.dll is
                   found otherwise. It is a test tool: never install it on a real machine, whose own
                   netdtect.dll (in the system folder, from the network setup) OrvNcDet.dll uses.
wine\\conformance.exe
                   the contract program: every case of the library's conformance tables, run against the
                   DLL it is given (conformance.exe OTHER.dll) with the stand-in's boards; Wine only

On Windows NT: copy OrvNcDet.dll and ncdetect.exe into one folder on the machine (nothing else is needed;
the wine folder stays behind) and run "ncdetect.exe" there, or "ncdetect.exe --explain" to see why the
setup found what it found. It reads that machine's registry and hardware and writes nothing. Its report
ends its lines with CRLF, as Windows programs do; with the CRs taken out, as the tests compare them, it is
byte for byte the report of ncdetect built for Linux (the library linked in) on the same machine profile.

Under Wine (on Linux): from this folder, "sh ncdetect-wine --machine examples/machines/showcase.toml". The
script uses a prefix of its own (~/.local/share/OrvNcDet/wineprefix, or NCDETECT_WINEPREFIX), never your
everyday one. --machine writes the profile into that prefix's registry for the run and gives every key and
value back afterwards; a run that is killed leaves a record that the next run applies first.

Certifying a build of the DLL (a hotfix, an old release, one built from the source): from this folder,
"sh ncdetect-wine --certify OTHER.dll". It runs every case of the contract program against OTHER.dll and
replays every machine of corpus\ with this release's OrvNcDet.dll and with OTHER.dll, and gives one verdict:
exit status 0 only when every case holds and every machine gives this release's answers; otherwise each
failing case and each machine that differs is named, with what changed (--json, --html FILE: the same as
data and as a page; --recordings DIR adds a folder of your own recordings). docs\recordings.md tells more.

PACKAGES.txt       the Debian packages, with their versions, the build was made with
SHA256SUMS         the SHA-256 of every file here: sha256sum -c SHA256SUMS
EOF

(cd "$root" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum > SHA256SUMS)
rm -f "$archive"
# The entries in name order, each with the one time, a fixed mode (ncdetect-wine runs, nothing else does) and
# no extra fields: the archive depends on the files' bytes alone.
"$python" - "$staging" "$name" "$archive" "$SOURCE_DATE_EPOCH" <<'PYTHON'
import os, sys, time, zipfile
staging, name, archive, epoch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
when = time.gmtime(max(epoch, 315532800))[:6]  # a zip entry's time starts in 1980
entries = sorted(os.path.relpath(os.path.join(folder, f), staging)
                 for folder, _, files in os.walk(os.path.join(staging, name)) for f in files)
with zipfile.ZipFile(archive, "w") as z:
    for entry in entries:
        info = zipfile.ZipInfo(entry, date_time=when)
        info.create_system = 3  # Unix, so that the modes below are read
        info.external_attr = (0o100755 if entry.endswith("/ncdetect-wine") else 0o100644) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(staging, entry), "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
PYTHON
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
