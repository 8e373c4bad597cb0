// The values drivectl serves to the library through its hooks: identity (SID, AID, BID, user
// agent), proxy settings and the log sink. The hooks are plain function pointers called from
// every request's worker thread, so the values live in process-wide storage: written while no
// request runs, read under a shared lock.
#pragma once

#include <atomic>
#include <string>

namespace drivectl {

struct Identity {
    std::string sid;
    std::string aid;
    std::string bid;
    std::string userAgent;
};

struct ProxySettings {
    int type = 0;  // 1 HTTP, 2 SOCKS4, 3 SOCKS5; 0 none
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
};

class HostHooks {
public:
    // Registers every hook with the library (idempotent); the log sink only when a log target
    // is open (openLog before install).
    static void install();

    static void setIdentity(const Identity& identity);
    static Identity identity();
    // Changes only the session identifiers (after a sign-in or a sign-out).
    static void setSession(const std::string& sid, const std::string& aid);
    static void setProxy(const ProxySettings& proxy);

    // Log lines go to `target` ("-" for standard error, else a file opened for appending).
    // Returns false with an error text when the file cannot be opened.
    static bool openLog(const std::string& target, std::string& error);
    static void closeLog();

    // A value that must never reach the log in the clear (a password, a session id, a
    // token). Every occurrence in a log line is replaced by "***".
    static void addSecret(const std::string& secret);
    static std::string mask(std::string text);

    // Set by the first identity hook call of an event, which the library makes after it has
    // created the event's request object. Cancelling is safe from then on.
    static std::atomic<bool>& dispatched();
};

}  // namespace drivectl
