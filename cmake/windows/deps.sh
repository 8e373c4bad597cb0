#!/usr/bin/env bash
# Builds the static Windows x86-64 dependencies of the cross build from Debian's source packages
# and prints the prefix that holds them (the last line of standard output; progress goes to
# standard error):
#   libcurl     HTTP(S) only, TLS through Schannel (the system's TLS and certificate store), with
#               patches/curl-schannel-ip-address-names.patch: a connection to an IP address is
#               checked against the certificate's IP address names
#   jsoncpp
#   OpenSSL 3   for the reference service's HTTPS server and the test certificates only
#   GoogleTest  from /usr/src/googletest (the googletest package)
#   cpp-httplib the full header (Debian's libcpp-httplib-dev holds declarations only) and a
#               pkg-config file for it
# The prefix is DRIVENET_WINDOWS_CACHE (default /var/cache/drivenet-windows)/KEY, where KEY is a
# hash of the versions below, this script, the patches, the toolchain file and the compiler's
# version: a prefix that exists is complete and is reused without any work.
#
# Needs: the mingw-w64 posix compilers, cmake, ninja, make, perl, patch, dpkg-dev (apt-get
# source), googletest. Sources come through apt with deb-src entries made, in a temporary apt
# configuration of its own, from the system's entries for the Debian archive.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
JOBS=${JOBS:-$(nproc)}
CACHE=${DRIVENET_WINDOWS_CACHE:-/var/cache/drivenet-windows}
TOOLCHAIN=$HERE/mingw-w64.cmake
TRIPLET=x86_64-w64-mingw32

# Source package versions (each one the archive serves; newer point releases can be listed in the
# index before their files are there).
CURL_SRC=curl=7.88.1-10+deb12u15
JSONCPP_SRC=libjsoncpp=1.9.5-4
OPENSSL_SRC=openssl=3.0.20-1~deb12u2
HTTPLIB_SRC=cpp-httplib=0.11.4+ds-1+deb12u1

log() { echo "windows-deps: $*" >&2; }

