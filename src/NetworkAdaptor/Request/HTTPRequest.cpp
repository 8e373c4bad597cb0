#include "NetworkAdaptor/Request/HTTPRequest.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/HeaderValue.h"
#include "NetworkUtils/NetworkStatusObserver.h"
#include "core/Hooks.h"
#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/NetLog.h"
#include "core/Redact.h"
#include "drivenet/NetworkInterface.h"

#define HTTP_SRC "NetworkAdaptor\\Request\\HTTPRequest"

std::atomic<CHTTPRequest::RetryPauseFunc> CHTTPRequest::s_pRetryPause{nullptr};
std::atomic<CHTTPRequest::TimeoutFunc> CHTTPRequest::s_pTimeout{nullptr};
std::atomic<CHTTPRequest::TimeoutFunc> CHTTPRequest::s_pLowSpeedWindow{nullptr};

namespace {

// Bodies from this size on (larger than any chunk of a divided upload, whose many requests in
// a row would each pay for the buffer) are read and sent through kLargeBodyBuffer bytes; answers
// written to a file are received through as many.
const long long kLargeBodyBytes = 8 << 20;
const long kLargeBodyBuffer = 512 * 1024;

const char* const kExceptionText = "Curl Perform occur Exception ~~~!!!";
const int kExceptionCode = 93;
const char* const kNotJson = "Response is not JSON type";
const char* const kTooLarge = "Response is too large to read";

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string styled(const Json::Value& value) { return jsonwrite::styled(value); }

std::string crlfToLf(const std::string& text) { return DataConvertor::replaceAll(text, "\r\n", "\n"); }

// Reads the status code however the header parse stored it.
int32_t statusOf(const Json::Value& header) {
    if (!header.isObject()) return 0;
    const Json::Value& code = header["responseCode"];
    if (code.isInt()) return code.asInt();
    if (code.isString()) return static_cast<int32_t>(std::strtol(code.asCString(), nullptr, 10));
    return 0;
}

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

}  // namespace

CHTTPRequest::CHTTPRequest(ST_NETWORK_EVENT* event)
    : m_pNetEvent(event),
      m_pRow(event ? catalogue::find(static_cast<int32_t>(event->NetEventType)) : nullptr) {}

CHTTPRequest::~CHTTPRequest() { m_pNetEvent = nullptr; }

// ---- the attempt loop -------------------------------------------------------------------

void CHTTPRequest::startRequest() {
    if (!m_pNetEvent) return;
    try {
        prepareRequest();
        while (true) {
            onStart();
            const ST_NET_SESSION_ERROR& e = errorRecord();
            netLog(HTTP_SRC, __LINE__, "CHTTPRequest::startRequest",
                   "\r{\r\tNetEventType:%d,\r\tuEventID:%s,\r\tretryCount:%d,\r\tresponseCode:%d,\r\t"
                   "syncFailType:%d,\r\tcurlCode:%d,\r\tcurlError:%s,\r\terrorMsg:%s\r}",
                   static_cast<int>(m_pNetEvent->NetEventType), m_pNetEvent->uEventID.c_str(),
                   static_cast<int>(m_pNetEvent->retryCount), e.responseCode, e.syncFailType, e.curlCode,
                   e.curlError.c_str(), e.errorMsg.c_str());
            if (isCanceled()) break;
            if (e.curlCode > 4 && !m_oAttempt.localFailure) reportNetworkFailure();
            if (isFinished()) break;
        }
    } catch (const headervalue::Refused& ex) {
        // An identity value that would forge header lines: nothing is sent, nothing retried.
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::startRequest", "request refused: %s", ex.what());
        m_oAttempt = AttemptResult();
        m_oAttempt.curlCode = CURLE_BAD_FUNCTION_ARGUMENT;
        m_oAttempt.curlError = curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT);
        m_oAttempt.errorMsg = ex.what();
        commitAttempt();
    } catch (const std::exception& ex) {
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::startRequest", "request failed: %s", ex.what());
        m_pCurl.reset();
        m_oAttempt.curlCode = kExceptionCode;
        m_oAttempt.curlError = kExceptionText;
        commitAttempt();
    } catch (...) {
        m_pCurl.reset();
        m_oAttempt.curlCode = kExceptionCode;
        m_oAttempt.curlError = kExceptionText;
        commitAttempt();
    }
    if (!m_pNetEvent->pServerResult) {
        m_pNetEvent->pServerResult = new ST_NET_SERVER_RESULT();
        m_pNetEvent->pServerResult->resultCode = -3;
        m_pNetEvent->pServerResult->resultMsg = "Network Error";
    }
}

