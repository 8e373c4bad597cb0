// What the three units of CHTTPRequest share (HTTPRequest.cpp: the attempt loop;
// HTTPTransfer.cpp: the libcurl options and callbacks; HTTPExchangeLog.cpp: the exchange log).
#pragma once

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/HeaderParse.h"
#include "core/JsonWrite.h"
#include "core/NetLog.h"
#include "core/Outcomes.h"

#define HTTP_SRC "NetworkAdaptor\\Request\\HTTPRequest"

namespace httprequest {

// Bodies from this size on (larger than any chunk of a divided upload, whose many requests in
// a row would each pay for the buffer) are read and sent through kLargeBodyBuffer bytes; answers
// written to a file are received through as many.
inline const long long kLargeBodyBytes = 8 << 20;
inline const long kLargeBodyBuffer = 512 * 1024;

inline const int kExceptionCode = outcome::CAUGHT_EXCEPTION.value;
inline const char* const kExceptionText = outcome::CAUGHT_EXCEPTION.text;

inline int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::string styled(const Json::Value& value) { return jsonwrite::styled(value); }

inline std::string crlfToLf(const std::string& text) { return DataConvertor::replaceAll(text, "\r\n", "\n"); }

// Runs a callback body; on an exception marks the attempt failed and returns the abort value.
template <class F, class R>
R guarded(bool& failed, R abortValue, F body) {
    try {
        return body();
    } catch (const std::exception& e) {
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::callback", "callback failed: %s", e.what());
    } catch (...) {
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::callback", "callback failed");
    }
    failed = true;
    return abortValue;
}

}  // namespace httprequest
