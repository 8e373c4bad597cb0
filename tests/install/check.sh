#!/usr/bin/env bash
# Installs the current build into a temporary prefix, then builds and runs a host program
# outside the tree against it with find_package(drivenet), and checks that pkg-config
# finds drivenet.pc there. A Windows build is checked the same way, cross-built, under wine.
# The getting-started program of the API reference (docs/examples) is built the same way and,
# on Linux, run against the reference service of the build tree on a free loopback port.
# Usage: tests/install/check.sh BUILD_DIR
set -euo pipefail
BUILD_DIR=$(cd "${1:?usage: check.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/drivenet-install-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
PREFIX="$WORK/prefix"

cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null

# A Windows build (cross-compiled with cmake/windows/mingw-w64.cmake): the consumer is cross-built
# the same way against the installed DLL, import library and headers, and runs under wine.
TOOLCHAIN=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
if [ -n "$TOOLCHAIN" ]; then
    WINDOWS_PREFIX=$(sed -n 's/^DRIVENET_WINDOWS_PREFIX:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
    WINE64=$(sed -n 's/^DRIVENET_WINE64:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
    export WINEPREFIX=${WINEPREFIX:-$BUILD_DIR/wineprefix} WINEDEBUG=-all
    # The program finds the DLL through the search path (WINEPATH adds to it).
    export WINEPATH="$PREFIX/bin"
    test -f "$PREFIX/bin/libdrivenet.dll"
    test -f "$PREFIX/lib/libdrivenet.dll.a"
    cmake -S "$HERE" -B "$WORK/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DDRIVENET_WINDOWS_PREFIX="$WINDOWS_PREFIX" -Ddrivenet_DIR="$PREFIX/lib/cmake/drivenet" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$WORK/build" >/dev/null
    OUT=$("$WINE64" "$WORK/build/consumer.exe" 1 | tr -d '\r')
    echo "$OUT"
    grep -q '^main https://' <<<"$OUT"
    grep -q '^md5 900150983cd24fb0d6963f7d28e17f72$' <<<"$OUT"
    # The DLL is what it uses: without it on the search path the program does not start.
    status=0
    WINEPATH="" "$WINE64" "$WORK/build/consumer.exe" 1 >/dev/null 2>&1 || status=$?
    test "$status" -ne 0

    PC="$PREFIX/lib/pkgconfig/drivenet.pc"
    test -f "$PC"
    LIBS=$(PKG_CONFIG_LIBDIR="$(dirname "$PC")" pkg-config --libs drivenet)
    CFLAGS=$(PKG_CONFIG_LIBDIR="$(dirname "$PC")" pkg-config --cflags drivenet)
    echo "pkg-config: $CFLAGS $LIBS"
    grep -q -- '-ldrivenet' <<<"$LIBS"
    # The mingw runtime linked in statically, drivenet through its import library (a plain -static
    # would look for a static libdrivenet.a only).
    x86_64-w64-mingw32-g++-posix $CFLAGS "$HERE/main.cpp" -o "$WORK/consumer-pc.exe" $LIBS \
        -static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic
    "$WINE64" "$WORK/consumer-pc.exe" 7 | tr -d '\r' | grep -q '^main http://'
    # The getting-started program is built above but not run here: its service would be the
    # Linux drivesim, which this branch does not start (./dev.sh windows runs a drivectl.exe
    # session against it instead).
    test -f "$WORK/build/getting_started.exe"
    echo "install check passed"
    exit 0
fi

# A sanitizer build of the library needs the same runtime in the program that loads it.
SANITIZE=$(sed -n 's/^DRIVENET_SANITIZE:STRING=//p' "$BUILD_DIR/CMakeCache.txt")
case "$SANITIZE" in
    address) FLAGS="-fsanitize=address,undefined" ;;
    thread) FLAGS="-fsanitize=thread" ;;
    *) FLAGS="" ;;
esac
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

cmake -S "$HERE" -B "$WORK/build" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" >/dev/null
cmake --build "$WORK/build" >/dev/null
OUT=$(LD_LIBRARY_PATH="$PREFIX/lib:$PREFIX/lib64:$PREFIX/lib/$(uname -m)-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
      "$WORK/build/consumer" 1)
