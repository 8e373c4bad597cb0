/*
 * Runs owned operations, each on a thread of its own, with at most m_nLimit running at once (0
 * means no bound); priority operations start before pending ones. Every change (add, completion,
 * suspend) ends in schedule, which first joins threads that finished and then starts waiting
 * operations while there is room. An operation's end reaches onCompleted either from the operation
 * itself or from runOperation after run() returns, and markCompleted lets only the first call free
 * its place. m_oMutex guards all containers and counters, and m_oChanged wakes waitIdle and the
 * destructor.
 */
#include "NetworkAdaptor/Request/Operations/TaskOperationQueue.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <system_error>

#include "core/NetLog.h"

#define QUEUE_SRC "NetworkAdaptor\\Request\\Operations\\TaskOperationQueue"

namespace {
// The destructor waits this long for operations that are still running after their cancel.
const auto kCloseWait = std::chrono::seconds(120);
}  // namespace

// A negative limit is taken as 0, which schedule reads as no bound.
CTaskOperationQueue::CTaskOperationQueue(int limit) : m_nLimit(limit < 0 ? 0 : limit) {}

CTaskOperationQueue::~CTaskOperationQueue() {
    std::unique_lock<std::mutex> lock(m_oMutex);
    m_bClosing = true;
    std::deque<Owned> dropped;
    dropped.swap(m_oPending);
    // Priority operations go in front, so they are cancelled and deleted first. Running operations
    // are only cancelled here, under the lock; the waiting ones are cancelled and deleted after
    // the lock is released.
    dropped.insert(dropped.begin(), std::make_move_iterator(m_oPriority.begin()),
                   std::make_move_iterator(m_oPriority.end()));
    m_oPriority.clear();
    for (auto& r : m_oRunning) {
        if (r->operation) r->operation->cancel();
    }
    lock.unlock();
    for (Owned& op : dropped) {
        op->cancel();
        op.reset();
    }
    lock.lock();
    // The wait is bounded by kCloseWait. Each runOperation sets finished and notifies, which wakes
    // this wait.
    const bool ended = m_oChanged.wait_for(lock, kCloseWait, [this] {
        return std::all_of(m_oRunning.begin(), m_oRunning.end(), [](const auto& r) { return r->finished; });
    });
    std::vector<std::unique_ptr<Running>> running;
    running.swap(m_oRunning);
    lock.unlock();
    for (auto& r : running) {
        if (r->finished) {
            r->thread.join();
        } else {
            // Still running past the bound: it cannot be waited for any longer. This only
            // happens when an operation ignores its cancel.
            netLog(QUEUE_SRC, __LINE__, "CTaskOperationQueue::~CTaskOperationQueue",
                   "an operation did not end after its cancel");
            r->thread.detach();
            // The slot is released, not deleted, because the detached thread still holds a raw
            // pointer to it.
            r.release();
        }
    }
    (void)ended;
}

void CTaskOperationQueue::addOperation(Owned operation) { add(std::move(operation), false); }

void CTaskOperationQueue::addPriorityOperation(Owned operation) { add(std::move(operation), true); }

void CTaskOperationQueue::add(Owned operation, bool priority) {
    if (!operation) return;
    std::unique_lock<std::mutex> lock(m_oMutex);
    // A closing queue takes nothing: the operation is cancelled outside the lock and deleted when
    // `operation` leaves scope.
    if (m_bClosing) {
        lock.unlock();
        operation->cancel();
        return;  // deleted here
    }
    // The flags are reset so that an operation that ran before is seen as fresh: not started, not
    // cancelled, not completed.
    operation->setQueue(this);
    operation->setStarted(false);
    operation->resetFlags();
    (priority ? m_oPriority : m_oPending).push_back(std::move(operation));
    schedule(lock);
}

void CTaskOperationQueue::schedule(std::unique_lock<std::mutex>& lock) {
    reapFinished(lock);
    // With a limit of 2 and two active operations the loop starts none; it also starts none while
    // suspended or closing.
    while (!m_bSuspended && !m_bClosing && (m_nLimit == 0 || m_nActive < static_cast<size_t>(m_nLimit))) {
        std::deque<Owned>& from = !m_oPriority.empty() ? m_oPriority : m_oPending;
        if (from.empty()) break;
        Owned op = std::move(from.front());
        from.pop_front();
        // The operation is deleted outside the lock, since its destructor runs operation code.
        if (op->isCanceled()) {
            // Cancelled on its own while it waited: it never runs.
            lock.unlock();
            op.reset();
            lock.lock();
            continue;
        }
        op->setStarted(true);
        std::unique_ptr<Running> slot(new Running{std::move(op), std::thread(), false});
        Running* raw = slot.get();
        try {
            // The new thread may already be running, but its onCompleted takes m_oMutex. So it
            // cannot act before ++m_nActive and the push below.
            raw->thread = std::thread([this, raw] { runOperation(raw); });
        } catch (const std::system_error&) {
            netLog(QUEUE_SRC, __LINE__, "CTaskOperationQueue::schedule", "cannot start a thread");
            // Thread creation failed: the operation goes back, not started, to the front of its
            // deque and waits for the next schedule call.
            raw->operation->setStarted(false);
            from.push_front(std::move(raw->operation));
            break;
        }
        ++m_nActive;
        m_oRunning.push_back(std::move(slot));
    }
    m_oChanged.notify_all();
}

