// The threads that run requestAsync's events: created when needed, at most kMaxWorkers of them,
// each kept for a while when idle so that the next event does not pay for a new thread. Events
// beyond the limit wait for the first free worker, in arrival order.
//
// A task queued by a task in its last part (a completion hook starting the next event, after
// endingTask) is kept for the worker that queued it: it takes the task when its own returns, so no other
// thread is woken and that worker does not go to sleep in between. Should its task not return within the keep
// limit (a hook waiting for the very event it started), an idle worker that watches the kept
// tasks hands it to the others.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace workers {

constexpr size_t kMaxWorkers = 32;

// Queues the task for a worker; false when no worker exists and none can be started.
bool submit(std::function<void()> task);
// Called by a task on a worker: what the task does from here on is its end (its completion
// hook), so tasks it queues are kept for this worker. Does nothing on other threads.
void endingTask();
// Lets every worker finish the queued tasks and end, and waits (bounded) until they have; the
// next submit starts new workers.
void finish();
// Workers alive now (tests).
size_t count();
// How long a kept task waits for its worker before another takes it (10 ms; tests; 0 restores
// the default).
void setKeepLimit(std::chrono::milliseconds limit);

}  // namespace workers
