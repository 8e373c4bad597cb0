// The threads that run requestAsync's events: created when needed, at most kMaxWorkers of them,
// each kept for a while when idle so that the next event does not pay for a new thread. Events
// beyond the limit wait for the first free worker, in arrival order.
#pragma once

#include <cstddef>
#include <functional>

namespace workers {

constexpr size_t kMaxWorkers = 32;

// Queues the task for a worker; false when no worker exists and none can be started.
bool submit(std::function<void()> task);
// Lets every worker finish the queued tasks and end, and waits (bounded) until they have; the
// next submit starts new workers.
void finish();
// Workers alive now (tests).
size_t count();

}  // namespace workers
