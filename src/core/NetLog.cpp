#include "core/NetLog.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/Hooks.h"

namespace {

// The host's sink is the host's code: should it throw, that line is lost, and the exception goes
// no further (it would otherwise cross libcurl's C frames or end a worker thread).
void deliver(NetLogFunc sink, const char* file, int line, const char* function, std::string text) noexcept {
    try {
        sink(file, line, function, std::move(text));
    } catch (...) {
    }
}

}  // namespace

void netLog(const char* file, int line, const char* function, const char* format, ...) noexcept {
    NetLogFunc sink = hooks::load(CNetworkInterface::m_pNetLog);
    if (!sink || !format) return;

    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(args);
        return;  // formatting failed: nothing is logged
    }
    std::string text;
    try {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(length));
    } catch (...) {
        va_end(args);
        return;  // no memory for the line: nothing is logged
    }
    va_end(args);
    deliver(sink, file, line, function, std::move(text));
}

void netLogText(const char* file, int line, const char* function, const std::string& text) noexcept {
    NetLogFunc sink = hooks::load(CNetworkInterface::m_pNetLog);
    if (!sink) return;
    try {
        deliver(sink, file, line, function, text);
    } catch (...) {
    }
}

bool netLogEnabled() { return hooks::load(CNetworkInterface::m_pNetLog) != nullptr; }
