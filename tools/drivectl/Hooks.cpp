/*
 * Keeps the identity, proxy and log settings that the network library pulls through registered
 * callbacks, in file-scope storage shared by the threads of all requests. Setters take
 * g_valuesMutex exclusively, while the hooks and mask() take it shared. The log sink has its own
 * mutex, which is always taken before the values' lock because hookLog() calls mask() while
 * holding it. Secrets gathered from identities, proxies and addSecret() are replaced by "***" in
 * every log line, and the user-agent and SID hooks raise a flag saying the library has started an
 * event.
 */
#include "Hooks.h"

#include <drivenet/drivenet.h>

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "Terminal.h"

namespace drivectl {
namespace {

// Guards g_identity, g_proxy and g_secrets.
std::shared_mutex g_valuesMutex;
Identity g_identity;
ProxySettings g_proxy;
// Values masked in log lines, each stored once, in the order first seen; the list only grows, so a
// replaced session id stays masked too.
std::vector<std::string> g_secrets;

std::mutex g_logMutex;
FILE* g_logFile = nullptr;
// True when g_logFile was opened here and must be closed; false for standard error.
bool g_logOwned = false;

// Raised by the user-agent and SID hooks only; nothing here lowers it.
std::atomic<bool> g_dispatched{false};

// Caller holds g_valuesMutex exclusively. Very short values are not masked (they would
// blank out ordinary text).
void rememberSecretLocked(const std::string& secret) {
    if (secret.size() < 4) return;
    for (const std::string& known : g_secrets) {
        if (known == secret) return;
    }
    g_secrets.push_back(secret);
}

// Copies one string member, chosen by pointer-to-member, under the shared lock so that a setter
// cannot change it mid-copy.
void readValue(std::string Identity::*member, std::string& value) {
    std::shared_lock<std::shared_mutex> lock(g_valuesMutex);
    value = g_identity.*member;
}

void hookUserAgent(std::string& value) {
    g_dispatched.store(true, std::memory_order_release);
    readValue(&Identity::userAgent, value);
}
void hookSID(std::string& value) {
    g_dispatched.store(true, std::memory_order_release);
    readValue(&Identity::sid, value);
}
void hookAID(std::string& value) { readValue(&Identity::aid, value); }
void hookBID(std::string& value) { readValue(&Identity::bid, value); }

void hookProxy(ST_PROXY_INFO* info) {
    if (!info) return;
    std::shared_lock<std::shared_mutex> lock(g_valuesMutex);
    // With no proxy set (type 0 or no host), info keeps whatever the library put there.
    if (g_proxy.type == 0 || g_proxy.host.empty()) return;
    info->proxyType = g_proxy.type;
    info->proxyURL = g_proxy.host;
    info->proxyPort = g_proxy.port;
    info->proxyUser = g_proxy.user;
    info->proxyPassword = g_proxy.password;
}

void hookLog(const char* file, int line, const char* function, std::string message) {
    std::lock_guard<std::mutex> lock(g_logMutex);  // taken before the values' lock, never after
    if (!g_logFile) return;
    std::string text = HostHooks::mask(std::move(message));
    // On standard error the log shares the terminal: headers and answers the service wrote (after
    // percent-decoding) are made inert there, lines and tabs kept. A log file keeps the bytes.
    if (!g_logOwned) text = printableLines(text);
    std::fprintf(g_logFile, "[%s:%d %s] %s\n", file ? file : "", line, function ? function : "",
                 text.c_str());
    std::fflush(g_logFile);
}

}  // namespace

void HostHooks::install() {
    CNetworkInterface::registerGetUserAgent(&hookUserAgent);
    CNetworkInterface::registerGetSID(&hookSID);
    CNetworkInterface::registerGetAID(&hookAID);
    CNetworkInterface::registerGetBID(&hookBID);
    CNetworkInterface::registerGetProxyInfo(&hookProxy);
    // Without a log target no sink is registered: the library then builds no log texts at all.
    bool logging;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        logging = g_logFile != nullptr;
    }
    // install() registers hookLog only if openLog() ran before it; otherwise the sink stays null.
    CNetworkInterface::registerNetLOG(logging ? &hookLog : nullptr);
}

void HostHooks::setIdentity(const Identity& identity) {
    std::unique_lock<std::shared_mutex> lock(g_valuesMutex);
    g_identity = identity;
    // Only sid and aid become secrets; bid and the user agent are logged as they are.
    rememberSecretLocked(identity.sid);
    rememberSecretLocked(identity.aid);
}

Identity HostHooks::identity() {
    std::shared_lock<std::shared_mutex> lock(g_valuesMutex);
    return g_identity;
}

void HostHooks::setSession(const std::string& sid, const std::string& aid) {
    // Starts from the current identity, so bid and the user agent are kept.
    Identity next = identity();
    next.sid = sid;
    next.aid = aid;
    setIdentity(next);
}

void HostHooks::setProxy(const ProxySettings& proxy) {
    std::unique_lock<std::shared_mutex> lock(g_valuesMutex);
    g_proxy = proxy;
    rememberSecretLocked(proxy.password);
}

bool HostHooks::openLog(const std::string& target, std::string& error) {
    // Called before taking g_logMutex here, since closeLog() takes it too and std::mutex is not
    // recursive.
    closeLog();
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (target == "-") {
        g_logFile = stderr;
        g_logOwned = false;
        return true;
    }
    // Mode "a" appends; the C library's "e" flag sets close-on-exec, so child processes do not
    // inherit the log file.
    g_logFile = std::fopen(target.c_str(), "ae");
    if (!g_logFile) {
        error = "cannot open log file " + target;
        return false;
    }
    g_logOwned = true;
    return true;
}

void HostHooks::closeLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    // Standard error is dropped but never closed.
    if (g_logFile && g_logOwned) std::fclose(g_logFile);
    g_logFile = nullptr;
    g_logOwned = false;
}

void HostHooks::addSecret(const std::string& secret) {
    std::unique_lock<std::shared_mutex> lock(g_valuesMutex);
    rememberSecretLocked(secret);
}

std::string HostHooks::mask(std::string text) {
    std::shared_lock<std::shared_mutex> lock(g_valuesMutex);
    for (const std::string& secret : g_secrets) {
        // The search resumes just past the inserted "***", so a later occurrence is still found
        // and the replacement itself is not searched again. With the secret "abcd",
        // "x=abcd&y=abcd" becomes "x=***&y=***".
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
            text.replace(at, secret.size(), "***");
        }
    }
    return text;
}

std::atomic<bool>& HostHooks::dispatched() { return g_dispatched; }

}  // namespace drivectl
