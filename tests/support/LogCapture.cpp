/*
 * Collects the library's log lines into a single process-wide list guarded by one mutex. The sink,
 * registered by the constructor, runs on whichever thread logs and appends one entry. The queries
 * copy or filter that list under the same lock. The constructor clears earlier entries, so each
 * capture sees only its own.
 */
#include "support/LogCapture.h"

#include "drivenet/NetworkInterface.h"

namespace testsupport {
namespace {

// Never destroyed: a library thread may still log while the process exits.
std::mutex& g_mutex = *new std::mutex;
std::vector<LogEntry>& g_entries = *new std::vector<LogEntry>;

// A null file or function name is stored as an empty string, so later string comparisons never
// meet a null pointer.
void sink(const char* file, int line, const char* function, std::string message) {
    LogEntry entry;
    entry.file = file ? file : "";
    entry.line = line;
    entry.function = function ? function : "";
    entry.message = std::move(message);
    // The entry is built before the lock is taken, so the lock covers only the append.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_entries.push_back(std::move(entry));
}

}  // namespace

LogCapture::LogCapture() {
    clear();
    CNetworkInterface::registerNetLOG(&sink);
}

LogCapture::~LogCapture() { unregister(); }

void LogCapture::unregister() {
    // Unregisters only while this sink is the registered one, so a logger registered by other code
    // stays in place.
    if (CNetworkInterface::m_pNetLog == &sink) CNetworkInterface::registerNetLOG(nullptr);
}

std::vector<LogEntry> LogCapture::entries() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_entries;
}

std::vector<LogEntry> LogCapture::find(const std::string& function, const std::string& substring) const {
    std::vector<LogEntry> out;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const LogEntry& e : g_entries) {
        if (e.function == function && e.message.find(substring) != std::string::npos) out.push_back(e);
    }
    return out;
}

std::vector<LogEntry> LogCapture::findText(const std::string& substring) const {
    std::vector<LogEntry> out;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const LogEntry& e : g_entries) {
        if (e.message.find(substring) != std::string::npos) out.push_back(e);
    }
    return out;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_entries.clear();
}

std::string LogCapture::dump() const {
    std::string out;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const LogEntry& e : g_entries) {
        out += e.function;
        out += ": ";
        out += e.message;
        out += "\n";
    }
    return out;
}

}  // namespace testsupport