void CTaskOperationQueue::runOperation(Running* slot) {
    // Set before this thread started and only taken back below: read without the lock.
    CTaskOperation* operation = slot->operation.get();
    try {
        operation->run();
    } catch (...) {
        netLog(QUEUE_SRC, __LINE__, "CTaskOperationQueue::runOperation", "an operation raised an exception");
    }
    // The operation's own completion call normally came during run(); one that never made it
    // still stops counting as running here.
    onCompleted(operation);
    Owned done;
    {
        // From here on cancel and suspend no longer reach it: it is deleted below, outside the
        // lock, while the slot still waits to be joined.
        std::lock_guard<std::mutex> lock(m_oMutex);
        done = std::move(slot->operation);
    }
    done.reset();
    std::unique_lock<std::mutex> lock(m_oMutex);
    // Set last, after the operation is deleted, so whoever joins this thread never waits on
    // operation code.
    slot->finished = true;
    m_oChanged.notify_all();
}

void CTaskOperationQueue::reapFinished(std::unique_lock<std::mutex>& lock) {
    std::vector<std::unique_ptr<Running>> done;
    for (auto it = m_oRunning.begin(); it != m_oRunning.end();) {
        // A finished slot is never joined from its own thread, because schedule can run there
        // through onCompleted and joining oneself throws std::system_error.
        if ((*it)->finished && (*it)->thread.get_id() != std::this_thread::get_id()) {
            done.push_back(std::move(*it));
            it = m_oRunning.erase(it);
        } else {
            ++it;
        }
    }
    if (done.empty()) return;
    lock.unlock();
    // The threads are joined outside the lock, so other threads can still take the mutex
    // meanwhile.
    for (auto& r : done) r->thread.join();
    lock.lock();
}

void CTaskOperationQueue::onCompleted(CTaskOperation* operation) {
    std::unique_lock<std::mutex> lock(m_oMutex);
    if (!operation->markCompleted()) return;  // already counted
    if (m_nActive > 0) --m_nActive;
    schedule(lock);
}

// Waiting operations are cancelled and deleted, priority ones first; running ones are only told to
// cancel. Unlike in the destructor, the queue stays open.
void CTaskOperationQueue::cancelAllOperations() {
    std::unique_lock<std::mutex> lock(m_oMutex);
    std::deque<Owned> dropped;
    dropped.swap(m_oPriority);
    dropped.insert(dropped.end(), std::make_move_iterator(m_oPending.begin()),
                   std::make_move_iterator(m_oPending.end()));
    m_oPending.clear();
    for (auto& r : m_oRunning) {
        if (r->operation) r->operation->cancel();
    }
    m_oChanged.notify_all();
    lock.unlock();
    for (Owned& op : dropped) {
        op->cancel();
        op.reset();
    }
}

void CTaskOperationQueue::suspend(bool pause) {
    std::unique_lock<std::mutex> lock(m_oMutex);
    // Resuming ends in schedule, which starts what waited during the pause.
    if (m_bSuspended == pause) return;
    m_bSuspended = pause;
    for (auto& r : m_oRunning) {
        if (r->operation) r->operation->suspend(pause);
    }
    schedule(lock);
}

bool CTaskOperationQueue::waitIdle(int ms) {
    std::unique_lock<std::mutex> lock(m_oMutex);
    // Returns true when nothing waits and every running slot has finished within ms, and false on
    // timeout.
    return m_oChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] {
        return m_oPending.empty() && m_oPriority.empty() &&
               std::all_of(m_oRunning.begin(), m_oRunning.end(), [](const auto& r) { return r->finished; });
    });
}

size_t CTaskOperationQueue::runningCount() const {
    std::lock_guard<std::mutex> lock(m_oMutex);
    // Counts operations that started and are not yet completed. This can be fewer than the slots
    // in m_oRunning, some of which may be finished and waiting to be joined.
    return m_nActive;
}

size_t CTaskOperationQueue::pendingCount() const {
    std::lock_guard<std::mutex> lock(m_oMutex);
    return m_oPending.size() + m_oPriority.size();
}
