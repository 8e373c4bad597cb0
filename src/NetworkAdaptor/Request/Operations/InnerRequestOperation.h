// CInnerRequestOperation: a queued operation that runs one inner event through an inner
// adaptor and reports to its listener (PInnerRequestProtocol).
#pragma once

#include <mutex>

#include "NetworkAdaptor/NetworkAdaptorInternal.h"
#include "NetworkAdaptor/Request/Operations/TaskOperation.h"

class CInnerRequestOperation;

class PInnerRequestProtocol {
public:
    virtual ~PInnerRequestProtocol() = default;
    virtual void onInnerRequestCompleted(CInnerRequestOperation* operation, ST_NETWORK_EVENT* event) {
        (void)operation;
        (void)event;
    }
    virtual void onInnerRequestCanceled(CInnerRequestOperation* operation, ST_NETWORK_EVENT* event) {
        (void)operation;
        (void)event;
    }
};

class CInnerRequestOperation : public CTaskOperation, public PNetworkAdaptorProtocol {
public:
    // The event is not owned (its creator deletes it); the listener may be null.
    CInnerRequestOperation(ST_NETWORK_EVENT* event, PInnerRequestProtocol* listener, bool async);
    ~CInnerRequestOperation() override;

    // Creates the inner adaptor and runs the event (on this thread unless async); the queue's
    // onCompleted, then the listener's onInnerRequestCompleted, are called before it returns.
    // An operation cancelled before it ran reports onInnerRequestCanceled instead. Listeners
    // never delete the operation: its queue (or whoever made it) owns it.
    void run() override;
    void suspend(bool pause) override;
    void cancel() override;
    void onNetworkAdaptorCompleted(CNetworkAdaptor* adaptor) override;

    ST_NETWORK_EVENT* getNetEvent() const { return m_pNetEvent; }
    CInnerNetworkAdaptor* getAdaptor() const { return m_pAdaptor; }

protected:
    ST_NETWORK_EVENT* m_pNetEvent = nullptr;
    PInnerRequestProtocol* m_pInnerListener = nullptr;
    CInnerNetworkAdaptor* m_pAdaptor = nullptr;
    bool m_bIsAsync = false;

private:
    std::mutex m_oAdaptorMutex;  // guards m_pAdaptor and the started flag against cancel/suspend
};