bool CHTTPRequest::isFinished() {
    ST_NET_SESSION_ERROR& e = errorRecord();
    if (e.curlCode == CURLE_ABORTED_BY_CALLBACK) return true;
    uint32_t& n = m_pNetEvent->retryCount;
    if (n > 0) --n;
    if (e.curlCode == CURLE_OK && e.responseCode == 200) return true;
    if (m_oAttempt.localFailure) return true;
    if (n == 2) waitRetryPause(5000);
    if (n == 1) waitRetryPause(10000);
    if (n == 0) return true;
    return isCanceled();
}

void CHTTPRequest::waitRetryPause(long ms) {
    RetryPauseFunc seam = s_pRetryPause.load();
    if (seam) ms = seam(ms);
    if (ms <= 0) return;
    std::unique_lock<std::mutex> lock(m_oSuspendMutex);
    m_oSuspendCondition.wait_for(lock, std::chrono::milliseconds(ms),
                                 [this] { return m_bIsCanceled.load(); });
}

// ---- preparing the request --------------------------------------------------------------

void CHTTPRequest::prepareRequest() {
    m_oBody.clear();
    makeRequestBody();
    m_llContentLength = m_oBody.size();
    makeURL(m_strURL);
    m_nPort = getPort();
    m_bIsHTTPS = m_strURL.compare(0, 8, "https://") == 0;

    std::string contentType;
    getContentType(contentType);
    const std::string userAgent = hooks::value(CNetworkInterface::m_pGetUserAgent);
    const std::string sid = hooks::value(CNetworkInterface::m_pGetSID);
    const std::string aid = hooks::value(CNetworkInterface::m_pGetAID);
    const std::string bid = hooks::value(CNetworkInterface::m_pGetBID);
    const std::string refusal = headervalue::checkIdentity(userAgent, sid, aid, bid);
    if (!refusal.empty()) throw headervalue::Refused(refusal);
    const std::string time = DataConvertor::formatLocalTime("%Y-%m-%d %H:%M:%S", std::time(nullptr));
    const std::string cookie = "SID=" + sid + ";" + " AID=" + aid + ";" + " BID=" + bid + ";";

    m_pHeaderList.reset();
    if (!contentType.empty()) appendHeader("Content-Type: " + contentType);
    if (!userAgent.empty()) appendHeader("User-Agent: " + userAgent);
    if (!bid.empty()) appendHeader("X-KOVA_BID: " + bid);
    appendHeader("Cookie: " + cookie);
    if (!time.empty()) appendHeader("x-quanterra-pca-info: " + time);
    char length[48];
    std::snprintf(length, sizeof length, "Content-Length: %" PRId64, m_llContentLength);
    appendHeader(length);
    appendHeader("Expect:");
    addExtraHeaders();
}

void CHTTPRequest::appendHeader(const std::string& line) {
    curl_slist* list = curl_slist_append(m_pHeaderList.get(), line.c_str());
    if (!list) throw std::bad_alloc();
    m_pHeaderList.release();
    m_pHeaderList.reset(list);
}

void CHTTPRequest::makeRequestBody() {}

void CHTTPRequest::setJsonBody(const Json::Value& body) { setBodyText(styled(body)); }

void CHTTPRequest::setBodyText(std::string body) {
    m_oBody.clear();
    m_oBody.addText(std::move(body));
    m_llContentLength = m_oBody.size();
}

long CHTTPRequest::getHttpVersion() { return CURL_HTTP_VERSION_1_1; }

namespace {
// Masked text cut to the log's bound, saying how much was left out.
std::string bounded(std::string text, size_t max) {
    if (text.size() <= max) return text;
    const size_t left = text.size() - max;
    text.resize(max);
    return text + "\n... (" + std::to_string(left) + " more bytes not logged)";
}
}  // namespace

