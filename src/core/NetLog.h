// The library's one log call. Every line goes to the host's log sink (when registered).
#pragma once

#include <string>

// printf-style; the format is always a literal of the library, never outside text. Neither call
// throws: a sink that throws loses that line.
void netLog(const char* file, int line, const char* function, const char* format, ...) noexcept
    __attribute__((format(printf, 4, 5)));

// Whether a log sink is registered: text built only for the log is built only then.
bool netLogEnabled();

// Hands ready text to the sink as it is (the request and response blocks).
void netLogText(const char* file, int line, const char* function, const std::string& text) noexcept;

#define NETLOG(file, function, ...) netLog(file, __LINE__, function, __VA_ARGS__)
