#!/usr/bin/env bash
# One script for everything:
#   ./dev.sh deps [bench|fuzz]|build|test|asan|tsan|demo|docs|bench|fuzz|format|windows-deps|windows
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
# Tests spend most of their time waiting on sockets, timers and child processes: twice as many
# run at once as there are cores.
TEST_JOBS=${TEST_JOBS:-$((JOBS * 2))}

PACKAGES=(g++ cmake ninja-build pkg-config openssl ca-certificates
          libcurl4-openssl-dev libjsoncpp-dev libssl-dev libgtest-dev libgmock-dev
          libcpp-httplib-dev libcli11-dev libbenchmark-dev rapidjson-dev
          tinyproxy dante-server microsocks doxygen)
# What ./dev.sh bench needs besides: the servers and baselines it runs side by side with the library.
BENCH_PACKAGES=(nginx curl python3)
# What the libFuzzer build needs besides (clang and its fuzzer and sanitizer runtimes).
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
FUZZ_TARGETS=(header_block cookie_scan percent_decode response)
# What ./dev.sh windows needs besides: the mingw-w64 cross compilers (posix threads), wine, and
# what cmake/windows/deps.sh builds the static Windows dependencies with.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 wine dpkg-dev patch make perl googletest)

# deps [bench|fuzz|windows]: installs what is missing (with "bench", "fuzz" or "windows", those
# packages too).
deps() {
    local wanted=("${PACKAGES[@]}")
    if [ "${1:-}" = bench ]; then wanted+=("${BENCH_PACKAGES[@]}"); fi
    if [ "${1:-}" = fuzz ]; then wanted+=("${FUZZ_PACKAGES[@]}"); fi
    if [ "${1:-}" = windows ]; then wanted+=("${WINDOWS_PACKAGES[@]}"); fi
    local missing=()
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then return 0; fi
    echo "dev.sh: installing ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    # Other tools on the machine may hold the package lock for a while.
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}"
}

# windows_deps: the Linux and Windows packages, then the static Windows dependencies (built by
# cmake/windows/deps.sh from Debian's sources once, kept under /var/cache/drivenet-windows).
windows_deps() {
    deps windows
    WINDOWS_PREFIX=$(JOBS=$JOBS cmake/windows/deps.sh)
}

WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
# start_wine DIR: one wineserver for the whole run, kept alive between programs (-p) and warmed up
# (wineboot) before the build: without it every program starts a server of its own, whose helpers
# hold ctest's pipes open for seconds after the program ends (and test discovery can hang). The
# prefix lives in DIR/wineprefix, the one the toolchain file gives CMake's emulator.
start_wine() {
    export WINEPREFIX=$ROOT/$1/wineprefix WINEDEBUG=-all WINEARCH=win64
    mkdir -p "$WINEPREFIX"
    "$WINESERVER" -p 2>/dev/null || true  # (one may be running for this prefix already)
    trap 'stop_wine' EXIT
    # No mono or gecko installers: nothing here needs .NET or a browser engine.
    WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE64" wineboot -i >/dev/null 2>&1
}
stop_wine() { "$WINESERVER" -k 2>/dev/null || true; }

# windows: cross-builds the library (DLL and import library), drivectl.exe, drivesim.exe and the
# tests into build-win, runs the tests under wine, then a drivectl.exe session against the Linux
# drivesim over verified TLS.
windows() {
    local t0=$SECONDS
    windows_deps
    local t1=$SECONDS
    start_wine build-win
    # RapidJSON is headers only, the same for every target: the cross build takes the Debian
    # package's, copied on their own so that no other Linux header is on its include path.
    mkdir -p build-win/rapidjson-include
    rm -rf build-win/rapidjson-include/rapidjson
    cp -R /usr/include/rapidjson build-win/rapidjson-include/
    # Optimised without debug information: every test program links the static dependencies
    # (with it, each is some 60 MB and linking them takes minutes).
    configure_build build-win -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/windows/mingw-w64.cmake" -DDRIVENET_WINDOWS_PREFIX="$WINDOWS_PREFIX" \
        -DRAPIDJSON_INCLUDE_DIR="$ROOT/build-win/rapidjson-include"
    local t2=$SECONDS
    # Under wine a failed test runs once more (a test that fails twice fails the run): on a
    # loaded machine wine's TLS has failed one demo run in about ten with libcurl 60, which a
    # native run has never shown; both attempts are in the output.
    run_tests build-win --repeat until-pass:2
    local t3=$SECONDS
    # The Linux service for the session (built already by ./dev.sh test in CI).
    cmake -S "$ROOT" -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$JOBS" --target drivesim
    tests/windows/session.sh build-win/bin/drivectl.exe build/tools/drivesim/drivesim
    echo "dev.sh windows: dependencies $((t1 - t0)) s, build $((t2 - t1)) s, tests $((t3 - t2)) s," \
        "session $((SECONDS - t3)) s"
}

