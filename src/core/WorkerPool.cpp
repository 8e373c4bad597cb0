#include "core/WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace workers {
namespace {

// An idle worker ends after this long without a task.
const auto kIdleLife = std::chrono::seconds(30);
// finish() waits at most this long for workers still running events.
const auto kFinishWait = std::chrono::seconds(60);

struct Pool {
    std::mutex mutex;
    std::condition_variable work;   // a task arrived, or the pool is finishing
    std::condition_variable ended;  // a worker ended
    std::deque<std::function<void()>> tasks;
    size_t threads = 0;
    size_t idle = 0;
    bool finishing = false;
};

// Never destroyed: workers are detached and may still be leaving while the process exits.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

void workerLoop() {
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    while (true) {
        if (p.tasks.empty()) {
            if (p.finishing) break;
            ++p.idle;
            const bool woke =
                p.work.wait_for(lock, kIdleLife, [&p] { return !p.tasks.empty() || p.finishing; });
            --p.idle;
            if (!woke) break;  // idle for too long
            continue;
        }
        std::function<void()> task = std::move(p.tasks.front());
        p.tasks.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task's failure is its own (requestOnThread records everything in the event).
        }
        task = nullptr;
        lock.lock();
    }
    --p.threads;
    p.ended.notify_all();
}

}  // namespace

bool submit(std::function<void()> task) {
    Pool& p = pool();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.tasks.push_back(std::move(task));
        if (p.idle >= p.tasks.size()) {
            wake = true;
        } else if (p.threads < kMaxWorkers) {
            try {
                std::thread(workerLoop).detach();
                ++p.threads;
            } catch (const std::system_error&) {
                if (p.threads == 0) {
                    p.tasks.pop_back();
                    return false;
                }
                // The workers there are will take it.
            }
        }
    }
    // Woken after the lock is released, so the worker does not wake only to wait for it (the
    // pool is never destroyed, and a worker whose idle time ends re-checks the queue).
    if (wake) p.work.notify_one();
    return true;
}

void finish() {
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    p.finishing = true;
    p.work.notify_all();
    p.ended.wait_for(lock, kFinishWait, [&p] { return p.threads == 0; });
    p.finishing = false;
}

size_t count() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.threads;
}

}  // namespace workers
