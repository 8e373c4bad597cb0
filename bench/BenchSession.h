// What the benchmarks that run the reference service in their own process share: the hosts and
// ports pointed at it, the session hooks, one event run on the calling thread, and a signed-in
// account.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "AccountService.h"
#include "DriveSim.h"
#include "drivenet/drivenet.h"
#include "support/HostTable.h"

namespace benchsession {

inline std::mutex& sessionMutex() {
    static std::mutex m;
    return m;
}
inline std::string& sid() {
    static std::string s;
    return s;
}
inline std::string& aid() {
    static std::string s;
    return s;
}
inline void getSID(std::string& value) {
    std::lock_guard<std::mutex> lock(sessionMutex());
    value = sid();
}
inline void getAID(std::string& value) {
    std::lock_guard<std::mutex> lock(sessionMutex());
    value = aid();
}

// Runs one event on this thread; its result code (-999 without a result record).
inline int runEvent(NetEventType kind, void* request, ST_NETWORK_EVENT& event, const char* eventId) {
    event.uEventID = eventId;
    event.NetEventType = kind;
    event.retryCount = 1;
    event.pRequest = request;
    CNetworkAdaptor adaptor(&event);
    adaptor.request();
    return event.pServerResult ? event.pServerResult->resultCode : -999;
}

// Points every host and port at `service`, registers the session hooks, adds an account and
// signs it in; false (said on standard error, `program` first) when the sign-in fails.
inline bool signIn(drivesim::Service& service, const char* program) {
    CNetworkInterface::setServerType(SERVER_TYPE_DEV);
    testsupport::pointHostsAt(service.hostUrlWithoutPort(), "127.0.0.1", service.port());
    CNetworkInterface::registerGetSID(&getSID);
    CNetworkInterface::registerGetAID(&getAID);
    drivesim::account::addAccount(service, "bench@example.test", CNetworkInterface::getSHA256("pw"));
    ST_NETWORK_EVENT event;
    auto* login = new ST_NET_REQUEST_LOGIN();
    login->email = "bench@example.test";
    login->password = CNetworkInterface::getSHA256("pw");
    login->deviceId = "bench";
    login->deviceName = "bench";
    if (runEvent(NET_EVENT_LOGIN, login, event, "bench-sign-in") != 0 || !event.pSessionID) {
        std::fprintf(stderr, "%s: sign-in failed\n", program);
        return false;
    }
    std::lock_guard<std::mutex> lock(sessionMutex());
    sid() = event.pSessionID->SID;
    aid() = event.pSessionID->AID;
    return true;
}

}  // namespace benchsession
