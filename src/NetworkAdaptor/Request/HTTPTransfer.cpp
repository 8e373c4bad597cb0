#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "NetworkAdaptor/Request/HTTPRequestInternal.h"
#include "NetworkAdaptor/Request/HeaderValue.h"
#include "NetworkUtils/NetworkStatusObserver.h"
#include "core/Hooks.h"
#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/NetLog.h"
#include "core/RateLimit.h"
#include "core/Redact.h"
#include "drivenet/NetworkInterface.h"

// CHTTPRequest's libcurl side: the method, transfer, TLS and proxy options of every attempt, and
// the callbacks libcurl calls during the transfer.

using namespace httprequest;

long CHTTPRequest::getHttpVersion() { return CURL_HTTP_VERSION_1_1; }

// ---- one attempt ------------------------------------------------------------------------

void CHTTPRequest::setMethod() {
    if (m_pRow && m_pRow->method == catalogue::Method::GET) {
        useGet();
    } else {
        usePost();
    }
}

void CHTTPRequest::useGet() {
    m_bIsGet = true;
    if (m_llContentLength > 0) {
        // libcurl sends a body only in its POST mode; the request line still says GET.
        curl_easy_setopt(m_pCurl.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(m_pCurl.get(), CURLOPT_CUSTOMREQUEST, "GET");
        curl_easy_setopt(m_pCurl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(m_llContentLength));
    } else {
        curl_easy_setopt(m_pCurl.get(), CURLOPT_HTTPGET, 1L);
    }
}

void CHTTPRequest::usePost() {
    m_bIsGet = false;
    curl_easy_setopt(m_pCurl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_llContentLength));
}

bool CHTTPRequest::openHandle() {
    CurlEasyHandle handle = handlepool::take();
    if (!handle) return false;
    std::lock_guard<std::mutex> lock(m_oSuspendMutex);
    m_pCurl = std::move(handle);
    m_bInTransfer = true;
    return true;
}

void CHTTPRequest::setReadCallback() {
    curl_easy_setopt(m_pCurl.get(), CURLOPT_READFUNCTION, &CHTTPRequest::curlRead);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_READDATA, this);
    // A large body moves in fewer, larger reads and sends (the handle's reset brings the default
    // back for the next attempt).
    if (m_llContentLength >= kLargeBodyBytes)
        curl_easy_setopt(m_pCurl.get(), CURLOPT_UPLOAD_BUFFERSIZE, kLargeBodyBuffer);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_SEEKFUNCTION, &CHTTPRequest::curlSeek);
    curl_easy_setopt(m_pCurl.get(), CURLOPT_SEEKDATA, this);
}

void CHTTPRequest::applyTransferOptions() {
    CURL* h = m_pCurl.get();
    curl_easy_setopt(h, CURLOPT_URL, m_strURL.c_str());
    curl_easy_setopt(h, CURLOPT_PORT, static_cast<long>(m_nPort));
    if (netLogEnabled()) {
        // The request header block is captured for the log only.
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &CHTTPRequest::curlDebug);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER,
                     m_pAttemptHeaderList ? m_pAttemptHeaderList.get() : m_pHeaderList.get());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, getHttpVersion());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CHTTPRequest::curlHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CHTTPRequest::curlWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    // An answer bound for a file arrives in larger pieces: fewer writes and progress calls.
    if (fileSink()) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kLargeBodyBuffer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CHTTPRequest::curlProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_WHATEVER));
    if (m_bIsHTTPS) applyTLS();
    if (!isTimeoutInactivity()) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs());
}

long CHTTPRequest::timeoutMs() {
    const long seconds = getTimeout();
    TimeoutFunc seam = s_pTimeout.load();
    return seam ? seam(seconds) : seconds * 1000;
}

