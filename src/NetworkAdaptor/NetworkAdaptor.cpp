/*
 * Builds the request for an event's kind and runs it, either on the calling thread (request) or on
 * a worker (requestAsync). Both paths end in requestOnThread, which starts the request's attempts,
 * or writes the "not supported" records when no request was built, and then calls onCompleted. The
 * request pointer is held atomically, so cancel, suspend and isCanceled can reach it from another
 * thread; before dispatch they do nothing. Failures found locally are written into the event's
 * error and server-result records. The inner adaptor passes its completion on to a listener.
 */
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "NetworkAdaptor/NetworkAdaptorInternal.h"
#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "NetworkAdaptor/Request/RequestFactory.h"
#include "core/NetLog.h"
#include "core/Outcomes.h"
#include "core/WorkerPool.h"

#define ADAPTOR_SRC "NetworkInterface\\NetworkInterface"

namespace {

// Writes a local failure into the event's records (error record cleared, server result set).
void markFailure(ST_NETWORK_EVENT* event, int32_t code, const std::string& message) {
    // Each record is allocated only when missing and is then reset, so no field from an earlier
    // attempt survives next to the new code and message.
    if (!event->pSessionError) event->pSessionError = new ST_NET_SESSION_ERROR();
    *event->pSessionError = ST_NET_SESSION_ERROR();
    if (!event->pServerResult) event->pServerResult = new ST_NET_SERVER_RESULT();
    *event->pServerResult = ST_NET_SERVER_RESULT();
    event->pServerResult->resultCode = code;
    event->pServerResult->resultMsg = message;
}

}  // namespace

void markUnsupported(ST_NETWORK_EVENT* event) {
    char text[64];
    // The outcome's text is a format that takes the event kind's number; snprintf cuts a longer
    // result to 63 characters.
    std::snprintf(text, sizeof text, outcome::NOT_SUPPORTED.text, static_cast<int>(event->NetEventType));
    markFailure(event, kUnsupportedResultCode, text);
}

void requestOnThread(CNetworkAdaptor* adaptor, CHTTPRequest* request) {
    ST_NETWORK_EVENT* event = adaptor->getNetEvent();
    // A retry count of 0 counts as unset and becomes 3 before the request starts.
    if (event->retryCount == 0) event->retryCount = 3;
    netLog(ADAPTOR_SRC, __LINE__, "requestOnThread", "--- EventId = %s, netEvent = %p, request = %p start",
           event->uEventID.c_str(), static_cast<void*>(event), static_cast<void*>(request));
    if (request) {
        request->startRequest();
    } else {
        markUnsupported(event);
    }
    netLog(ADAPTOR_SRC, __LINE__, "requestOnThread", "--- EventId = %s, netEvent = %p, request = %p  end",
           event->uEventID.c_str(), static_cast<void*>(event), static_cast<void*>(request));
    // On a worker, an event the hook starts runs on this thread once the hook returned.
    workers::endingTask();
    // An exception from onCompleted is logged and swallowed, so it never leaves the worker thread.
    try {
        adaptor->onCompleted();  // may delete the adaptor: nothing is touched after it
    } catch (...) {
        netLog(ADAPTOR_SRC, __LINE__, "requestOnThread", "onCompleted raised an exception");
    }
}

CNetworkAdaptor::CNetworkAdaptor(ST_NETWORK_EVENT* event) : m_pNetEvent(event) {}

CNetworkAdaptor::~CNetworkAdaptor() {
    m_pNetEvent = nullptr;
    // The request is taken out of the atomic before it is deleted, so the pointer no longer holds
    // it once it is gone.
    delete m_pRequest.exchange(nullptr);
}

CHTTPRequest* CNetworkAdaptor::dispatch() const {
    CHTTPRequest* request = m_pRequest.load();
    // The factory gets the pointer's address and sets the request for the event's kind. The result
    // is null for a kind that is not served. Storing it lets cancel and suspend reach it.
    requestfactory::createRequest(m_pNetEvent, &request);
    m_pRequest.store(request);
    return request;
}

void CNetworkAdaptor::request() const {
    if (!m_pNetEvent) return;
    requestOnThread(const_cast<CNetworkAdaptor*>(this), dispatch());
}

void CNetworkAdaptor::requestAsync() const {
    if (!m_pNetEvent) return;
    CHTTPRequest* request = dispatch();
    CNetworkAdaptor* self = const_cast<CNetworkAdaptor*>(this);
    // The task holds raw pointers, so the adaptor must stay alive until its onCompleted runs.
    if (!workers::submit([self, request] { requestOnThread(self, request); })) {
        // No thread: the operation cannot run; the host still hears of its end.
        netLog(ADAPTOR_SRC, __LINE__, "CNetworkAdaptor::requestAsync", "cannot start a thread");
        // When no thread starts, the event gets the FAILED records and onCompleted runs on the
        // caller's thread, so the host still hears of the end.
        markFailure(m_pNetEvent, outcome::FAILED.value, outcome::FAILED.text);
        try {
            self->onCompleted();
        } catch (...) {
        }
    }
}

void CNetworkAdaptor::cancel() {
    if (CHTTPRequest* request = m_pRequest.load()) request->cancel();
}

void CNetworkAdaptor::suspend(bool pause) {
    if (CHTTPRequest* request = m_pRequest.load()) request->suspend(pause);
}

bool CNetworkAdaptor::isCanceled() const {
    CHTTPRequest* request = m_pRequest.load();
    // With no request yet this is false.
    return request && request->cancelRequested();
}

ST_NETWORK_EVENT* CNetworkAdaptor::getNetEvent() const { return m_pNetEvent; }

// The base adaptor does nothing on completion.
void CNetworkAdaptor::onCompleted() {}

CInnerNetworkAdaptor::CInnerNetworkAdaptor(ST_NETWORK_EVENT* event, PNetworkAdaptorProtocol* listener)
    : CNetworkAdaptor(event), m_pListener(listener) {}

CInnerNetworkAdaptor::~CInnerNetworkAdaptor() = default;

void CInnerNetworkAdaptor::onCompleted() {
    // With a null listener the completion goes unreported.
    if (m_pListener) m_pListener->onNetworkAdaptorCompleted(this);
}
