# Sourced by scripts/test: the 32-bit Windows build and its tests under Wine. The cross compiler,
# Wine and clang (for the test host of the Microsoft C++ ABI) are the packages groups windows
# and tools of scripts/lib/packages.sh.
#
#   win32_run JOBS    creates the Wine prefix, builds build-win32/ (mcp23016.dll,
#                     mcp23016-bench.exe, the boundary test programs) and runs the CTest tests
#                     labelled win32 in build/.
#
# The Wine prefix is a 32-bit one, kept between runs outside the work tree:
# $MCP23016_WINEPREFIX, by default ~/.cache/mcp23016/wine32.

win32_env() {
    export WINEPREFIX="${MCP23016_WINEPREFIX:-${HOME:-/root}/.cache/mcp23016/wine32}"
    export WINEARCH=win32
    # Quiet, and no offer to download Mono or Gecko: the tests need neither.
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # A console program needs no display; make sure Wine does not try one that is not there.
    unset DISPLAY WAYLAND_DISPLAY
}

win32_prefix() {
    if [ -f "$WINEPREFIX/system.reg" ]; then
        # Bring a prefix from an older Wine up to date now, so that Wine's note about it does
        # not land in the standard error of a test run.
        timeout 120 wineboot </dev/null >"${WINEPREFIX}.log" 2>&1 || true
        timeout 120 wineserver -w || true
        return 0
    fi
    echo "creating the Wine prefix $WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    if ! timeout 300 wineboot -i </dev/null >"${WINEPREFIX}.log" 2>&1; then
        echo "wineboot failed; its output:" >&2
        cat "${WINEPREFIX}.log" >&2
        return 1
    fi
    # wineboot returns before the prefix is written out; wait for the server to finish.
    timeout 120 wineserver -w || true
    [ -f "$WINEPREFIX/system.reg" ] || { echo "no Wine prefix after wineboot" >&2; return 1; }
}

win32_build() {
    local jobs=$1
    cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMCP23016_BUILD_TESTS=OFF >/dev/null
    cmake --build build-win32 -j "$jobs"
    cmake -S tests/win32/cross -B build-win32/win32-tests \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build-win32/win32-tests -j "$jobs"
}

win32_run() {
    local jobs=$1
    win32_env
    win32_prefix
    win32_build "$jobs"
    # Fail here, not with a "no tests" pass, if the native tree was configured without them.
    if ! ctest --test-dir build -N -L win32 | grep -Eq 'Total Tests: [1-9]'; then
        echo "build/ has no win32 tests registered" >&2
        return 1
    fi
    ctest --test-dir build --output-on-failure -j "$jobs" -L win32
}
