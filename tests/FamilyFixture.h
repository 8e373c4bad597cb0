// The fixture of the account and drive tests: a reference service on loopback with every host
// kind of the library pointed at it, session hooks that hand the library the cookies the
// service set, and helpers that run one event through the real adaptor and engine.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "AccountService.h"
#include "DriveSim.h"
#include "NetworkAdaptor/Request/HandlePool.h"
#include "drivenet/drivenet.h"
#include "support/HostTable.h"

namespace familytest {

// The session the host keeps: what the hooks hand the library.
struct HostSession {
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static ST_NETWORK_SESSION_ID& ids() {
        static ST_NETWORK_SESSION_ID s;
        return s;
    }
    static void set(const std::string& sid, const std::string& aid) {
        std::lock_guard<std::mutex> lock(mutex());
        ids().SID = sid;
        ids().AID = aid;
    }
    static void getSID(std::string& value) {
        std::lock_guard<std::mutex> lock(mutex());
        value = ids().SID;
    }
    static void getAID(std::string& value) {
        std::lock_guard<std::mutex> lock(mutex());
        value = ids().AID;
    }
};

struct EventDeleter {
    void operator()(ST_NETWORK_EVENT* e) const { delete e; }
};
using EventPtr = std::unique_ptr<ST_NETWORK_EVENT, EventDeleter>;

class FamilyTest : public ::testing::Test {
protected:
    FamilyTest() = default;
    // The reference service started with these options (TLS, say).
    explicit FamilyTest(const drivesim::Service::Options& options) : m_service(options) {}

    void SetUp() override {
        ASSERT_TRUE(m_service.start());
        CNetworkInterface::setServerType(SERVER_TYPE_DEV);
        pointHostsAt(m_service.hostUrlWithoutPort(), m_service.port());
        HostSession::set("", "");
        CNetworkInterface::registerGetSID(&HostSession::getSID);
        CNetworkInterface::registerGetAID(&HostSession::getAID);
    }

    void TearDown() override {
        CNetworkInterface::registerGetSID(nullptr);
        CNetworkInterface::registerGetAID(nullptr);
        // The service keeps an idle kept-alive connection open for a second before it lets its
        // worker go; closing the library's pooled connections first ends the test at once.
        handlepool::clear();
        m_service.stop();
    }

    // Every host kind at this loopback server and port (the polling and push kinds take the
    // bare address, the others the URL).
    static void pointHostsAt(const std::string& hostUrl, uint16_t port) {
        testsupport::pointHostsAt(hostUrl, "127.0.0.1", port);
    }

    // Runs one event of the kind with a heap copy of the request record (none for nullptr) on
    // this thread, one attempt.
    template <class Req>
    EventPtr run(NetEventType kind, const Req* request) {
        EventPtr event(new ST_NETWORK_EVENT());
        event->uEventID = "test-event";
        event->NetEventType = kind;
        event->retryCount = 1;
        event->pRequest = request ? static_cast<void*>(new Req(*request)) : nullptr;
        CNetworkAdaptor adaptor(event.get());
        adaptor.request();
        return event;
    }
    EventPtr run(NetEventType kind) { return run<ST_NET_REQUEST_LOGIN>(kind, nullptr); }

    template <class Resp>
    static const Resp& response(const EventPtr& event) {
        static const Resp empty{};
        return event && event->pResponse ? *static_cast<const Resp*>(event->pResponse) : empty;
    }
    static int resultCode(const EventPtr& event) {
        return event && event->pServerResult ? event->pServerResult->resultCode : -999;
    }
    static int httpStatus(const EventPtr& event) {
        return event && event->pSessionError ? event->pSessionError->responseCode : -1;
    }

    // The last request the service received on path.
    drivesim::Request last(const std::string& path) const {
        auto all = m_service.requestsTo(path);
        return all.empty() ? drivesim::Request() : all.back();
    }

    // Creates an account and signs in on the device; the hooks then carry its session.
    std::string signUpAndIn(const std::string& email, const std::string& password = "secret",
                            const std::string& deviceId = "device-1") {
        std::string userId =
            drivesim::account::addAccount(m_service, email, CNetworkInterface::getSHA256(password));
        ST_NET_REQUEST_LOGIN login;
        login.email = email;
        login.password = CNetworkInterface::getSHA256(password);
        login.deviceId = deviceId;
        login.deviceName = "Test PC";
        EventPtr event = run(NET_EVENT_LOGIN, &login);
        EXPECT_EQ(resultCode(event), 0);
        adoptSession(event);
        return userId;
    }

    // Runs a kind with a copy of the record (or with none): for a table of kinds with different
    // records.
    template <class Req>
    std::function<EventPtr(NetEventType)> with(const Req& record) {
        return [this, record](NetEventType kind) { return run(kind, &record); };
    }
    std::function<EventPtr(NetEventType)> withoutRecord() {
        return [this](NetEventType kind) { return run(kind); };
    }

    // Keeps the session cookies an answer set, as a host does.
    static void adoptSession(const EventPtr& event) {
        if (event && event->pSessionID) HostSession::set(event->pSessionID->SID, event->pSessionID->AID);
    }

    drivesim::Service m_service;
};

}  // namespace familytest
