#!/bin/sh
# Runs ncdetect.exe, from the folder this script stands in, under Wine in a Wine prefix of its own, so that
# --machine writes its machines into that prefix's registry and never into the one a person uses every day.
# The prefix is made on the first run. ncdetect.exe finds the stand-in netdtect.dll in wine/ beside it.
#
# usage: ncdetect-wine [ncdetect options...]          (ncdetect-wine --help lists them)
#   NCDETECT_WINEPREFIX   the prefix to use instead of ~/.local/share/OrvNcDet/wineprefix
set -eu
here=$(cd "$(dirname "$0")" && pwd)
WINEPREFIX=${NCDETECT_WINEPREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/OrvNcDet/wineprefix}
case $WINEPREFIX in /*) ;; *) WINEPREFIX=$PWD/$WINEPREFIX ;; esac  # Wine takes only an absolute path
WINEARCH=win32
WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX WINEARCH WINEDEBUG
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "ncdetect-wine: making the Wine prefix $WINEPREFIX for ncdetect (once)" >&2
    mkdir -p "$WINEPREFIX"
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1 ||
        WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot --init >/dev/null 2>&1
fi
exec wine "$here/ncdetect.exe" "$@"
