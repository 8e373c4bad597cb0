#include "core/WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace workers {
namespace {

using Clock = std::chrono::steady_clock;

// An idle worker ends after this long without a task.
const auto kIdleLife = std::chrono::seconds(30);
// finish() waits at most this long for workers still running events.
const auto kFinishWait = std::chrono::seconds(60);
// How long a kept task waits for its worker unless setKeepLimit says otherwise.
const std::chrono::milliseconds kDefaultKeepLimit(10);

// One worker thread, on its own stack; read and written under the pool's mutex only.
struct Worker {
    bool inTask = false;  // running a task
    bool ending = false;  // its task is in its last part (endingTask): only its own thread reads it
    bool keeps = false;   // its task queued a task that this worker takes next: no one was woken
    Clock::time_point keptAt;
};

struct Pool {
    std::mutex mutex;
    std::condition_variable work;   // a task or a watch is wanted, or the pool is finishing
    std::condition_variable ended;  // a worker ended
    // The queued tasks, taken in arrival order by whichever worker comes; `kept` of them are
    // promised to running workers, which take them when their tasks return, the others are
    // for any worker.
    std::deque<std::function<void()>> tasks;
    size_t kept = 0;
    std::list<Worker*> workers;  // every live worker
    size_t threads = 0;
    size_t idle = 0;            // waiting (the watch too)
    Worker* watcher = nullptr;  // the idle worker that watches the kept tasks, if any
    unsigned long keeps = 0;    // tasks kept so far
    std::chrono::milliseconds keepLimit = kDefaultKeepLimit;
    bool finishing = false;
};

// Never destroyed: workers are detached and may still be leaving while the process exits.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

// The worker this thread is, if it is one.
thread_local Worker* t_self = nullptr;

void workerLoop();

// Under the mutex: starts a worker; false when no thread can be started.
bool startWorker(Pool& p) {
    try {
        std::thread(workerLoop).detach();
        ++p.threads;
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Under the mutex, for one more task that no running worker keeps: true when an idle worker is
// there to wake for it, else a new worker is started (up to the limit; beyond it the task
// waits for the first free worker).
bool coverOne(Pool& p) {
    if (p.idle >= p.tasks.size() - p.kept) return true;
    if (p.threads < kMaxWorkers) startWorker(p);
    return false;
}

// Under the mutex, for tasks kept while no worker watches: true when an idle worker is there to
// wake (the first to wake watches), else one is started to watch. False also when no watch can
// be had: the workers that finish their tasks take the watch then.
bool wantWatch(Pool& p) {
    if (p.idle > 0) return true;
    if (p.threads < kMaxWorkers) startWorker(p);
    return false;
}

void workerLoop() {
    Pool& p = pool();
    Worker self;
    std::unique_lock<std::mutex> lock(p.mutex);
    t_self = &self;
    p.workers.push_back(&self);
    while (true) {
        if (self.keeps) {
            // The task it kept is taken now (or was, by another worker: the count is what is
            // promised, the order stays the queue's).
            self.keeps = false;
            --p.kept;
        }
        if (p.tasks.size() > p.kept) {
            if (p.watcher == &self) p.watcher = nullptr;
            // Another worker watches the kept tasks (those of running workers) in its place.
            const bool wake = p.kept > 0 && !p.watcher && !p.finishing && wantWatch(p);
            std::function<void()> task = std::move(p.tasks.front());
            p.tasks.pop_front();
            self.inTask = true;
            lock.unlock();
            if (wake) p.work.notify_one();
            try {
                task();
            } catch (...) {
                // A task's failure is its own (requestOnThread records everything in the event).
            }
            task = nullptr;
            self.ending = false;
            lock.lock();
            self.inTask = false;
            continue;
        }
        if (p.finishing && p.tasks.empty()) break;
        if (p.kept > 0 && !p.watcher && !p.finishing) p.watcher = &self;
        if (p.watcher == &self) {
            // The watch: wakes every keep limit and hands the tasks kept for longer (their
            // workers' tasks still run: a completion hook may wait for the very event it
            // started) to the other workers; ends after a whole limit with nothing kept.
            const unsigned long seen = p.keeps;
            ++p.idle;
            p.work.wait_for(lock, p.keepLimit);
            --p.idle;
            if (p.watcher != &self) continue;
            const Clock::time_point now = Clock::now();
            size_t released = 0, wake = 0;
            for (Worker* w : p.workers) {
                if (w->keeps && now - w->keptAt >= p.keepLimit) {
                    w->keeps = false;
                    --p.kept;
                    // The first is this worker's own (it takes it next); the others need workers.
                    if (released++ > 0 && coverOne(p)) ++wake;
                }
            }
            if (p.kept == 0 && p.keeps == seen) p.watcher = nullptr;
            for (; wake > 0; --wake) p.work.notify_one();
            continue;
        }
        ++p.idle;
        const bool woke = p.work.wait_for(lock, kIdleLife, [&p] {
            return p.tasks.size() > p.kept || p.finishing || (p.kept > 0 && !p.watcher);
        });
        --p.idle;
        if (!woke) break;  // idle for too long
    }
    p.workers.remove(&self);
    t_self = nullptr;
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
        Worker* self = t_self;
        if (self && self->inTask && self->ending && !self->keeps && !p.finishing) {
            // Queued by a task in its last part (a completion hook starting the next event): this worker
            // takes it when its task returns, and no other thread is woken for it. A watch hands
            // it on should the task not return within the keep limit.
            self->keeps = true;
            self->keptAt = Clock::now();
            ++p.kept;
            ++p.keeps;
            if (!p.watcher) wake = wantWatch(p);
        } else {
            wake = coverOne(p);
            if (p.threads == 0) {
                p.tasks.pop_back();
                return false;  // no worker exists and none can be started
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
    // Every queued task is for any worker now.
    for (Worker* w : p.workers) w->keeps = false;
    p.kept = 0;
    p.watcher = nullptr;
    p.work.notify_all();
    p.ended.wait_for(lock, kFinishWait, [&p] { return p.threads == 0; });
    p.finishing = false;
}

void endingTask() {
    if (t_self) t_self->ending = true;
}

size_t count() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.threads;
}

void setKeepLimit(std::chrono::milliseconds limit) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.keepLimit = limit.count() > 0 ? limit : kDefaultKeepLimit;
    p.work.notify_all();  // a watch waiting under the old limit waits anew
}

}  // namespace workers
