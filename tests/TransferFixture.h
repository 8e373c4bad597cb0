// The fixture of the upload and download tests: the family fixture (reference service on
// loopback, every host kind pointed at it, session hooks) with a signed-in account, a temporary
// folder for local files, zero-length retry pauses, and helpers that run transfer events.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "DriveService.h"
#include "FamilyFixture.h"
#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "TransferService.h"
#include "support/LoopbackServer.h"
#include "support/Records.h"
#include "support/RequestRunner.h"
#include "support/TempDir.h"

namespace transfertest {

using familytest::EventPtr;

inline long noPause(long) { return 0; }

// The local date as the upload bodies carry it.
using testsupport::localDate;

using testsupport::waitFor;
using Runner = testsupport::RequestRunner;

// Tells when an adaptor has completed its event.
class Completion : public CNetworkAdaptor {
public:
    using CNetworkAdaptor::CNetworkAdaptor;
    void onCompleted() override { completed = true; }
    std::atomic<bool> completed{false};
};

class TransferTest : public familytest::FamilyTest {
protected:
    TransferTest() = default;
    explicit TransferTest(const drivesim::Service::Options& options) : FamilyTest(options) {}

    void SetUp() override {
        FamilyTest::SetUp();
        CHTTPRequest::s_pRetryPause = &noPause;
        m_userId = signUpAndIn("transfer@example.com");
    }
    void TearDown() override {
        FamilyTest::TearDown();
        CHTTPRequest::s_pRetryPause = nullptr;
        CHTTPRequest::s_pLowSpeedWindow = nullptr;
    }

    // A new event of the kind carrying a heap copy of the record.
    template <class Req>
    static EventPtr makeEvent(NetEventType kind, const Req& request, uint32_t retryCount = 1,
                              bool progress = false) {
        EventPtr event(new ST_NETWORK_EVENT());
        event->uEventID = "transfer-event";
        event->NetEventType = kind;
        event->retryCount = retryCount;
        event->pRequest = new Req(request);
        if (progress) event->pProgressInfo = new ST_NET_PROGRESS_INFO();
        return event;
    }

    // Runs the event through the adaptor on this thread.
    template <class Req>
    EventPtr runEvent(NetEventType kind, const Req& request, uint32_t retryCount = 1, bool progress = false) {
        EventPtr event = makeEvent(kind, request, retryCount, progress);
        CNetworkAdaptor adaptor(event.get());
        adaptor.request();
        return event;
    }

    // Adds a file with these bytes to a folder of the drive through the service's add-file
    // endpoint; its fileId.
    std::string addFile(const std::string& name, const std::string& bytes, const std::string& parentId = "",
                        bool document = false) {
        ST_NET_REQUEST_ADD_FILE req;
        req.tempFilePath = m_dir.writeFile("add-" + std::to_string(++m_files), bytes);
        req.name = name;
        req.parentId = parentId;
        req.md5 = CNetworkInterface::getMD5(bytes);
        req.isVantrelDocument = document;
        EventPtr event = runEvent(NET_EVENT_ADD_FILE, req);
        EXPECT_EQ(resultCode(event), 0) << last("/api/1/drive/addfile").body.substr(0, 400);
        return response<ST_NET_RESPONSE_ADD_FILE>(event).file.fileId;
    }

    static std::string errorMsg(const EventPtr& event) {
        return event && event->pSessionError ? event->pSessionError->errorMsg
                                             : std::string("(no error record)");
    }
    static std::string resultMsg(const EventPtr& event) {
        return event && event->pServerResult ? event->pServerResult->resultMsg : std::string("(no result)");
    }

    testsupport::TempDir m_dir;
    std::string m_userId;
    int m_files = 0;
};

}  // namespace transfertest
