#!/usr/bin/env bash
# A drivectl.exe session under wine against the Linux drivesim over verified TLS (the service's
# own test certificate authority, given as a CA file): sign in, a 12 MiB upload (sent in 5 MiB
# chunks and a finalize), a download of it by path, and the two files' MD5 equal.
#   tests/windows/session.sh DRIVECTL_EXE DRIVESIM
# WINEPREFIX (and a running wineserver) come from the caller, as ./dev.sh windows sets them.
set -euo pipefail
drivectl_exe=$(cd "$(dirname "${1:?usage: session.sh DRIVECTL_EXE DRIVESIM}")" && pwd)/$(basename "$1")
drivesim=$(cd "$(dirname "${2:?usage: session.sh DRIVECTL_EXE DRIVESIM}")" && pwd)/$(basename "$2")
wine64=${WINE64:-/usr/lib/wine/wine64}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/drivenet-windows-session-XXXXXX")
service_pid=""
cleanup() {
    if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"

printf '%s\n' 'correct horse' >ann.pw
chmod 600 ann.pw
"$drivesim" --port 0 --tls --pki-dir pki --account ann@example.test --password-file ann.pw \
    >service.out 2>service.err &
service_pid=$!
port=""
for _ in $(seq 1 600); do
    port=$(sed -n 's/^listening on https:\/\/[^:]*:\([0-9]*\)$/\1/p' service.out)
    [ -n "$port" ] && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "session: the service did not start: $(cat service.out service.err)" >&2
    exit 1
fi

step() { echo "session: $*"; }
drivectl() {
    WINEDEBUG=-all "$wine64" "$drivectl_exe" --host all=https://127.0.0.1 --port "all=$port" \
        --ca-file pki/ca.pem --session session.json "$@"
}
expect() { # expect TEXT OUTPUT
    if ! grep -qF -- "$1" <<<"$2"; then
        echo "session: expected \"$1\" in:" >&2
        echo "$2" >&2
        exit 1
    fi
}

step "login"
out=$(drivectl login ann@example.test --password-stdin <ann.pw)
echo "$out"
expect "Signed in as ann@example.test" "$out"

head -c $((12 * 1024 * 1024 + 12345)) /dev/urandom >big.bin
step "upload of $(stat -c %s big.bin) bytes"
out=$(drivectl upload big.bin </dev/null)
echo "$out"
expect "big.bin (12.0 MiB) as F" "$out"
expect ", in 3 chunks" "$out"

step "download"
out=$(drivectl download /big.bin copy.bin </dev/null)
echo "$out"
sent=$(md5sum <big.bin | cut -d' ' -f1)
got=$(md5sum <copy.bin | cut -d' ' -f1)
expect "MD5 $sent" "$out"
if [ "$sent" != "$got" ]; then
    echo "session: the downloaded file differs: MD5 $got, sent $sent" >&2
    exit 1
fi

step "a wrong certificate authority is refused"
openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj /CN=other \
    >/dev/null 2>&1
status=0
WINEDEBUG=-all "$wine64" "$drivectl_exe" --host all=https://127.0.0.1 --port "all=$port" \
    --ca-file other.pem --session session.json whoami >refused.out 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
    echo "session: whoami succeeded against a CA file that did not sign the service's certificate" >&2
    cat refused.out >&2
    exit 1
fi
echo "session passed: MD5 $got"
