// CTaskOperationQueue: runs queued operations on threads of its own, at most `limit` at a time
// (0: no limit), first the priority list, then the pending list in arrival order.
//
// The queue owns every operation handed to it (a std::unique_ptr from addOperation on): it
// deletes an operation after the operation's thread has finished run() (and with it every
// completion call the operation makes), or when it drops a pending one. Listeners never delete operations.
// The destructor cancels everything and waits, bounded, for the running operations' threads, so no thread of
// the queue outlives what it uses.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "NetworkAdaptor/Request/Operations/TaskOperation.h"

class CTaskOperationQueue : public COnCompletedProtocol {
public:
    explicit CTaskOperationQueue(int limit);
    ~CTaskOperationQueue() override;
    CTaskOperationQueue(const CTaskOperationQueue&) = delete;
    CTaskOperationQueue& operator=(const CTaskOperationQueue&) = delete;

    // Takes the operation, clears its flags and schedules it (a null one is ignored).
    void addOperation(std::unique_ptr<CTaskOperation> operation);
    // As addOperation, ahead of every pending operation.
    void addPriorityOperation(std::unique_ptr<CTaskOperation> operation);
    // Cancels the running operations (they end and complete as their cancel says) and drops
    // the pending ones (each told through its cancel, then deleted).
    void cancelAllOperations();
    // Pauses (true) or resumes (false) the running operations; a suspended queue starts none.
    void suspend(bool pause);
    // Called by an operation, on its own thread, when its work has finished: it no longer counts
    // as running and the next one may start.
    void onCompleted(CTaskOperation* operation) override;

    // Waits up to `ms` until nothing runs and nothing is pending; true when that is so.
    bool waitIdle(int ms);
    size_t runningCount() const;
    size_t pendingCount() const;

private:
    using Owned = std::unique_ptr<CTaskOperation>;
    struct Running {
        Owned operation;  // null once run() returned (the thread then deletes it)
        std::thread thread;
        bool finished;  // the operation is deleted; the thread is about to end
    };
    void add(Owned operation, bool priority);
    // Under the mutex: starts what the limit allows; joins threads that have ended.
    void schedule(std::unique_lock<std::mutex>& lock);
    void runOperation(Running* slot);
    void reapFinished(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_oMutex;
    std::condition_variable m_oChanged;
    int m_nLimit;
    bool m_bSuspended = false;
    bool m_bClosing = false;
    std::deque<Owned> m_oPriority;
    std::deque<Owned> m_oPending;
    std::vector<std::unique_ptr<Running>> m_oRunning;  // started, thread not yet joined
    size_t m_nActive = 0;                              // started and not yet completed
};
