# Sourced by the Wine tests: the tests' own Wine prefix ($WINEPREFIX, exported by the caller), made once.
# mark_test_prefix marks it as made for ncdetect, as ncdetect-wine marks its own, so that ncdetect.exe
# --machine writes there; a test that plays a person's prefix leaves it unmarked.
make_test_prefix() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot --init >/dev/null 2>&1 || wine wineboot --init >/dev/null 2>&1
        wineserver --wait || true
    fi
}

mark_test_prefix() {
    local marker=$WINEPREFIX/drive_c/windows/ncdetect-prefix.txt
    [ -f "$marker" ] || echo "made by the tests for ncdetect.exe" >"$marker"
}