# fuzz SECONDS [RUNS SEED]: builds the fuzz targets with clang and runs each for SECONDS on a
# working copy of its checked-in corpus (fuzz/corpus/TARGET, never changed); a crash stops with
# the input saved under build-fuzz/artifacts/ (add it to fuzz/regressions/TARGET/ with the fix).
# With RUNS and SEED each target runs at most RUNS inputs from that seed, starting from the
# checked-in corpus alone: the same inputs on every machine (CI's short, repeatable round).
fuzz() {
    local seconds=$1 runs=${2:-} seed=${3:-}
    local extra=() work=build-fuzz/corpus
    if [ -n "$runs" ]; then
        # A corpus of its own, emptied first: the round never sees what longer runs found.
        extra=(-runs="$runs" -seed="${seed:-1}")
        work=build-fuzz/corpus-repeatable
        rm -rf "$work"
    fi
    deps fuzz
    CXX=clang++ configure_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DDRIVENET_SANITIZE=fuzzer -DDRIVENET_BUILD_FUZZ=ON -DDRIVENET_BUILD_TESTS=OFF -DDRIVENET_BUILD_TOOLS=OFF
    mkdir -p build-fuzz/artifacts
    for t in "${FUZZ_TARGETS[@]}"; do
        mkdir -p "$work/$t"
        echo "dev.sh: fuzzing $t for ${seconds}s"
        if ! ./build-fuzz/fuzz/fuzz_$t -max_total_time="$seconds" "${extra[@]}" -print_final_stats=1 -rss_limit_mb=4096 \
            -artifact_prefix="build-fuzz/artifacts/$t-" "$work/$t" "fuzz/corpus/$t" \
            >"build-fuzz/fuzz_$t.log" 2>&1; then
            tail -n 60 "build-fuzz/fuzz_$t.log" >&2
            echo "dev.sh: $t failed; the input is under build-fuzz/artifacts/" >&2
            return 1
        fi
        grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "build-fuzz/fuzz_$t.log" || true
    done
}

# docs: the API reference (docs/Doxyfile: the public headers, docs/getting_started.md as the main
# page) into build-docs/html; fails when Doxygen warns (undocumented or badly documented API).
docs() {
    deps
    local t0=$SECONDS
    rm -rf build-docs
    mkdir -p build-docs
    doxygen docs/Doxyfile
    if [ -s build-docs/warnings.log ]; then
        cat build-docs/warnings.log >&2
        echo "dev.sh docs: $(wc -l < build-docs/warnings.log) warning line(s), listed above" >&2
        return 1
    fi
    echo "dev.sh docs: build-docs/html/index.html, no warnings ($((SECONDS - t0)) s)"
}

# configure_build DIR [cmake args...]
configure_build() {
    local dir=$1; shift
    local launcher=()
    # A compiler cache speeds up rebuilds across build trees and checkouts when one is installed.
    if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
    cmake -S "$ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

# run_tests DIR [ctest args...]
run_tests() {
    local dir=$1; shift
    (cd "$dir" && ctest --output-on-failure -j "$TEST_JOBS" --timeout 600 "$@")
}

case "${1:-}" in
    deps) shift; deps "$@" ;;
    build) deps; configure_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    test) deps; configure_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo; run_tests build ;;
    asan)
        deps
        configure_build build-asan -DCMAKE_BUILD_TYPE=Debug -DDRIVENET_SANITIZE=address
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests build-asan ;;
    tsan)
        deps
        configure_build build-tsan -DCMAKE_BUILD_TYPE=Debug -DDRIVENET_SANITIZE=thread
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp" run_tests build-tsan ;;
    demo)
        deps; configure_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
        shift; ./build/tools/drivectl/drivectl demo "$@" ;;
    bench)
        # Release build; micro-benchmarks first, then the side-by-side table (its options pass
        # through: --rounds N, --only TEXT, --keep DIR, --md5-mib N), then requestAsync's cost per
        # event beside curl --parallel and plain libcurl's multi handle, then the bandwidth limits
        # and the divided upload's chunks on their way at once.
        deps bench
        configure_build build-bench -DCMAKE_BUILD_TYPE=Release -DDRIVENET_BUILD_BENCH=ON -DDRIVENET_BUILD_TESTS=OFF
        shift
        ./build-bench/bench/bench_core --benchmark_min_time=0.2
        ./build-bench/bench/side_by_side "$@"
        ./build-bench/bench/async_events
        ./build-bench/bench/rate_limit
        ./build-bench/bench/parallel_chunks ;;
    docs) docs ;;
    fuzz) fuzz "${2:-60}" "${3:-}" "${4:-}" ;;
    windows-deps) windows_deps; echo "$WINDOWS_PREFIX" ;;
    windows) windows ;;
    format) find include src tools tests bench fuzz -name '*.h' -o -name '*.cpp' | xargs clang-format -i ;;
    *) echo "usage: ./dev.sh deps [bench|fuzz]|build|test|asan|tsan|demo|docs|bench [OPTIONS]|fuzz [SECONDS [RUNS SEED]]|format|windows-deps|windows" >&2; exit 2 ;;
esac
