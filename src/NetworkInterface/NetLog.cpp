/*
 * Formats log lines and hands them to the host's registered sink, and does nothing while no sink
 * is registered.
 */
#include "NetworkInterface/NetLog.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "drivenet/NetworkInterface.h"

void netLog(const char* file, int line, const char* function, const char* format, ...) {
    // The acquire load pairs with the release store that registers the hook.
    NetLogFunc sink = __atomic_load_n(&CNetworkInterface::m_pNetLog, __ATOMIC_ACQUIRE);
    if (!sink || !format) return;

    va_list args;
    va_start(args, format);
    va_list measure;
    // The measuring pass consumes its list, so a copy is measured and the original is kept for the
    // real pass.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(args);
        return;  // formatting failed: nothing is logged
    }
    // One byte more for the terminator: "%d" with 42 measures 2 and needs 3.
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);

    sink(file, line, function, std::string(buffer.data(), static_cast<size_t>(length)));
}

bool netLogEnabled() { return __atomic_load_n(&CNetworkInterface::m_pNetLog, __ATOMIC_ACQUIRE) != nullptr; }

// The text goes out unformatted, so any % in it stays literal.
void netLogText(const char* file, int line, const char* function, const std::string& text) {
    NetLogFunc sink = __atomic_load_n(&CNetworkInterface::m_pNetLog, __ATOMIC_ACQUIRE);
    if (!sink) return;
    sink(file, line, function, text);
}
