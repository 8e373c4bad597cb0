// Global options: server selection, identity, proxy, TLS, retries, logging and output mode,
// and how they are handed to the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Session.h"

namespace drivectl {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

struct GlobalOptions {
    std::string farm = "global";
    std::vector<std::string> hosts;  // KIND=URL
    std::vector<std::string> ports;  // KIND=N
    std::string sid;
    std::string aid;
    std::string bid;
    std::string userAgent;
    std::string sessionPath;
    std::string proxy;
    std::string proxyType = "http";
    std::string proxyUser;
    std::string proxyPasswordFile;
    std::string caFile;
    bool insecure = false;
    uint32_t retry = 0;
    std::string log;
    bool json = false;
    std::string limitRate;  // up=RATE,down=RATE
};

// "" when the value may go into a header line, else what is wrong with it ("a line feed (LF)").
// Control characters would end the line and add lines of their own; ";" and "," in a cookie
// value (cookieValue) would add cookies.
std::string headerValueFlaw(const std::string& value, bool cookieValue);

// Names accepted by --farm, --host and --port, for the help text.
std::string farmNames();
std::string hostKindNames();
std::string portKindNames();

// Registers the hooks, selects the farm, applies the overrides and loads the session file.
// False with a message for a bad value (a usage error) or an unreadable file.
bool applyGlobalOptions(GlobalOptions& options, SessionData& session, std::string& error);

// Points every host kind at one base URL ("https://127.0.0.1") and every port at `port`.
void pointEveryHostAt(const std::string& baseUrl, uint16_t port);

}  // namespace drivectl