void CHTTPRequest::applyTLS() {
    CURL* h = m_pCurl.get();
    if (CNetworkInterface::isTLSVerificationDisabled()) {
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::onStart",
               "WARNING: TLS verification is turned off; the peer of %s is not verified",
               redact::url(m_strURL).c_str());
        return;
    }
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string bundle = CNetworkInterface::getCABundlePath();
    if (!bundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, bundle.c_str());
}

void CHTTPRequest::applyProxy() {
    CURL* h = m_pCurl.get();
    m_stProxyInfo = ST_PROXY_INFO();
    m_stProxyInfo.proxyType = 0;
    if (GetProxyInfoFunc hook = hooks::load(CNetworkInterface::m_pGetProxyInfo)) hook(&m_stProxyInfo);
    if (m_stProxyInfo.proxyURL.empty()) return;
    long type;
    switch (m_stProxyInfo.proxyType) {
        case 1:
            type = CURLPROXY_HTTP;
            break;
        case 2:
            type = CURLPROXY_SOCKS4;
            break;
        case 3:
            type = CURLPROXY_SOCKS5;
            break;
        default:
            return;
    }
    curl_easy_setopt(h, CURLOPT_PROXY, m_stProxyInfo.proxyURL.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(static_cast<uint16_t>(m_stProxyInfo.proxyPort)));
    if (!m_stProxyInfo.proxyUser.empty() && !m_stProxyInfo.proxyPassword.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, m_stProxyInfo.proxyUser.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, m_stProxyInfo.proxyPassword.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    } else {
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, 0L);
    }
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, type);
}

std::string CHTTPRequest::describeProxy() const {
    if (m_stProxyInfo.proxyType <= 0) return std::string();
    return "\nProxyURL = " + redact::url(m_stProxyInfo.proxyURL) + ":" +
           std::to_string(static_cast<int>(static_cast<uint16_t>(m_stProxyInfo.proxyPort))) +
           "\nProxyType = " + std::to_string(m_stProxyInfo.proxyType);
}

// ---- callbacks --------------------------------------------------------------------------

int CHTTPRequest::curlDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    CHTTPRequest* request = static_cast<CHTTPRequest*>(self);
    return guarded(request->m_bCallbackFailed, 0, [&] {
        if (type == CURLINFO_HEADER_OUT) request->m_strRequestHeader.append(data, size);
        return 0;
    });
}

size_t CHTTPRequest::curlHeader(char* data, size_t size, size_t count, void* self) {
    CHTTPRequest* request = static_cast<CHTTPRequest*>(self);
    return guarded(request->m_bCallbackFailed, size_t(0),
                   [&] { return request->onHeaderData(size, count, data); });
}

