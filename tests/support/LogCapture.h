// Captures the library's log lines for assertions. One capture is active at a time: it
// registers a static sink with CNetworkInterface::registerNetLOG and unregisters it when it
// goes away (or on unregister()).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct LogEntry {
    std::string file;
    int line = 0;
    std::string function;
    std::string message;
};

class LogCapture {
public:
    LogCapture();   // registers the sink
    ~LogCapture();  // unregisters it
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void unregister();

    // A copy of every entry so far, in arrival order.
    std::vector<LogEntry> entries() const;
    // Entries logged under exactly this function name whose message contains `substring`.
    std::vector<LogEntry> find(const std::string& function, const std::string& substring = "") const;
    // Entries (any function) whose message contains `substring`.
    std::vector<LogEntry> findText(const std::string& substring) const;
    size_t count(const std::string& function, const std::string& substring = "") const {
        return find(function, substring).size();
    }
    bool contains(const std::string& substring) const { return !findText(substring).empty(); }
    void clear();
    // Every message joined by "\n" (for failure output).
    std::string dump() const;
};

}  // namespace testsupport