std::string CHTTPRequest::describeRequest() {
    // A single text body (JSON or a form) is masked whole, by its structure, before it is cut.
    if (const std::string* text = m_oBody.singleText())
        return "\nBody = \n" + bounded(redact::body(*text), kLogBodyBytes);
    return "\nBody = \n" + redact::text(m_oBody.describe(kLogBodyBytes));
}

std::string CHTTPRequest::hostURL() const { return CNetworkInterface::getHostURL(m_pRow->host); }

std::string CHTTPRequest::catalogueURL() const { return m_pRow ? hostURL() + m_pRow->path : std::string(); }

void CHTTPRequest::makeURL(std::string& url) { url = catalogueURL(); }

uint16_t CHTTPRequest::getPort() {
    return CNetworkInterface::getPort(m_pRow ? m_pRow->port : PORT_KIND_DEFAULT);
}

long CHTTPRequest::getTimeout() { return 180; }

bool CHTTPRequest::isTimeoutInactivity() { return false; }

bool CHTTPRequest::lowSpeedLimit(int64_t&, long&) { return false; }

void CHTTPRequest::addExtraHeaders() {}

void CHTTPRequest::getContentType(std::string& type) {
    type += m_pRow && m_pRow->body == catalogue::Body::FORM ? "application/x-www-form-urlencoded"
                                                            : "application/json";
}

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
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, m_pHeaderList.get());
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

void CHTTPRequest::resetAttempt() {
    m_oAttempt = AttemptResult();
    m_bIsHeaderDone = false;
    m_bInTrailers = false;
    m_strRequestHeader.clear();
    m_strResponseHeader.clear();
    m_oResponseHeader = Json::Value();
    m_oMemorySink.beginAttempt();
    if (m_pFileSink) m_pFileSink->beginAttempt();
    m_strBodyError.clear();
    m_bCallbackFailed = false;
    m_bPausedTransfer = false;
    m_bInactivityExpired = false;
    m_llMovedBytes = -1;
    m_llLastActivityMs = nowMs();
    m_bTooSlow = false;
    m_llLowSpeedBytes = 0;
    m_nLowSpeedSeconds = 0;
    int64_t bytes = 0;
    long seconds = 0;
    if (lowSpeedLimit(bytes, seconds) && bytes > 0 && seconds > 0) {
        m_llLowSpeedBytes = bytes;
        m_nLowSpeedSeconds = seconds;
        TimeoutFunc seam = s_pLowSpeedWindow.load();
        m_llLowSpeedWindowMs = seam ? seam(seconds) : static_cast<int64_t>(seconds) * 1000;
    }
    m_llWindowStartBytes = 0;
    m_llWindowStartMs = m_llLastActivityMs;
    m_bRestartWindow = false;
}

void CHTTPRequest::prepareTransfer() {}

void CHTTPRequest::onStart() {
    resetAttempt();
    try {
        prepareTransfer();
        if (!isCanceled()) {
            std::string error;
            if (m_oBody.rewind(&error)) {
                runTransfer();
            } else {
                // The body cannot be sent: no exchange at all.
                netLog(HTTP_SRC, __LINE__, "CHTTPRequest::onStart", "body not sent: %s", error.c_str());
                m_oAttempt.curlCode = CURLE_READ_ERROR;
                m_oAttempt.curlError = curl_easy_strerror(CURLE_READ_ERROR);
                m_oAttempt.errorMsg = error;
                m_oAttempt.localFailure = true;
            }
        }
    } catch (const std::exception& ex) {
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::onStart", "attempt failed: %s", ex.what());
        m_oAttempt.curlCode = kExceptionCode;
        m_oAttempt.curlError = kExceptionText;
    }
    CurlEasyHandle used;
    {
        std::lock_guard<std::mutex> lock(m_oSuspendMutex);
        m_bInTransfer = false;
        used = std::move(m_pCurl);
    }
    // Only a handle whose transfer went well keeps its connection for the next request.
    handlepool::give(std::move(used), m_oAttempt.curlCode == CURLE_OK && !m_bCallbackFailed);
    commitAttempt();
}

