#include "NetworkAdaptor/Request/Operations/InnerRequestOperation.h"

#include "NetworkAdaptor/Request/HTTPRequest.h"

namespace {

// The operation's adaptor: its request object exists (and is published) before the run starts,
// so a cancel or a suspension that comes at any moment after the operation started reaches it.
class COperationAdaptor : public CInnerNetworkAdaptor {
public:
    using CInnerNetworkAdaptor::CInnerNetworkAdaptor;
    CHTTPRequest* prepare() { return dispatch(); }
    void runPrepared(CHTTPRequest* request) { requestOnThread(this, request); }
};

}  // namespace

CInnerRequestOperation::CInnerRequestOperation(ST_NETWORK_EVENT* event, PInnerRequestProtocol* listener,
                                               bool async)
    : m_pNetEvent(event), m_pInnerListener(listener), m_bIsAsync(async) {}

CInnerRequestOperation::~CInnerRequestOperation() {
    delete m_pAdaptor;
    m_pAdaptor = nullptr;
}

void CInnerRequestOperation::run() {
    COperationAdaptor* adaptor = nullptr;
    CHTTPRequest* request = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_oAdaptorMutex);
        m_bIsStarted = true;
        if (!m_bIsCanceled) {
            adaptor = new COperationAdaptor(m_pNetEvent, this);
            m_pAdaptor = adaptor;
            if (!m_bIsAsync) {
                request = adaptor->prepare();
                // Suspended before it ran: the request starts suspended.
                if (request && m_bIsSuspended) request->suspend(true);
            }
        }
    }
    if (!adaptor) {
        // Cancelled between its start and its run: the event never runs.
        if (m_pInnerListener) m_pInnerListener->onInnerRequestCanceled(this, m_pNetEvent);
        return;
    }
    if (m_bIsAsync) {
        adaptor->requestAsync();
    } else {
        adaptor->runPrepared(request);
    }
}

void CInnerRequestOperation::suspend(bool pause) {
    std::lock_guard<std::mutex> lock(m_oAdaptorMutex);
    m_bIsSuspended = pause;
    if (m_pAdaptor) m_pAdaptor->suspend(pause);
}

void CInnerRequestOperation::cancel() {
    bool started;
    {
        std::lock_guard<std::mutex> lock(m_oAdaptorMutex);
        m_bIsCanceled = true;
        started = m_bIsStarted;
        if (started && m_pAdaptor) m_pAdaptor->cancel();
    }
    if (!started && m_pInnerListener) m_pInnerListener->onInnerRequestCanceled(this, m_pNetEvent);
}

void CInnerRequestOperation::onNetworkAdaptorCompleted(CNetworkAdaptor*) {
    if (m_pQueue) m_pQueue->onCompleted(this);
    if (m_pInnerListener) m_pInnerListener->onInnerRequestCompleted(this, m_pNetEvent);
}
