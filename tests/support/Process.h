// What this test process holds right now (threads, descriptors), for tests that check a run left
// nothing behind, and a loopback port with nothing listening on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

size_t threadCount();
// The thread count to compare a later count with. GoogleTest on Windows gives each thread that
// first uses its per-thread state (a trace, a failure) a watcher thread, which lives as long as
// the watched thread: the calling thread's watcher is started here, so that it is counted in the
// baseline and not taken for a thread the run left behind.
size_t baselineThreadCount();
size_t descriptorCount();
// The threads' names and states, and what the open descriptors are (for a failure's message).
std::string threadNames();
std::string openDescriptors();

// A loopback port nothing listens on (bound once by the kernel's choice, then released).
uint16_t unusedLoopbackPort();

}  // namespace testsupport
