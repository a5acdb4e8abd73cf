#!/bin/sh
# Runs ncdetect.exe, from the folder this script stands in, under Wine in a Wine prefix of its own, so that
# --machine writes its machines into that prefix's registry and never into the one a person uses every day.
# The prefix is made on the first run and marked as made for ncdetect (drive_c/windows/ncdetect-prefix.txt,
# written once the prefix is ready): ncdetect.exe writes machines only into a prefix so marked, unless told
# otherwise with --write-registry-of-this-prefix. A prefix that is there already and was not made here is
# never marked. ncdetect.exe finds the stand-in netdtect.dll in wine/ beside it.
#
# usage: ncdetect-wine [ncdetect options...]          (ncdetect-wine --help lists them)
#        ncdetect-wine --certify OTHER.dll [--recordings DIR...] [--json] [--html FILE]
#                      OTHER.dll held to the contract program (wine/conformance.exe) and to this release's
#                      answers on every machine of corpus/: one verdict, exit status 0 when it is certified
#   NCDETECT_WINEPREFIX   the prefix to use instead of ~/.local/share/OrvNcDet/wineprefix
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for argument in "$@"; do
    case $argument in
    --help|-h)
        cat <<'HELP'
ncdetect-wine: runs ncdetect.exe, from the folder this script stands in, under Wine in a Wine prefix of its own,
made on the first run, so that --machine writes machines into that prefix's registry and never into the one a
person uses every day. It takes ncdetect.exe's options, which follow, and reads from its environment:
  NCDETECT_WINEPREFIX   the prefix to use (default ~/.local/share/OrvNcDet/wineprefix); a folder not there yet
                        is made into one; a prefix there already that ncdetect-wine did not make is used but
                        never written, unless --write-registry-of-this-prefix is given
  WINEDEBUG             Wine's messages (default -all: none)

HELP
        break ;;
    esac
done
WINEPREFIX=${NCDETECT_WINEPREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/OrvNcDet/wineprefix}
case $WINEPREFIX in /*) ;; *) WINEPREFIX=$PWD/$WINEPREFIX ;; esac  # Wine takes only an absolute path
WINEARCH=win32
WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX WINEARCH WINEDEBUG
NCDETECT_WINE_WRAPPER=1  # ncdetect.exe's refusals then name what this script takes, not this script
export NCDETECT_WINE_WRAPPER
marker=$WINEPREFIX/drive_c/windows/ncdetect-prefix.txt
making=$WINEPREFIX/.ncdetect-making-this-prefix  # while the prefix is being made: a stopped making goes on
if [ ! -f "$marker" ] && { [ -f "$making" ] || [ ! -e "$WINEPREFIX" ] || [ -z "$(ls -A "$WINEPREFIX")" ]; }; then
    echo "ncdetect-wine: making the Wine prefix $WINEPREFIX for ncdetect (once)" >&2
    mkdir -p "$WINEPREFIX"
    : >"$making"
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1 ||
        WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot --init >/dev/null 2>&1 || true
    if [ ! -d "$WINEPREFIX/drive_c/windows" ]; then
        echo "ncdetect-wine: Wine could not make the prefix $WINEPREFIX (wineboot --init failed); the next run tries again" >&2
        exit 2
    fi
    printf 'This Wine prefix was made by ncdetect-wine for ncdetect.exe, whose --machine writes machine profiles\r\ninto its registry for the length of a run. Delete the prefix when you no longer need it.\r\n' >"$marker"
    rm -f "$making"
fi
exec wine "$here/ncdetect.exe" "$@"
