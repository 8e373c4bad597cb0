#include "NetworkAdaptor/Request/Operations/InnerRequestOperation.h"

CInnerRequestOperation::CInnerRequestOperation(ST_NETWORK_EVENT* event, PInnerRequestProtocol* listener,
                                               bool async)
    : m_pNetEvent(event), m_pInnerListener(listener), m_bIsAsync(async) {}

CInnerRequestOperation::~CInnerRequestOperation() {
    delete m_pAdaptor;
    m_pAdaptor = nullptr;
}

void CInnerRequestOperation::run() {
    CInnerNetworkAdaptor* adaptor = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_oAdaptorMutex);
        m_bIsStarted = true;
        if (!m_bIsCanceled) {
            m_pAdaptor = new CInnerNetworkAdaptor(m_pNetEvent, this);
            adaptor = m_pAdaptor;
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
        adaptor->request();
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