size_t CHTTPRequest::curlWrite(char* data, size_t size, size_t count, void* self) {
    CHTTPRequest* request = static_cast<CHTTPRequest*>(self);
    return guarded(request->m_bCallbackFailed, size_t(0), [&]() -> size_t {
        if (request->m_bIsSuspended) {
            request->m_bPausedTransfer = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (!request->holdForDownloadLimit(size * count)) {
            request->m_bPausedTransfer = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        return request->onResponseData(size, count, data);
    });
}

size_t CHTTPRequest::curlRead(char* buffer, size_t size, size_t count, void* self) {
    CHTTPRequest* request = static_cast<CHTTPRequest*>(self);
    return guarded(request->m_bCallbackFailed, size_t(CURL_READFUNC_ABORT), [&]() -> size_t {
        if (request->m_bIsSuspended) {
            request->m_bPausedTransfer = true;
            return CURL_READFUNC_PAUSE;
        }
        return request->limitedRequestData(size, count, buffer);
    });
}

int CHTTPRequest::curlSeek(void* self, curl_off_t offset, int origin) {
    CHTTPRequest* request = static_cast<CHTTPRequest*>(self);
    return guarded(request->m_bCallbackFailed, int(CURL_SEEKFUNC_FAIL), [&]() -> int {
        if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
        return request->m_oBody.seek(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    });
}

int CHTTPRequest::curlProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                               curl_off_t ulNow) {
    CHTTPRequest* request = static_cast<CHTTPRequest*>(self);
    return guarded(request->m_bCallbackFailed, 1,
                   [&] { return request->progress(dlTotal, dlNow, ulTotal, ulNow); });
}

int CHTTPRequest::progress(curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    m_llLastReportMs = nowMs();
    followSuspendFlag();
    if (isTimeoutInactivity()) {
        trackActivity(dlNow + ulNow);
        if (m_bInactivityExpired) return 1;
    }
    if (m_llLowSpeedBytes > 0) {
        trackSpeed(dlNow + ulNow);
        if (m_bTooSlow) return 1;
    }
    // Cancellation is the engine's: the kind's hook is asked only while the request runs on.
    if (m_bIsCanceled) return 1;
    return onProgress(dlTotal, dlNow, ulTotal, ulNow);
}

void CHTTPRequest::followSuspendFlag() {
    const bool suspended = m_bIsSuspended && !m_bIsCanceled;
    if (suspended && !m_bPausedTransfer) {
        m_bPausedTransfer = true;
        curl_easy_pause(m_pCurl.get(), CURLPAUSE_ALL);
    } else if (!suspended && m_bPausedTransfer) {
        m_bPausedTransfer = false;
        // The limits count from the moment the transfer moves on (a paused transfer reports
        // progress rarely: the last report may lie well before this one).
        m_llLastActivityMs = nowMs();
        m_bRestartWindow = true;
        curl_easy_pause(m_pCurl.get(), CURLPAUSE_CONT);
    }
}

void CHTTPRequest::trackActivity(curl_off_t moved) {
    const int64_t now = nowMs();
    if (moved != m_llMovedBytes || m_bPausedTransfer) {
        // Bytes moved, or the transfer is suspended: suspended time does not count.
        m_llMovedBytes = moved;
        m_llLastActivityMs = now;
    } else if (now - m_llLastActivityMs >= static_cast<int64_t>(timeoutMs())) {
        m_bInactivityExpired = true;
    }
}

void CHTTPRequest::trackSpeed(curl_off_t moved) {
    const int64_t now = nowMs();
    if (m_bPausedTransfer || moved == 0 || m_bRestartWindow) {
        m_bRestartWindow = false;
        // Suspended, or nothing moved yet (the wait for the answer is the time-out's): the
        // window starts again once the transfer moves.
        m_llWindowStartBytes = moved;
        m_llWindowStartMs = now;
        return;
    }
    if (now - m_llWindowStartMs < m_llLowSpeedWindowMs) return;
    if (moved - m_llWindowStartBytes < m_llLowSpeedBytes) {
        m_bTooSlow = true;
        return;
    }
    m_llWindowStartBytes = moved;
    m_llWindowStartMs = now;
}

// ---- the process's bandwidth limits -----------------------------------------------------

bool CHTTPRequest::limitStops() const { return m_bIsCanceled || m_bIsSuspended; }

void CHTTPRequest::noteLimitHold() {
    // Time the limit held the transfer back is neither inactivity nor a slow network.
    const int64_t now = nowMs();
    m_llLastActivityMs = now;
    m_bRestartWindow = true;
    // libcurl reports progress once per pass over the socket, and a held transfer may spend
    // seconds in one pass (the socket always has more bytes): the kind hears of its progress
    // from here too, at most every kLimitReportMs. A cancel shows at the next hold or report.
    if (now - m_llLastReportMs < kLimitReportMs) return;
    m_llLastReportMs = now;
    curl_off_t dlTotal = 0, dlNow = 0, ulTotal = 0, ulNow = 0;
    CURL* h = m_pCurl.get();
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &dlTotal);
    curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &dlNow);
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &ulTotal);
    curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &ulNow);
    onProgress(std::max<curl_off_t>(dlTotal, 0), dlNow, std::max<curl_off_t>(ulTotal, 0), ulNow);
}

