// Runs a request's attempt loop (startRequest) on a thread of its own, for tests that act on the
// request while it runs (cancel, suspend, answers held back); joined when it goes.
#pragma once

#include <atomic>
#include <thread>

#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "support/LoopbackServer.h"

namespace testsupport {

class RequestRunner {
public:
    explicit RequestRunner(CHTTPRequest& request)
        : m_thread([this, &request] {
              request.startRequest();
              m_done = true;
          }) {}
    ~RequestRunner() {
        if (m_thread.joinable()) m_thread.join();
    }
    bool done() const { return m_done; }
    // Waits (bounded) until the loop has ended.
    bool finish() {
        return waitFor([this] { return done(); }, 30000);
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

}  // namespace testsupport