gtest_version=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || true)
if [ -z "$gtest_version" ] || [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
    log "the googletest package is missing (apt-get install googletest)"
    exit 1
fi
key=$( {
    cat "$0" "$TOOLCHAIN" "$HERE"/patches/*.patch
    echo "$gtest_version"
    "$TRIPLET-g++-posix" -dumpfullversion
    dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev 2>/dev/null || true
} | sha256sum | cut -c1-16)
PREFIX=$CACHE/$key
if [ -f "$PREFIX/.complete" ]; then
    log "reusing $PREFIX"
    echo "$PREFIX"
    exit 0
fi

# One build at a time per key; a prefix without its .complete mark is an interrupted build.
mkdir -p "$CACHE"
exec 9>"$CACHE/$key.lock"
flock 9
if [ -f "$PREFIX/.complete" ]; then
    log "reusing $PREFIX"
    echo "$PREFIX"
    exit 0
fi
rm -rf "$PREFIX"
WORK=$(mktemp -d "$CACHE/.build-$key.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# Installed in place: OpenSSL's pkg-config files hold the prefix they were installed to.
STAGE=$PREFIX
mkdir -p "$STAGE"
start_all=$SECONDS

# fetch: the source packages, unpacked with Debian's patches applied, into $WORK/src.
fetch() {
    local apt=$WORK/apt
    mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$WORK/src"
    : >"$apt/sources.list"
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" && /debian/ { $1 = "deb-src"; print }' "$f" >>"$apt/sources.list"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822 stanzas of the Debian archive, as source entries.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /debian-archive-keyring/ {
                 n = split($0, line, "\n"); out = ""
                 for (i = 1; i <= n; i++) {
                     if (line[i] ~ /^Types:/) line[i] = "Types: deb-src"
                     out = out line[i] "\n"
                 }
                 print out
             }' "$f" >>"$apt/parts/debian-src.sources"
    done
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
                -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
                -o APT::Sandbox::User=root -qq)
    apt-get "${opts[@]}" update >&2
    (cd "$WORK/src" && apt-get "${opts[@]}" source "$CURL_SRC" "$JSONCPP_SRC" "$OPENSSL_SRC" "$HTTPLIB_SRC" >/dev/null)
}

cmake_dep() { # cmake_dep SOURCE_DIR BUILD_DIR [cmake args...]
    local src=$1 build=$2; shift 2
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DDRIVENET_WINDOWS_PREFIX="$STAGE" -DCMAKE_INSTALL_PREFIX="$STAGE" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@" >"$build.log" 2>&1 ||
        { tail -n 40 "$build.log" >&2; return 1; }
    cmake --build "$build" -j "$JOBS" >>"$build.log" 2>&1 &&
        cmake --install "$build" >>"$build.log" 2>&1 || { tail -n 40 "$build.log" >&2; return 1; }
}

timed() { # timed NAME COMMAND...
    local t=$SECONDS
    "${@:2}"
    log "$1 built in $((SECONDS - t)) s"
}

# OpenSSL serves only the tests and the reference service here (a TLS server, EC keys and X.509
# certificates made on the fly, MD5 and SHA-256): what they never use is left out, which halves
# its build, the longest of the five.
OPENSSL_LEAVE_OUT=(no-legacy no-engine no-dso no-comp no-ssl3 no-dtls no-srp no-srtp
    no-psk no-gost no-idea no-seed no-camellia no-aria no-sm2 no-sm3 no-sm4 no-whirlpool no-mdc2
    no-md4 no-rc2 no-rc4 no-rc5 no-bf no-cast no-des no-cmp no-cms no-ts no-ocsp no-ct no-rfc3779
    no-siphash no-ec2m no-ocb no-scrypt no-blake2 no-chacha no-poly1305 no-ui-console)

build_openssl() {
    local src=("$WORK"/src/openssl-*/)
    (cd "${src[0]}" &&
        ./Configure mingw64 no-shared no-tests no-module "${OPENSSL_LEAVE_OUT[@]}" \
            --cross-compile-prefix="$TRIPLET-" --prefix="$STAGE" --libdir=lib --openssldir="$STAGE/ssl" \
            CC=gcc-posix CXX=g++-posix \
            >"$WORK/openssl.log" 2>&1 &&
        make -j "$JOBS" build_libs >>"$WORK/openssl.log" 2>&1 &&
        make install_dev >>"$WORK/openssl.log" 2>&1) || { tail -n 40 "$WORK/openssl.log" >&2; return 1; }
}

build_curl() {
    local src=("$WORK"/src/curl-*/)
    patch -d "${src[0]}" -p1 -s <"$HERE/patches/curl-schannel-ip-address-names.patch"
    cmake_dep "${src[0]}" "$WORK/curl" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
        -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
        -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_MANUAL=OFF \
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DPICKY_COMPILER=OFF
}

build_jsoncpp() {
    local src=("$WORK"/src/libjsoncpp-*/)
    cmake_dep "${src[0]}" "$WORK/jsoncpp" -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
        -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DJSONCPP_WITH_EXAMPLE=OFF
}

build_gtest() {
    cmake_dep /usr/src/googletest "$WORK/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

install_httplib() {
    local src=("$WORK"/src/cpp-httplib-*/)
    install -D -m 644 "${src[0]}/httplib.h" "$STAGE/include/httplib.h"
    local version=${HTTPLIB_SRC#*=}
    version=${version%%+*}
    mkdir -p "$STAGE/lib/pkgconfig"
    cat >"$STAGE/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=\${pcfiledir}/../..
includedir=\${prefix}/include

Name: cpp-httplib
Description: HTTP/HTTPS server and client (header only, HTTPS through OpenSSL)
Version: $version
Requires: openssl
Libs: -lws2_32 -lcrypt32
Cflags: -I\${includedir} -DCPPHTTPLIB_OPENSSL_SUPPORT
EOF
}

log "building into $PREFIX (key of versions, scripts and patches)"
timed sources fetch
timed OpenSSL build_openssl
timed libcurl build_curl
timed jsoncpp build_jsoncpp
timed GoogleTest build_gtest
install_httplib
touch "$PREFIX/.complete"
log "done in $((SECONDS - start_all)) s"
echo "$PREFIX"