echo "$OUT"
grep -q '^main https://' <<<"$OUT"
grep -q '^md5 900150983cd24fb0d6963f7d28e17f72$' <<<"$OUT"

# pkg-config: the installed drivenet.pc, found from the prefix alone.
PC=$(find "$PREFIX" -name drivenet.pc -print -quit)
test -n "$PC"
PKG_CONFIG_PATH="$(dirname "$PC")" pkg-config --exists drivenet
LIBS=$(PKG_CONFIG_PATH="$(dirname "$PC")" pkg-config --libs drivenet)
CFLAGS=$(PKG_CONFIG_PATH="$(dirname "$PC")" pkg-config --cflags drivenet)
echo "pkg-config: $CFLAGS $LIBS"
grep -q -- '-ldrivenet' <<<"$LIBS"
# Build the same program by hand from what pkg-config says.
c++ $FLAGS $CFLAGS "$HERE/main.cpp" -o "$WORK/consumer-pc" $LIBS
LD_LIBRARY_PATH="$(dirname "$(find "$PREFIX" -name 'libdrivenet.so' -print -quit)")" \
    "$WORK/consumer-pc" 7 | grep -q '^main http://'

# The getting-started program against the reference service of this build tree: an account
# made at start, a folder made in its drive by drivectl, then the program signs in on its own,
# lists the top folder and prints the records.
SIM="$BUILD_DIR/tools/drivesim/drivesim"
CTL="$BUILD_DIR/tools/drivectl/drivectl"
test -x "$SIM" && test -x "$CTL"
printf '%s\n' 'correct horse' > "$WORK/ann.pw"
chmod 600 "$WORK/ann.pw"
"$SIM" --port 0 --account ann@example.test --password-file "$WORK/ann.pw" >"$WORK/service.out" 2>&1 &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT
PORT=""
for _ in $(seq 1 600); do
    PORT=$(sed -n 's/^listening on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$WORK/service.out")
    [ -n "$PORT" ] && break
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$PORT" ]; then
    echo "the service did not start: $(cat "$WORK/service.out")" >&2
    exit 1
fi
ctl() {
    XDG_CONFIG_HOME="$WORK/config" "$CTL" --host all=http://127.0.0.1 --port all="$PORT" \
        --session "$WORK/session.json" "$@"
}
ctl login ann@example.test --password-stdin <"$WORK/ann.pw" >/dev/null
echo '[{"eventId": "e1", "eventType": "CREATE", "fileType": "DIR", "name": "Photos"}]' >"$WORK/changes.json"
ctl sync "$WORK/changes.json" >/dev/null
status=0
OUT=$(LD_LIBRARY_PATH="$(dirname "$(find "$PREFIX" -name 'libdrivenet.so' -print -quit)")" \
      "$WORK/build/getting_started" 127.0.0.1 "$PORT" ann@example.test <"$WORK/ann.pw" 2>"$WORK/getting_started.log") ||
    status=$?
echo "$OUT"
if [ "$status" -ne 0 ] || [ "$OUT" != "$(printf '%s\n' 'signed in as user U1000001' \
    'drive revision 1, 1 item(s)' 'DIR F1 Photos')" ]; then
    echo "getting_started: exit $status, output differs; its log:" >&2
    tail -n 40 "$WORK/getting_started.log" >&2
    exit 1
fi
# The log sink saw both requests.
grep -q 'URL = http://127.0.0.1/api/1/account/login' "$WORK/getting_started.log"
grep -q 'URL = http://127.0.0.1/api/1/drive/list' "$WORK/getting_started.log"
# A wrong password is reported from the records, with exit status 1.
status=0
OUT=$(LD_LIBRARY_PATH="$(dirname "$(find "$PREFIX" -name 'libdrivenet.so' -print -quit)")" \
      "$WORK/build/getting_started" 127.0.0.1 "$PORT" ann@example.test <<<'wrong' 2>/dev/null) || status=$?
echo "$OUT"
test "$status" -eq 1
grep -q '^failed: result [1-9][0-9]* (.*), HTTP ' <<<"$OUT"
echo "install check passed"
