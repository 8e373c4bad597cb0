/*
 * Turns the tool's global options into settings of the network library and its host hooks, and
 * loads the session that later commands use. Three name tables map the words accepted by --farm,
 * --host and --port to library values; lookup parses with them and names lists them for help text.
 * applyGlobalOptions is the single entry point: it rejects header-unsafe identity values before
 * changing anything, opens the log, installs the hooks, then applies the farm, host and port
 * overrides, CA file, TLS switch, proxy and rate limits, and finally merges the session file with
 * the command-line identity. The first failing step stops the rest and leaves its message in
 * error.
 */
#include "Config.h"

#include <drivenet/drivenet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "Hooks.h"
#include "HostSystem.h"

#ifndef DRIVECTL_VERSION
// Used when the build defines no version, so the default user agent becomes "drivectl/0".
#define DRIVECTL_VERSION "0"
#endif

namespace drivectl {
namespace {

// One row of a name table: the word a user types and the library value it selects.
struct Named {
    const char* name;
    int value;
};

// Words for --farm; selectFarm also takes the farm as a plain number, so these rows are a
// convenience, not the only way in.
const Named kFarms[] = {{"none", SERVER_TYPE_NONE},
                        {"global", SERVER_TYPE_GLOBAL},
                        {"china", SERVER_TYPE_CHINA},
                        {"korea", SERVER_TYPE_KOREA},
                        {"verify", SERVER_TYPE_VERIFY},
                        {"verify-ca", SERVER_TYPE_VERIFY_CA},
                        {"verify-china", SERVER_TYPE_VERIFY_CHINA},
                        {"dev", SERVER_TYPE_DEV},
                        {"staging", SERVER_TYPE_STAGING},
                        {"inhouse", SERVER_TYPE_INHOUSE},
                        {"testbed", SERVER_TYPE_TESTBED},
                        {"dev-ip", SERVER_TYPE_DEV_IP}};

// URL kinds take "scheme://host"; the polling and push kinds take a bare host.
const Named kHostKinds[] = {{"main", HOST_KIND_MAIN},
                            {"api", HOST_KIND_API},
                            {"upload", HOST_KIND_UPLOAD},
                            {"download", HOST_KIND_DOWNLOAD},
                            {"analysis", HOST_KIND_ANALYSIS},
                            {"contents", HOST_KIND_CONTENTS},
                            {"update", HOST_KIND_UPDATE},
                            {"log-config", HOST_KIND_LOG_CONFIG},
                            {"log", HOST_KIND_LOG},
                            {"cs", HOST_KIND_CS},
                            {"partner-https", HOST_KIND_PARTNER_HTTPS},
                            {"partner-http", HOST_KIND_PARTNER_HTTP},
                            {"polling", HOST_KIND_POLLING},
                            {"polling2", HOST_KIND_POLLING2},
                            {"push", HOST_KIND_PUSH}};

// Words for --port; "all" is not a row here, applyPort handles it by walking every row.
const Named kPortKinds[] = {{"default", PORT_KIND_DEFAULT},
                            {"log", PORT_KIND_LOG},
                            {"update", PORT_KIND_UPDATE},
                            {"cs", PORT_KIND_CS},
                            {"partner-https", PORT_KIND_PARTNER_HTTPS},
                            {"partner-http", PORT_KIND_PARTNER_HTTP},
                            {"polling", PORT_KIND_POLLING},
                            {"polling-http", PORT_KIND_POLLING_HTTP},
                            {"push", PORT_KIND_PUSH}};

// Linear, case-sensitive, exact match over the table; returns the first matching row or nullptr,
// so "Global" or "global " is unknown.
template <size_t N>
const Named* lookup(const Named (&table)[N], const std::string& name) {
    for (const Named& row : table) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

// Joins the names with ", " in table order, e.g. "none, global, china, ..." for the farm table.
template <size_t N>
std::string names(const Named (&table)[N]) {
    std::string text;
    for (const Named& row : table) text += (text.empty() ? "" : ", ") + std::string(row.name);
    return text;
}

// These three kinds take a bare host, so URL values are stripped of their scheme before they reach
// them.
bool isBareHostKind(int kind) {
    return kind == HOST_KIND_POLLING || kind == HOST_KIND_POLLING2 || kind == HOST_KIND_PUSH;
}

std::string withoutScheme(const std::string& url) {
    size_t at = url.find("://");
    return at == std::string::npos ? url : url.substr(at + 3);
}

// Strict decimal parse into [min, max]: any trailing character makes *end non-zero and fails, e.g.
// "80x" or "8080 ".
bool parseNumber(const std::string& text, long min, long max, long& value) {
    // The 9-character cap keeps every accepted text far below the range of long, so strtol cannot
    // overflow here.
    if (text.empty() || text.size() > 9) return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return *end == '\0' && value >= min && value <= max;
}

// Splits at the first '=', so "log=a=b" gives key "log" and value "a=b"; an empty key or value is
// an error worded for the given option.
bool splitPair(const std::string& text, const char* option, std::string& key, std::string& value,
               std::string& error) {
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
        error = std::string(option) + " wants KIND=VALUE, got \"" + text + "\"";
        return false;
    }
    key = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

// A rate in bytes per second: digits with an optional k (1024) or M (1048576); false when the
// text is anything else or the rate does not fit.
bool parseRate(const std::string& text, int64_t& rate) {
    // Works on a copy so the suffix can be dropped without touching the caller's text; "64k" gives
    // 64 with unit 1024, rate 65536.
    std::string digits = text;
    int64_t unit = 1;
    if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) {
        unit = 1024;
        digits.pop_back();
    } else if (!digits.empty() && (digits.back() == 'm' || digits.back() == 'M')) {
        unit = 1024 * 1024;
        digits.pop_back();
    }
    // Only ASCII digits after the suffix is removed: signs, spaces, decimals and a bare "k" are
    // all rejected.
    if (digits.empty() || digits.size() > 12) return false;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    rate = value * unit;  // at most 12 digits times 2^20: no overflow
    return true;
}

// "up=RATE,down=RATE" (either part alone too; 0: no limit) into the library's limits.
bool applyLimitRate(const std::string& text, std::string& error) {
    const std::string usage =
        " (want up=RATE,down=RATE; RATE in bytes per second, with k for 1024 or M for 1048576; 0: no "
        "limit)";
    // -1 marks a direction not yet given; it lets the loop catch duplicates and skip directions
    // the user left out.
    int64_t up = -1;
    int64_t down = -1;
    size_t from = 0;
    // Using <= lets the last part, after the final comma, be read: for "up=1k,down=2M" the parts
    // are "up=1k" (from 0) and "down=2M", and from ends past the size.
    while (from <= text.size()) {
        // With no further comma the part runs to the end of the text; a trailing comma yields an
        // empty part, which splitPair rejects.
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string part = text.substr(from, comma - from);
        from = comma + 1;
        std::string key;
        std::string value;
        if (!splitPair(part, "--limit-rate", key, value, error)) {
            error += usage;
            return false;
        }
        // Points at the variable for the named direction so one parse serves both.
        int64_t* slot = key == "up" ? &up : key == "down" ? &down : nullptr;
        if (!slot) {
            error = "--limit-rate: unknown direction \"" + key + "\"" + usage;
            return false;
        }
        // A slot already at 0 or more was filled by an earlier part, e.g. "up=1,up=2".
        if (*slot >= 0) {
            error = "--limit-rate: " + key + " given twice";
            return false;
        }
        if (!parseRate(value, *slot)) {
            error = "--limit-rate: \"" + value + "\" is not a rate" + usage;
            return false;
        }
    }
    // Limits are set only after the whole text parsed, so a bad part leaves the library's limits
    // untouched; an omitted direction keeps its current limit.
    if (up >= 0) CNetworkInterface::setUploadRateLimit(up);
    if (down >= 0) CNetworkInterface::setDownloadRateLimit(down);
    return true;
}

// A table word wins; otherwise a number from 0 to 11 is cast straight to the farm type, so "3" and
// the word in row 3 are two ways to write one value.
bool selectFarm(const std::string& farm, std::string& error) {
    long number = 0;
    const Named* named = lookup(kFarms, farm);
    if (named) {
        number = named->value;
    } else if (!parseNumber(farm, 0, 11, number)) {
        error = "--farm: unknown farm \"" + farm + "\" (a number 0-11 or one of: " + farmNames() + ")";
        return false;
    }
    CNetworkInterface::setServerType(static_cast<Server_Type>(number));
    return true;
}

bool applyHost(const std::string& text, std::string& error) {
    std::string kind, url;
    if (!splitPair(text, "--host", kind, url, error)) return false;
    while (url.size() > 1 && url.back() == '/') url.pop_back();
    bool isUrl = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    // "all" needs a full URL because the URL kinds receive it as given while the bare kinds
    // receive it without the scheme, as pointEveryHostAt also does.
    if (kind == "all") {
        if (!isUrl) {
            error = "--host all= wants an http:// or https:// URL, got \"" + url + "\"";
            return false;
        }
        for (const Named& row : kHostKinds) {
            CNetworkInterface::setHostURL(static_cast<HostKind>(row.value),
                                          isBareHostKind(row.value) ? withoutScheme(url) : url);
        }
        return true;
    }
    const Named* row = lookup(kHostKinds, kind);
    if (!row) {
        error = "--host: unknown host kind \"" + kind + "\" (one of: all, " + hostKindNames() + ")";
        return false;
    }
    // Bare kinds accept either a host or a URL, since the scheme is removed either way; the other
    // kinds insist on a URL.
    if (isBareHostKind(row->value)) {
        url = withoutScheme(url);
    } else if (!isUrl) {
        error = "--host " + kind + "= wants an http:// or https:// URL, got \"" + url + "\"";
        return false;
    }
    CNetworkInterface::setHostURL(static_cast<HostKind>(row->value), url);
    return true;
}

// Applies one KIND=PORT override; the number is checked before the kind, so "nosuch=0" reports the
// bad port first.
bool applyPort(const std::string& text, std::string& error) {
    std::string kind, value;
    if (!splitPair(text, "--port", kind, value, error)) return false;
    long port = 0;
    if (!parseNumber(value, 1, 65535, port)) {
        error = "--port " + kind + "= wants a port number 1-65535, got \"" + value + "\"";
        return false;
    }
    // "all" sets the same port on every port kind in the table.
    if (kind == "all") {
        for (const Named& row : kPortKinds) {
            CNetworkInterface::setPort(static_cast<PortKind>(row.value), static_cast<uint16_t>(port));
        }
        return true;
    }
    const Named* row = lookup(kPortKinds, kind);
    if (!row) {
        error = "--port: unknown port kind \"" + kind + "\" (one of: all, " + portKindNames() + ")";
        return false;
    }
    CNetworkInterface::setPort(static_cast<PortKind>(row->value), static_cast<uint16_t>(port));
    return true;
}

// Reads a secret from a file and keeps only its first line, without a trailing CR from a CRLF
// file; an empty file gives an empty secret and still succeeds.
bool readSecretFile(const std::string& path, std::string& secret, std::string& error) {
    std::string text;
    if (!host::readFile(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    secret = text.substr(0, text.find('\n'));
    // Zeroes the whole file buffer once the first line has been copied out.
    std::fill(text.begin(), text.end(), '\0');
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    // Loose permissions only warn: the secret is still used and the call succeeds.
    if (!host::ownerOnly(path)) {
        std::fprintf(stderr, "drivectl: warning: %s is readable by other users\n", path.c_str());
    }
    return true;
}

// Decodes %XX escapes in proxy user info, e.g. "p%40ss" becomes "p@ss"; a '%' not followed by two
// hex digits is kept as it is.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // i + 2 < size makes sure both hex digits exist before they are read, so a trailing "%4"
        // is copied literally.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Builds the proxy settings for the hooks from --proxy, --proxy-type, --proxy-user and
// --proxy-password-file; with no --proxy nothing is set.
bool applyProxy(const GlobalOptions& options, std::string& error) {
    if (options.proxy.empty()) return true;
    // The three accepted type words and the values passed on as the proxy type.
    const Named types[] = {{"http", 1}, {"socks4", 2}, {"socks5", 3}};
    const Named* type = lookup(types, options.proxyType);
    if (!type) {
        error = "--proxy-type: one of http, socks4, socks5";
        return false;
    }
    ProxySettings proxy;
    proxy.type = type->value;
    proxy.host = withoutScheme(options.proxy);
    while (!proxy.host.empty() && proxy.host.back() == '/') proxy.host.pop_back();
    // user:password@host:port: the credentials go where --proxy-user and --proxy-password-file
    // put them, never into the address the library is given (or logs).
    std::string userInfo;
    // rfind takes the last '@', so an '@' inside the user info stays in userInfo.
    const size_t at = proxy.host.rfind('@');
    if (at != std::string::npos) {
        userInfo = proxy.host.substr(0, at);
        proxy.host.erase(0, at + 1);
        // Credentials in the URL together with either credential option are refused instead of one
        // silently winning.
        if (!options.proxyUser.empty() || !options.proxyPasswordFile.empty()) {
            error =
                "--proxy: give the proxy credentials once, either inside the URL or with --proxy-user and "
                "--proxy-password-file";
            return false;
        }
    }
    if (proxy.host.empty()) {
        error = "--proxy: no host in the proxy address";
        return false;
    }
    // Used when the address names no port.
    proxy.port = 1080;
    size_t colon = proxy.host.rfind(':');
    // A ']' after the last colon means the colon lies inside a bracketed IPv6 literal: "[::1]"
    // keeps port 1080, while "[::1]:3128" gets port 3128 and host "[::1]".
    if (colon != std::string::npos && proxy.host.find(']', colon) == std::string::npos) {
        long port = 0;
        if (!parseNumber(proxy.host.substr(colon + 1), 1, 65535, port)) {
            error = "--proxy: bad port in \"" + options.proxy + "\"";
            return false;
        }
        proxy.port = static_cast<int>(port);
        proxy.host.resize(colon);
    }
    // The file password is read first; the URL user info below can be present only when neither
    // option was given, per the check above.
    proxy.user = options.proxyUser;
    if (!options.proxyPasswordFile.empty() &&
        !readSecretFile(options.proxyPasswordFile, proxy.password, error)) {
        return false;
    }
    // "user" alone sets just the user; "user:pw" also sets the password (both decoded) and warns
    // that it sat on the command line.
    if (!userInfo.empty()) {
        const size_t colon = userInfo.find(':');
        proxy.user = percentDecoded(userInfo.substr(0, colon));
        if (colon != std::string::npos) {
            proxy.password = percentDecoded(userInfo.substr(colon + 1));
            std::fprintf(
                stderr,
                "drivectl: warning: the proxy password given inside --proxy is visible to other users "
                "of this machine; prefer --proxy-user and --proxy-password-file\n");
        }
    }
    HostHooks::setProxy(proxy);
    return true;
}

// Checks the identity values that end up in request headers before anything is applied; sid, aid
// and bid are cookie values, the user agent is not.
bool checkIdentityOptions(const GlobalOptions& options, std::string& error) {
    // The rows hold references into options, so the check sees the current values without copying
    // them.
    const struct {
        const char* option;
        const std::string& value;
        bool cookie;
    } values[] = {{"--sid", options.sid, true},
                  {"--aid", options.aid, true},
                  {"--bid", options.bid, true},
                  {"--user-agent", options.userAgent, false}};
    for (const auto& v : values) {
        // The first value with a flaw stops the check and names the option in the error.
        const std::string flaw = headerValueFlaw(v.value, v.cookie);
        if (!flaw.empty()) {
            error = std::string(v.option) + " holds " + flaw + ", which cannot be sent in a header line";
            return false;
        }
    }
    return true;
}

}  // namespace

// Checks characters in order and reports the first flaw found; CR, LF and NUL are tested before
// the general control-character rule so they get their own names.
std::string headerValueFlaw(const std::string& value, bool cookieValue) {
    for (char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\r') return "a carriage return (CR)";
        if (c == '\n') return "a line feed (LF)";
        if (c == '\0') return "a NUL character";
        // Tab is the one control character allowed; DEL (0x7f) counts as a control character.
        if ((u < 0x20 && c != '\t') || u == 0x7f) return "a control character";
        // Reports the character itself in quotes, e.g. "\";\"" for a semicolon.
        if (cookieValue && (c == ';' || c == ',')) return std::string("\"") + c + "\"";
    }
    return std::string();
}

std::string farmNames() { return names(kFarms); }
std::string hostKindNames() { return names(kHostKinds); }
std::string portKindNames() { return names(kPortKinds); }

// Options are taken by non-const reference because an empty sessionPath is filled in with the
// default, which later session writes through Context use.
bool applyGlobalOptions(GlobalOptions& options, SessionData& session, std::string& error) {
    // Runs first so a bad identity value fails before the log, hooks or library settings are
    // touched.
    if (!checkIdentityOptions(options, error)) return false;
    // The log is opened before the hooks are installed; a log that cannot be opened ends the
    // setup.
    if (!options.log.empty() && !HostHooks::openLog(options.log, error)) return false;
    HostHooks::install();
    // Farm first, then host and port overrides in the order given, so a later --host or --port for
    // the same kind is the one set last.
    if (!selectFarm(options.farm, error)) return false;
    for (const std::string& host : options.hosts) {
        if (!applyHost(host, error)) return false;
    }
    for (const std::string& port : options.ports) {
        if (!applyPort(port, error)) return false;
    }
    // The CA path must exist when options are applied; only existence is checked here.
    if (!options.caFile.empty()) {
        if (!host::exists(options.caFile)) {
            error = "--ca-file: cannot read " + options.caFile;
            return false;
        }
        CNetworkInterface::setCABundlePath(options.caFile);
    }
    // The warning goes to stderr on every run with --insecure, even in JSON mode.
    if (options.insecure) {
        std::fprintf(stderr,
                     "drivectl: warning: --insecure turns TLS verification off; the server's identity "
                     "is not checked\n");
        CNetworkInterface::setTLSVerificationDisabled(true);
    }
    // Proxy and rate limits come after the TLS settings; their own errors end the setup the same
    // way.
    if (!applyProxy(options, error)) return false;
    if (!options.limitRate.empty() && !applyLimitRate(options.limitRate, error)) return false;

    // The default path is written back into options so later saves go to the same file that was
    // loaded.
    if (options.sessionPath.empty()) options.sessionPath = SessionFile::defaultPath();
    std::string sessionError;
    // A failed load with a message only warns and the run goes on with whatever session holds; a
    // failure with an empty message passes silently.
    if (!SessionFile::load(options.sessionPath, session, sessionError) && !sessionError.empty()) {
        std::fprintf(stderr, "drivectl: warning: %s\n", sessionError.c_str());
    }
    Identity identity;
    // Command-line sid and aid take precedence over the stored session; bid comes only from the
    // options.
    identity.sid = options.sid.empty() ? session.sid : options.sid;
    identity.aid = options.aid.empty() ? session.aid : options.aid;
    identity.bid = options.bid;
    // Adjacent literals join at compile time, giving "drivectl/" followed by the version string.
    identity.userAgent = options.userAgent.empty() ? "drivectl/" DRIVECTL_VERSION : options.userAgent;
    HostHooks::setIdentity(identity);
    return true;
}

// Sends every host kind to one base URL, bare kinds without its scheme, and every port kind to one
// port; unlike --host all, the URL is not checked.
void pointEveryHostAt(const std::string& baseUrl, uint16_t port) {
    for (const Named& row : kHostKinds) {
        CNetworkInterface::setHostURL(static_cast<HostKind>(row.value),
                                      isBareHostKind(row.value) ? withoutScheme(baseUrl) : baseUrl);
    }
    for (const Named& row : kPortKinds) CNetworkInterface::setPort(static_cast<PortKind>(row.value), port);
}

}  // namespace drivectl