size_t CHTTPRequest::limitedRequestData(size_t size, size_t count, char* buffer) {
    ratelimit::Limiter& limiter = ratelimit::upload();
    const int64_t rate = limiter.rate();
    if (rate <= 0 || size == 0 || count == 0) return getRequestData(size, count, buffer);
    // At most a tenth of a second's worth per read: a held upload waits briefly between reads.
    const size_t slice = static_cast<size_t>(std::max<int64_t>(rate / 10, 512));
    const size_t allowed = std::min(count, std::max<size_t>(1, slice / size));
    const int64_t want = static_cast<int64_t>(size * allowed);
    bool held = false;
    if (!limiter.acquire(
            want, [this] { return limitStops(); }, &held)) {
        if (m_bIsCanceled) return CURL_READFUNC_ABORT;
        m_bPausedTransfer = true;
        return CURL_READFUNC_PAUSE;
    }
    if (held) noteLimitHold();
    const size_t n = getRequestData(size, allowed, buffer);
    if (n == CURL_READFUNC_ABORT || n == CURL_READFUNC_PAUSE) {
        limiter.giveBack(want);
    } else if (static_cast<int64_t>(n) < want) {
        limiter.giveBack(want - static_cast<int64_t>(n));
    }
    return n;
}

bool CHTTPRequest::holdForDownloadLimit(size_t bytes) {
    ratelimit::Limiter& limiter = ratelimit::download();
    if (limiter.rate() <= 0 || bytes == 0) return true;
    bool held = false;
    // Suspended or cancelled: the transfer pauses (libcurl keeps the bytes); the next progress
    // report resumes it once no longer suspended, or ends it.
    if (!limiter.acquire(
            static_cast<int64_t>(bytes), [this] { return limitStops(); }, &held))
        return false;
    if (held) noteLimitHold();
    return true;
}

size_t CHTTPRequest::getRequestData(size_t size, size_t count, char* buffer) {
    const long long n = m_oBody.read(buffer, size * count, &m_strBodyError);
    if (n < 0) {
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::getRequestData", "body ends early: %s",
               m_strBodyError.c_str());
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(n);
}

size_t CHTTPRequest::onHeaderData(size_t size, size_t count, const char* data) {
    const size_t bytes = size * count;
    const std::string_view raw(data, bytes);
    if (raw == "\r\n" || raw == "\n") {
        // The blank line that ends a header block (or the trailer fields after a chunked body).
        if (m_bInTrailers) return bytes;
        m_bIsHeaderDone = true;
        if (!headerparse::parseResponseHeader(m_strResponseHeader, m_oResponseHeader)) {
            // A status line without a numeric code: the answer is malformed.
            m_bCallbackFailed = true;
            return 0;
        }
        int64_t length = 0;  // 0 when absent or not a decimal number
        headerparse::headerDecimal(m_oResponseHeader, "content-length", length);
        m_oMemorySink.expect(length);
        return bytes;
    }
    if (m_bIsHeaderDone) {
        if (raw.compare(0, 5, "HTTP/") != 0) {
            // Trailer fields of a chunked answer: they never replace its status and headers.
            m_bInTrailers = true;
            return bytes;
        }
        // A new header block (after an interim 1xx answer or a redirect) replaces the last one.
        m_strResponseHeader.clear();
        m_oResponseHeader.clear();
        m_bIsHeaderDone = false;
    }
    // Kept as received: decoding could turn an escaped CR or LF into lines of their own.
    m_strResponseHeader += raw;
    return bytes;
}

size_t CHTTPRequest::onResponseData(size_t size, size_t count, const char* data) {
    if (!m_oMemorySink.write(data, size * count)) {
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::onResponseData", "%s refused",
               m_oMemorySink.error().c_str());
        return 0;  // libcurl ends the transfer with a write error
    }
    return size * count;
}

int CHTTPRequest::onProgress(curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return m_bIsCanceled ? 1 : 0; }
