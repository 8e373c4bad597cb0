// Running an adaptor's event on its own thread until it completes, with a bounded wait.
#pragma once

#include <gtest/gtest.h>

namespace testsupport {

// Starts the event (requestAsync) and waits up to waitMs for its completion (the adaptor's
// waitCompleted); an event still running then is cancelled and must complete within a minute.
// Expects exactly one completion. Call through ASSERT_NO_FATAL_FAILURE.
template <class Adaptor>
void runToCompletion(Adaptor& adaptor, int waitMs = 120000) {
    adaptor.requestAsync();
    const bool completed = adaptor.waitCompleted(waitMs);
    if (!completed) {
        adaptor.cancel();
        ASSERT_TRUE(adaptor.waitCompleted(60000)) << "the event never completed, not even after cancel";
    }
    EXPECT_TRUE(completed) << "the event did not complete in time";
    EXPECT_EQ(adaptor.completions(), 1);
}

}  // namespace testsupport
