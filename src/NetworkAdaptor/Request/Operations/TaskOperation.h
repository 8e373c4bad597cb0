// CTaskOperation: one unit of work that an operation queue runs, with the flags the queue and
// the operation share. COnCompletedProtocol is what the queue hears when an operation ends.
#pragma once

#include <atomic>

class CTaskOperation;

class COnCompletedProtocol {
public:
    virtual ~COnCompletedProtocol() = default;
    virtual void onCompleted(CTaskOperation* operation) = 0;
};

class CTaskOperation {
public:
    CTaskOperation() = default;
    virtual ~CTaskOperation() = default;
    CTaskOperation(const CTaskOperation&) = delete;
    CTaskOperation& operator=(const CTaskOperation&) = delete;

    virtual void run() {}
    virtual void suspend(bool pause) { m_bIsSuspended = pause; }
    virtual void cancel() { m_bIsCanceled = true; }

    void setQueue(COnCompletedProtocol* queue) { m_pQueue = queue; }
    COnCompletedProtocol* getQueue() const { return m_pQueue; }
    void setStarted(bool started) { m_bIsStarted = started; }
    bool isStarted() const { return m_bIsStarted; }
    bool isSuspended() const { return m_bIsSuspended; }
    bool isCanceled() const { return m_bIsCanceled; }
    // Clears the suspended, cancelled and completed flags (a queue taking the operation).
    void resetFlags() {
        m_bIsSuspended = false;
        m_bIsCanceled = false;
        m_bIsCompleted = false;
    }
    // Marks the operation's work as finished; true only the first time.
    bool markCompleted() { return !m_bIsCompleted.exchange(true); }

protected:
    COnCompletedProtocol* m_pQueue = nullptr;
    std::atomic<bool> m_bIsStarted{false};
    std::atomic<bool> m_bIsSuspended{false};
    std::atomic<bool> m_bIsCanceled{false};
    std::atomic<bool> m_bIsCompleted{false};
};
