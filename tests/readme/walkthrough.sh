#!/usr/bin/env bash
# Runs the drivectl session of README.md as written, so the documented commands and outputs
# cannot drift from the programs:
#   tests/readme/walkthrough.sh BUILD_DIR README.md
# The block between "<!-- walkthrough: begin -->" and "<!-- walkthrough: end -->" holds
# commands ("$ " lines; a line ending in "\" continues on the next) and, after a command, the
# output it prints. The commands run in one shell in a scratch directory where ./build is the
# build tree. The drivesim command starts the service in the background on a free port (given
# as 0 instead of the 8443 shown), which then replaces 8443 in every later command. Every
# command must succeed; where the block shows output, standard output must match it line by
# line, with runs of blanks counted as one and "YYYY-MM-DD HH:MM" times as equal.
set -euo pipefail

build=$(cd "${1:?usage: walkthrough.sh BUILD_DIR README.md}" && pwd)
readme=$(cd "$(dirname "${2:?usage: walkthrough.sh BUILD_DIR README.md}")" && pwd)/$(basename "$2")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/drivenet-walkthrough-XXXXXX")
service_pid=""
cleanup() {
    if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
ln -s "$build" "$scratch/build"
mkdir -p "$scratch/steps"

# Split the block into steps: steps/N.cmd (the command) and steps/N.out (the output shown).
awk -v dir="$scratch/steps" '
    /<!-- walkthrough: begin -->/ { inblock = 1; next }
    /<!-- walkthrough: end -->/ { inblock = 0; next }
    !inblock || /^```/ { next }
    {
        if (continued) { print > (dir "/" n ".cmd"); continued = /\\$/; next }
        if (substr($0, 1, 2) == "$ ") {
            n++
            print substr($0, 3) > (dir "/" n ".cmd")
            printf "" > (dir "/" n ".out")
            continued = /\\$/
            next
        }
        if (n) print > (dir "/" n ".out")
    }
    END { if (!n) exit 1 }
' "$readme" || { echo "walkthrough: no commands between the markers in $readme" >&2; exit 1; }

normalise() { sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}/<time>/g' -e 's/[[:space:]]+/ /g' -e 's/ $//'; }

cd "$scratch"
export XDG_CONFIG_HOME="$scratch/config"
port=""
failures=0
count=$(ls steps/*.cmd | wc -l)
# One shell for every step (the drivectl function of one step serves the later ones): each step
# is sourced from this loop, its output kept for the comparison.
for ((i = 1; i <= count; i++)); do
    command=$(cat "steps/$i.cmd")
    if [[ "$command" == ./build/tools/drivesim/drivesim* ]]; then
        command=${command%&}
        command=${command//8443/0}
        eval "$command" > steps/service.out 2> steps/service.err &
        service_pid=$!
        for _ in $(seq 1 600); do
            port=$(sed -n 's/^listening on https\{0,1\}:\/\/[^:]*:\([0-9]*\)$/\1/p' steps/service.out)
            [ -n "$port" ] && break
            kill -0 "$service_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [ -z "$port" ]; then
            echo "walkthrough: the service did not start: $(cat steps/service.out steps/service.err)" >&2
            exit 1
        fi
        echo "walkthrough [$i] service on port $port"
        continue
    fi
    [ -n "$port" ] && command=${command//8443/$port}
    status=0
    eval "$command" > "steps/$i.actual" 2> "steps/$i.err" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "walkthrough [$i] FAILED (exit $status): $command" >&2
        cat "steps/$i.actual" "steps/$i.err" >&2
        failures=$((failures + 1))
        continue
    fi
    if [ -s "steps/$i.out" ] && ! diff <(normalise < "steps/$i.out") <(normalise < "steps/$i.actual") > "steps/$i.diff"; then
        echo "walkthrough [$i] output differs from README.md: $command" >&2
        echo "--- shown in README.md / +++ printed" >&2
        cat "steps/$i.diff" >&2
        failures=$((failures + 1))
        continue
    fi
    echo "walkthrough [$i] ok: $(head -n 1 "steps/$i.cmd")"
done
if [ "$failures" -ne 0 ]; then
    echo "walkthrough: $failures step(s) failed" >&2
    exit 1
fi
echo "walkthrough: all $count steps as documented"
