// The library's pool of libcurl easy handles. An attempt takes a handle and gives it back when
// its transfer ends: a handle keeps its live connections, so the next request to the same host
// reuses the kept-alive connection (and its TLS session) instead of a new handshake. A handle
// whose transfer failed is dropped, never pooled. All handles share one DNS cache and one TLS
// session cache (a libcurl share object with a lock per kind of data); the connection cache is
// each handle's own, as libcurl requires of handles used by different threads.
#pragma once

#include <curl/curl.h>

#include <memory>

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyCleanup>;

namespace handlepool {

// A handle with every option at its default (the shared caches attached), from the pool or new;
// null when libcurl cannot make one.
CurlEasyHandle take();
// Gives a handle back after its transfer: kept (up to a small number) when `reusable`, else
// cleaned up with its connections.
void give(CurlEasyHandle handle, bool reusable);
// Cleans up every pooled handle and the share object (before libcurl's global clean-up).
void clear();
// Handles waiting in the pool (tests).
size_t idleCount();

}  // namespace handlepool