void CHTTPRequest::runTransfer() {
    if (!openHandle()) {
        m_oAttempt.curlCode = CURLE_FAILED_INIT;
        m_oAttempt.curlError = curl_easy_strerror(CURLE_FAILED_INIT);
        return;
    }
    setMethod();
    applyTransferOptions();
    applyProxy();
    setReadCallback();
    waitWhileSuspended();
    if (netLogEnabled()) {
        const std::string perform =
            "\n~~~~~~~~~~~~~~~~~~~~ Curl Perform ~~~~~~~~~~~~~~~~~~~~\nNetEventType = " +
            std::to_string(static_cast<int>(m_pNetEvent->NetEventType)) + describeProxy() +
            "\nURL = " + redact::url(m_strURL) + ":" + std::to_string(static_cast<int>(m_nPort)) +
            "\nEventID = " + m_pNetEvent->uEventID;
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::onStart", "%s\n", perform.c_str());
    }

    CURLcode code = CURLE_OK;
    try {
        code = curl_easy_perform(m_pCurl.get());
    } catch (...) {
        m_bCallbackFailed = true;
    }
    if (m_bCallbackFailed) {
        m_oAttempt.curlCode = kExceptionCode;
        m_oAttempt.curlError = kExceptionText;
    } else if (m_bInactivityExpired || m_bTooSlow) {
        m_oAttempt.curlCode = CURLE_OPERATION_TIMEDOUT;
        m_oAttempt.curlError = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
        if (m_bTooSlow && !m_bInactivityExpired)
            m_oAttempt.errorMsg = "fewer than " + std::to_string(m_llLowSpeedBytes) + " bytes moved in " +
                                  std::to_string(m_nLowSpeedSeconds) + " s";
    } else if (code == CURLE_ABORTED_BY_CALLBACK && !m_strBodyError.empty() && !m_bIsCanceled) {
        // The read callback gave up on a body file that could no longer deliver its bytes: a
        // read error, as when the file cannot be opened at all, not a cancellation.
        m_oAttempt.curlCode = CURLE_READ_ERROR;
        m_oAttempt.curlError = curl_easy_strerror(CURLE_READ_ERROR);
    } else {
        m_oAttempt.curlCode = static_cast<int32_t>(code);
        m_oAttempt.curlError = curl_easy_strerror(code);
    }
    m_oMemorySink.endAttempt();
    if (m_pFileSink) m_pFileSink->endAttempt();
    // A body that could not be sent or an answer that could not be stored is the library's
    // side failing, whatever code libcurl gave the transfer it ended.
    const std::string* fileError = m_pFileSink ? &m_pFileSink->error() : nullptr;
    const std::string* bodyError = &m_strBodyError;
    for (const std::string* local : {bodyError, fileError, &m_oMemorySink.error()}) {
        if (local && !local->empty() && m_oAttempt.curlCode != CURLE_OK) {
            if (m_oAttempt.errorMsg.empty()) m_oAttempt.errorMsg = *local;
            m_oAttempt.localFailure = true;
        }
    }
    makeResponseData();
}

void CHTTPRequest::commitAttempt() {
    ST_NET_SESSION_ERROR& e = errorRecord();
    e = ST_NET_SESSION_ERROR();
    e.curlCode = m_oAttempt.curlCode;
    e.curlError = m_oAttempt.curlError;
    e.responseCode = m_oAttempt.responseCode;
    e.syncFailType = m_oAttempt.syncFailType;
    e.errorMsg = m_oAttempt.errorMsg;
    if (m_bIsCanceled) e.errorType = 9;
}

