#include "EventRunner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Events.h"
#include "Hooks.h"
#include "HostSystem.h"
#include "LocalFiles.h"
#include "Terminal.h"

namespace drivectl {
namespace {

using Clock = std::chrono::steady_clock;

// The completion state is shared with the adaptor so that nothing the waiting thread may free
// is touched once the completion hook has said "done".
struct Completion {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
};

class HostAdaptor : public CNetworkAdaptor {
public:
    HostAdaptor(ST_NETWORK_EVENT* event, std::shared_ptr<Completion> completion)
        : CNetworkAdaptor(event), m_pCompletion(std::move(completion)) {}

    void onCompleted() override {
        std::shared_ptr<Completion> completion = m_pCompletion;
        std::lock_guard<std::mutex> lock(completion->mutex);
        completion->done = true;
        completion->condition.notify_all();
    }

private:
    std::shared_ptr<Completion> m_pCompletion;
};

// Watches for Ctrl-C, the cancel deadline and the end of the event; cancels the adaptor once
// the library has created its request, and redraws the progress bar.
class Watcher {
public:
    Watcher(CNetworkAdaptor& adaptor, const ST_NETWORK_EVENT& event, const RunOptions& options)
        : m_rAdaptor(adaptor), m_rEvent(event), m_oOptions(options), m_oStart(Clock::now()) {
        m_oThread = std::thread([this] { loop(); });
    }
    // Says how the event ended (for the last progress drawing) and stops the watcher.
    void finish(bool succeeded) {
        m_bSucceeded.store(succeeded);
        stop();
    }
    ~Watcher() { stop(); }
    bool interrupted() const { return m_bInterrupted.load(); }

private:
    void stop() {
        if (!m_oThread.joinable()) return;
        m_oWakeup.wake();
        m_bStop.store(true);
        m_oThread.join();
    }

    // The bytes moved and the total to show: the file's bytes only.
    void progress(int64_t& transferred, int64_t& total, bool done) const {
        const ST_NET_PROGRESS_INFO& info = *m_rEvent.pProgressInfo;
        transferred = info.transferred.load();
        total = info.total.load();
        if (!m_oOptions.fileOnDisk.empty()) {
            transferred = std::max<int64_t>(0, regularFileSize(m_oOptions.fileOnDisk));
        }
        if (m_oOptions.fileBytes >= 0) {
            total = m_oOptions.fileBytes;
            if (m_oOptions.fileOnDisk.empty()) transferred = std::min(transferred, total);
        }
        if (done && m_bSucceeded.load() && total > 0) transferred = total;
    }

    void loop() {
        bool cancelPending = false;
        ProgressBar bar;
        ProgressLines lines(m_oOptions.progressLabel);
        // The bar or the lines, redrawn while the event runs and finished once at its end.
        auto showProgress = [&](bool finished) {
            if (!(m_oOptions.progressBar || m_oOptions.progressLines) || !m_rEvent.pProgressInfo) return;
            int64_t transferred = 0, total = 0;
            progress(transferred, total, finished);
            if (m_oOptions.progressBar) {
                finished ? bar.finish(transferred, total) : bar.draw(transferred, total);
            } else {
                finished ? lines.finish(transferred, total) : lines.update(transferred, total);
            }
        };
        while (!m_bStop.load()) {
            // Ctrl-C reaches this wait from the interrupt scope of the run (a second one ends
            // the program at once).
            const host::Wakeup::Result woke = m_oWakeup.wait(nextTimeout(cancelPending));
            if (woke == host::Wakeup::Result::Woken) break;
            if (woke == host::Wakeup::Result::Interrupted) {
                m_bInterrupted.store(true);
                cancelPending = true;
            }
            if (m_oOptions.cancelAfterMs >= 0 && elapsedMs() >= m_oOptions.cancelAfterMs)
                cancelPending = true;
            if (cancelPending && !m_bCancelled && HostHooks::dispatched().load(std::memory_order_acquire)) {
                m_rAdaptor.cancel();
                m_bCancelled = true;
            }
            showProgress(false);
        }
        showProgress(true);
    }

    int nextTimeout(bool cancelPending) const {
        int timeout = -1;
        if (cancelPending && !m_bCancelled) timeout = 20;  // until the library has created the request
        if (m_oOptions.progressBar || m_oOptions.progressLines)
            timeout = timeout < 0 ? 250 : std::min(timeout, 250);
        if (m_oOptions.cancelAfterMs >= 0 && !cancelPending) {
            int64_t left = std::max<int64_t>(0, m_oOptions.cancelAfterMs - elapsedMs());
            int wait = static_cast<int>(std::min<int64_t>(left, 60000));
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        }
        return timeout;
    }

    int64_t elapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_oStart).count();
    }

    CNetworkAdaptor& m_rAdaptor;
    const ST_NETWORK_EVENT& m_rEvent;
    RunOptions m_oOptions;
    Clock::time_point m_oStart;
    host::Wakeup m_oWakeup;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bInterrupted{false};
    std::atomic<bool> m_bSucceeded{false};
    bool m_bCancelled = false;
    std::thread m_oThread;
};

}  // namespace

bool EventRunner::run(ST_NETWORK_EVENT& event, const RunOptions& options) {
    if (options.retryCount > 0) event.retryCount = options.retryCount;
    HostHooks::dispatched().store(false);
    host::InterruptScope interrupts;
    auto completion = std::make_shared<Completion>();
    HostAdaptor adaptor(&event, completion);
    if (!options.async) {
        // request() returns once the completion hook has returned.
        Watcher watcher(adaptor, event, options);
        adaptor.request();
        watcher.finish(succeeded(event));
        return watcher.interrupted();
    }
    adaptor.requestAsync();
    HostHooks::dispatched().store(true, std::memory_order_release);
    Watcher watcher(adaptor, event, options);
    std::unique_lock<std::mutex> lock(completion->mutex);
    completion->condition.wait(lock, [&] { return completion->done; });
    lock.unlock();
    watcher.finish(succeeded(event));
    return watcher.interrupted();
}

}  // namespace drivectl
