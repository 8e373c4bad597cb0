// The engine's retry pause seam for tests: records every pause the retry policy asks for, can
// run an action in the pause (between two attempts) and lets each pause last a set time.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "NetworkAdaptor/Request/HTTPRequest.h"

namespace testsupport {

class RetryPauses {
public:
    // Forgets the pauses taken and the action, lets each pause last waitMs and makes record the
    // engine's retry pause.
    static void install(long waitMs = 0) {
        reset();
        state().waitMs = waitMs;
        CHTTPRequest::s_pRetryPause = &RetryPauses::record;
    }
    // Forgets the pauses taken and the action; pauses last 0 ms.
    static void reset() {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().asked.clear();
        state().action = nullptr;
        state().waitMs = 0;
    }
    // The seam: records the pause asked for, runs the action (holding the recorder's lock) and
    // returns how long the pause lasts.
    static long record(long requested) {
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            state().asked.push_back(requested);
            if (state().action) {
                state().action();
                if (state().once) state().action = nullptr;
            }
        }
        return state().waitMs.load();
    }
    // The pauses asked for so far, in order.
    static std::vector<long> taken() {
        std::lock_guard<std::mutex> lock(state().mutex);
        return state().asked;
    }
    // Runs action in every pause from now on (once: in the next pause only); nullptr: none.
    static void onPause(std::function<void()> action, bool once = false) {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().action = std::move(action);
        state().once = once;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<long> asked;
        std::function<void()> action;
        bool once = false;
        std::atomic<long> waitMs{0};
    };
    static State& state() {
        static State s;
        return s;
    }
};

}  // namespace testsupport
