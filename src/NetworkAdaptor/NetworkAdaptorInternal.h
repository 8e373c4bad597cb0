// Inside the library: the adaptor that reports to a listener object instead of a subclass,
// its listener interface, and the run of one dispatched event.
#pragma once

#include "core/Outcomes.h"
#include "drivenet/NetworkAdaptor.h"

class CHTTPRequest;

// Told when an inner adaptor has finished its event.
class PNetworkAdaptorProtocol {
public:
    virtual ~PNetworkAdaptorProtocol() = default;
    virtual void onNetworkAdaptorCompleted(CNetworkAdaptor* adaptor) { (void)adaptor; }
};

// An adaptor for sub-requests: onCompleted calls the listener (not owned, may be null).
class CInnerNetworkAdaptor : public CNetworkAdaptor {
public:
    CInnerNetworkAdaptor(ST_NETWORK_EVENT* event, PNetworkAdaptorProtocol* listener);
    ~CInnerNetworkAdaptor() override;
    void onCompleted() override;

protected:
    PNetworkAdaptorProtocol* m_pListener = nullptr;
};

// Runs the request's attempt loop between the start and end log lines, then calls the
// adaptor's onCompleted; touches nothing afterwards. A null request (a kind the library does
// not serve) completes the event with the "not supported" records.
void requestOnThread(CNetworkAdaptor* adaptor, CHTTPRequest* request);

// The records of an event whose kind the library does not serve: a cleared error record and
// the server result outcome::NOT_SUPPORTED ("NetEventType <n> is not supported").
constexpr int32_t kUnsupportedResultCode = outcome::NOT_SUPPORTED.value;
void markUnsupported(ST_NETWORK_EVENT* event);
