/// @file
/// CNetworkAdaptor: runs one network event.
#pragma once

#include <atomic>

#include "drivenet/HTTPDataStruct.h"
#include "drivenet/export.h"

class CHTTPRequest;

/// Runs one network event, on the caller's thread or on a thread of its own, and reports the
/// end through onCompleted, which the host overrides.
///
/// Every outcome is in the event's records when onCompleted runs. A kind the library does not
/// serve still completes: its server result is -1 with "NetEventType N is not supported".
class DRIVENET_API CNetworkAdaptor {
public:
    /// An adaptor for event, which the host keeps and owns.
    explicit CNetworkAdaptor(ST_NETWORK_EVENT* event);
    /// Deletes the request object; never the event.
    virtual ~CNetworkAdaptor();

    CNetworkAdaptor(const CNetworkAdaptor&) = delete;
    CNetworkAdaptor& operator=(const CNetworkAdaptor&) = delete;

    /// Runs the event on the calling thread; returns after onCompleted has returned.
    void request() const;
    /// Runs the event on a new detached thread and returns at once.
    void requestAsync() const;
    /// Cancels the running operation (any thread).
    void cancel();
    /// Pauses (true) or resumes (false) the running operation (any thread).
    virtual void suspend(bool pause);
    /// Whether the operation was cancelled.
    bool isCanceled() const;
    /// The event this adaptor runs.
    ST_NETWORK_EVENT* getNetEvent() const;
    /// Called once when the operation is over, on the thread that ran it. The adaptor may be
    /// deleted from here; nothing touches it, its request or the event afterwards.
    virtual void onCompleted();

protected:
    /// Creates the request object of the event's kind and publishes it.
    CHTTPRequest* dispatch() const;
    /// The request object: set by the dispatch (request/requestAsync) while cancel, suspend and
    /// isCanceled may read it from other threads.
    mutable std::atomic<CHTTPRequest*> m_pRequest{nullptr};
    ST_NETWORK_EVENT* m_pNetEvent = nullptr;  ///< The event, owned by the host.
};
