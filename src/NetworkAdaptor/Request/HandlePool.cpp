#include "NetworkAdaptor/Request/HandlePool.h"

#include <mutex>
#include <utility>
#include <vector>

namespace handlepool {
namespace {

// More handles than this are not kept: each holds at most a few idle connections.
const size_t kMaxIdle = 16;

// One lock per kind of shared data, so DNS lookups and TLS sessions do not wait on each other.
struct ShareLocks {
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<ShareLocks*>(user)->locks[data < CURL_LOCK_DATA_LAST ? data : 0].lock();
}

void unlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<ShareLocks*>(user)->locks[data < CURL_LOCK_DATA_LAST ? data : 0].unlock();
}

struct Pool {
    std::mutex mutex;
    std::vector<CurlEasyHandle> idle;  // each cleaned up when dropped
    CURLSH* share = nullptr;
    ShareLocks shareLocks;
};

// Never destroyed: detached request threads may still give handles back while the process exits.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

// Under the pool's mutex.
CURLSH* shareObject(Pool& p) {
    if (p.share) return p.share;
    CURLSH* share = curl_share_init();
    if (!share) return nullptr;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &lockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &unlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, &p.shareLocks);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    p.share = share;
    return share;
}

}  // namespace

CurlEasyHandle take() {
    Pool& p = pool();
    CurlEasyHandle handle;
    CURLSH* share = nullptr;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        if (!p.idle.empty()) {
            handle = std::move(p.idle.back());
            p.idle.pop_back();
        }
        share = shareObject(p);
    }
    if (handle) {
        curl_easy_reset(handle.get());
    } else {
        handle.reset(curl_easy_init());
        if (!handle) return handle;
    }
    if (share) curl_easy_setopt(handle.get(), CURLOPT_SHARE, share);
    return handle;
}

void give(CurlEasyHandle handle, bool reusable) {
    if (!handle) return;
    if (reusable) {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.share && p.idle.size() < kMaxIdle) {
            p.idle.push_back(std::move(handle));
            return;
        }
    }
    handle.reset();
}

void clear() {
    Pool& p = pool();
    std::vector<CurlEasyHandle> idle;
    CURLSH* share = nullptr;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        idle.swap(p.idle);
        share = p.share;
        p.share = nullptr;
    }
    idle.clear();  // the handles first: each holds the share
    // Handles still in use keep the share attached until they are cleaned up; libcurl refuses
    // to clean a share that is in use, which then stays allocated.
    if (share && curl_share_cleanup(share) != CURLSHE_OK) {
        std::lock_guard<std::mutex> lock(p.mutex);
        if (!p.share) p.share = share;
    }
}

size_t idleCount() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.idle.size();
}

}  // namespace handlepool
