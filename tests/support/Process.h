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

// Whether this test runs under wine, whose emulation differs from Windows in ways a few checks
// depend on: its Schannel has no certificate store and, given no authority file, accepts any
// certificate (Windows and Linux consult the system's store); an abortive close (linger 0) reaches
// the peer as an orderly one. Such a check runs only off wine; under wine the test prints, with
// noteLeftOut, what it left out and why.
bool underWine();
void noteLeftOut(const std::string& check, const std::string& reason);

// A loopback port nothing listens on (bound once by the kernel's choice, then released).
uint16_t unusedLoopbackPort();

}  // namespace testsupport