ST_NET_SESSION_ERROR& CHTTPRequest::errorRecord() {
    if (!m_pNetEvent->pSessionError) m_pNetEvent->pSessionError = new ST_NET_SESSION_ERROR();
    return *m_pNetEvent->pSessionError;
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
        return request->getRequestData(size, count, buffer);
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
    const std::string raw(data, bytes);
    if (raw == "\r\n" || raw == "\n") {
        // The blank line that ends a header block (or the trailer fields after a chunked body).
        if (m_bInTrailers) return bytes;
        m_bIsHeaderDone = true;
        m_oResponseHeader = Json::Value();
        if (!DataConvertor::parseResponseHeader(m_strResponseHeader, m_oResponseHeader)) {
            // A status line without a numeric code: the answer is malformed.
            m_bCallbackFailed = true;
            return 0;
        }
        int64_t length = 0;  // 0 when absent or not a decimal number
        DataConvertor::headerDecimal(m_oResponseHeader, "content-length", length);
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
        m_oResponseHeader = Json::Value();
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

// ---- finishing an attempt ---------------------------------------------------------------

void CHTTPRequest::logRequestBlock() {
    // Every section is masked by its own structure: the URL as a URL, header lines one by one,
    // the body by its own structure (describeRequest and describeResponse give masked text).
    const std::string kind = std::to_string(static_cast<int>(m_pNetEvent->NetEventType));
    netLogText(HTTP_SRC, __LINE__, "CHTTPRequest::makeResponseData",
               "\n\n~~~~~~~~~~~~~~~~~~~~ Request Data Begin ~~~~~~~~~~~~~~~~~~~~\nNetEventType = " + kind +
                   "\nURL = " + redact::url(m_strURL) + describeProxy() +
                   "\nEventID = " + m_pNetEvent->uEventID + "\nHeader = \n" +
                   redact::headerBlock(crlfToLf(m_strRequestHeader)) + describeRequest() +
                   "\n~~~~~~~~~~~~~~~~~~~~ Request Data End   ~~~~~~~~~~~~~~~~~~~~\n");
}

void CHTTPRequest::logResponseBlock(Json::Value root) {
    const std::string kind = std::to_string(static_cast<int>(m_pNetEvent->NetEventType));
    const std::string& text = m_oMemorySink.text();
    std::string body;
    const bool filled = root.isArray() || root.isObject() ? root.size() > 0 : !root.isNull();
    if (m_oAttempt.responseCode == 200 && filled) {
        // The parsed answer is masked in place (the tree is not needed any more) and written at
        // most up to the log's bound.
        body = text.size() <= kLogBodyBytes ? redact::json(std::move(root))
                                            : redact::json(std::move(root), kLogBodyBytes);
    } else if (!text.empty()) {
        const bool cut = text.size() > kLogBodyBytes;
        body = redact::body(DataConvertor::urlDecode(cut ? text.substr(0, kLogBodyBytes) : text));
        if (cut) body += "\n... (" + std::to_string(text.size() - kLogBodyBytes) + " more bytes not logged)";
    }
    netLogText(HTTP_SRC, __LINE__, "CHTTPRequest::makeResponseData",
               "\n\n~~~~~~~~~~~~~~~~~~~~ Response Data Begin ~~~~~~~~~~~~~~~~~~~~\nNetEventType = " + kind +
                   "\nURL = " + redact::url(m_strURL) + "\nEventID = " + m_pNetEvent->uEventID +
                   "\nHeader = \n" + redact::headerBlock(m_strResponseHeader) + "\nBody = \n" + body +
                   describeResponse() + "\n~~~~~~~~~~~~~~~~~~~~ Response Data End   ~~~~~~~~~~~~~~~~~~~~\n");
}

void CHTTPRequest::makeResponseData() {
    const bool logging = netLogEnabled();
    if (logging) logRequestBlock();
    DataConvertor::parseSessionCookies(m_oResponseHeader, &m_pNetEvent->pSessionID);
    m_oAttempt.responseCode = statusOf(m_oResponseHeader);
    Json::Value root;
    parseResponseBody(m_oAttempt, root);
    if (logging) logResponseBlock(std::move(root));
}

void CHTTPRequest::parseResponseBody(AttemptResult& result, Json::Value& root) {
    // Only a complete 200 answer is read: a transfer that failed (a body cut short, a write
    // error) never counts as the service's answer.
    const std::string& text = m_oMemorySink.text();
    if (result.curlCode == CURLE_OK && result.responseCode == 200 && !text.empty()) {
        const size_t bound = jsonread::valueBound(text.size());
        const size_t values = jsonread::countValues(text, bound);
        if (values > bound) {
            // More values than an answer of this length may hold: it is not read at all.
            netLog(HTTP_SRC, __LINE__, "CHTTPRequest::parseResponseBody",
                   "answer refused: more than %s values", std::to_string(bound).c_str());
            result.errorMsg = "the answer holds more than " + std::to_string(bound) + " values in " +
                              std::to_string(text.size()) + " bytes";
            if (!m_pNetEvent->pServerResult) m_pNetEvent->pServerResult = new ST_NET_SERVER_RESULT();
            *m_pNetEvent->pServerResult = ST_NET_SERVER_RESULT();
            m_pNetEvent->pServerResult->resultCode = -3;
            m_pNetEvent->pServerResult->resultMsg = kTooLarge;
            return;
        }
        jsonread::parse(text, root);
    }
    try {
        parseEnvelope(root);
        parseResponse(root);
    } catch (const std::exception& ex) {
        // A parser met an answer it could not read: recorded like a failed transfer.
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::parseResponseBody", "response parse failed: %s", ex.what());
        result.curlCode = kExceptionCode;
        result.curlError = kExceptionText;
        ST_NET_SERVER_RESULT* server = m_pNetEvent->pServerResult;
        if (server) {
            *server = ST_NET_SERVER_RESULT();
            server->resultCode = -3;
            server->resultMsg = kNotJson;
        }
    }
}

void CHTTPRequest::parseEnvelope(const Json::Value& root) {
    if (!m_pNetEvent->pServerResult) m_pNetEvent->pServerResult = new ST_NET_SERVER_RESULT();
    ST_NET_SERVER_RESULT& r = *m_pNetEvent->pServerResult;
    r = ST_NET_SERVER_RESULT();
    if (!root.isObject()) {
        r.resultCode = -3;
        r.resultMsg = kNotJson;
        return;
    }
    const Json::Value& code = root["resultCode"];
    r.resultCode = code.isInt() ? code.asInt() : -3;
    const Json::Value& msg = root["resultMsg"];
    r.resultMsg = msg.isString() ? msg.asString() : std::string();
    const Json::Value& logout = root["logoutType"];
    r.logoutType = logout.isInt() ? logout.asInt() : -1;
    const Json::Value& start = root["startTime"];
    r.startTime = start.isInt64() ? start.asInt64() : 0;
    const Json::Value& end = root["endTime"];
    r.endTime = end.isInt64() ? end.asInt64() : 0;
    const Json::Value& text = root["msg"];
    r.msg = text.isString() ? text.asString() : std::string();
}

void CHTTPRequest::parseResponse(const Json::Value&) {}

std::string CHTTPRequest::describeResponse() { return std::string(); }

void CHTTPRequest::reportNetworkFailure() {
    if (m_pRow && !m_pRow->reportsFailure) return;
    CNetworkStatusObserver::disableNetwork(&m_bIsCanceled);
}

// ---- cancel and suspend -----------------------------------------------------------------

void CHTTPRequest::cancel() {
    {
        std::lock_guard<std::mutex> lock(m_oSuspendMutex);
        m_bIsCanceled = true;
        m_oSuspendCondition.notify_all();
    }
    suspend(false);
}

bool CHTTPRequest::isCanceled() {
    if (!m_bIsCanceled) return false;
    errorRecord().errorType = 9;
    return true;
}

void CHTTPRequest::suspend(bool pause) {
    bool inTransfer;
    {
        std::lock_guard<std::mutex> lock(m_oSuspendMutex);
        if (m_bIsSuspended == pause) return;
        m_bIsSuspended = pause;
        if (!pause) m_oSuspendCondition.notify_all();
        inTransfer = m_bInTransfer;
    }
    // A live transfer follows the flag from its own thread (its callbacks pause it and the
    // progress callback resumes it).
    if (!inTransfer) {
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::suspend", "suspend:%s", pause ? "YES" : "NO");
    }
}

void CHTTPRequest::waitWhileSuspended() {
    std::unique_lock<std::mutex> lock(m_oSuspendMutex);
    m_oSuspendCondition.wait(lock, [this] { return !m_bIsSuspended; });
}
