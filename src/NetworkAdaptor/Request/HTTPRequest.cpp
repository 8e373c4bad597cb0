#include "NetworkAdaptor/Request/HTTPRequest.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/HTTPRequestInternal.h"
#include "NetworkAdaptor/Request/HeaderValue.h"
#include "NetworkUtils/NetworkStatusObserver.h"
#include "core/Hooks.h"
#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/NetLog.h"
#include "core/Outcomes.h"
#include "core/Redact.h"
#include "core/WireRead.h"
#include "drivenet/NetworkInterface.h"

// The attempt loop: preparing the request, one attempt and its result, the answer's parse,
// cancel and suspend. The libcurl options and callbacks are in HTTPTransfer.cpp, the exchange
// log in HTTPExchangeLog.cpp.

using namespace httprequest;

std::atomic<CHTTPRequest::RetryPauseFunc> CHTTPRequest::s_pRetryPause{nullptr};
std::atomic<CHTTPRequest::TimeoutFunc> CHTTPRequest::s_pTimeout{nullptr};
std::atomic<CHTTPRequest::TimeoutFunc> CHTTPRequest::s_pLowSpeedWindow{nullptr};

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
        outcome::setResult(*m_pNetEvent->pServerResult, outcome::NETWORK_ERROR);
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

namespace {

// The local time every request carries, to the second; formatted once a second per thread
// (formatting a local time costs more than the rest of a small request's header lines).
std::string requestTime() {
    thread_local time_t second = -1;
    thread_local std::string text;
    const time_t now = std::time(nullptr);
    if (now != second) {
        text = DataConvertor::formatLocalTime("%Y-%m-%d %H:%M:%S", now);
        second = now;
    }
    return text;
}

}  // namespace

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
    const std::string time = requestTime();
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

void CHTTPRequest::setAttemptHeaders(const std::vector<std::string>& lines) {
    m_pAttemptHeaderList.reset();
    if (lines.empty()) return;
    CurlHeaderList list;
    for (const curl_slist* line = m_pHeaderList.get(); line; line = line->next) {
        curl_slist* longer = curl_slist_append(list.get(), line->data);
        if (!longer) throw std::bad_alloc();
        list.release();
        list.reset(longer);
    }
    for (const std::string& line : lines) {
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer) throw std::bad_alloc();
        list.release();
        list.reset(longer);
    }
    m_pAttemptHeaderList = std::move(list);
}

void CHTTPRequest::makeRequestBody() {}

void CHTTPRequest::setJsonBody(const Json::Value& body) { setBodyText(styled(body)); }

void CHTTPRequest::setBodyText(std::string body) {
    m_oBody.clear();
    m_oBody.addText(std::move(body));
    m_llContentLength = m_oBody.size();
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

void CHTTPRequest::resetAttempt() {
    m_oAttempt = AttemptResult();
    m_pAttemptHeaderList.reset();
    m_bIsHeaderDone = false;
    m_bInTrailers = false;
    m_strRequestHeader.clear();
    m_strResponseHeader.clear();
    m_oResponseHeader.clear();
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
    if (m_bIsCanceled) e.errorType = outcome::REQUEST_CANCELED.value;
}

ST_NET_SESSION_ERROR& CHTTPRequest::errorRecord() {
    if (!m_pNetEvent->pSessionError) m_pNetEvent->pSessionError = new ST_NET_SESSION_ERROR();
    return *m_pNetEvent->pSessionError;
}

// ---- finishing an attempt ---------------------------------------------------------------

void CHTTPRequest::makeResponseData() {
    const bool logging = netLogEnabled();
    if (logging) logRequestBlock();
    headerparse::parseSessionCookies(m_oResponseHeader, &m_pNetEvent->pSessionID);
    m_oAttempt.responseCode = m_oResponseHeader.status();
    Json::Value root;
    parseResponseBody(m_oAttempt, root, logging);
    if (logging) logResponseBlock(std::move(root));
}

void CHTTPRequest::parseResponseBody(AttemptResult& result, Json::Value& root, bool keepTree) {
    // Only a complete 200 answer is read: a transfer that failed (a body cut short, a write
    // error) never counts as the service's answer.
    const std::string& text = m_oMemorySink.text();
    const bool complete = result.curlCode == CURLE_OK && result.responseCode == 200 && !text.empty();
    if (complete) {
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
            outcome::setResult(*m_pNetEvent->pServerResult, outcome::TOO_LARGE);
            return;
        }
    }
    try {
        if (complete) {
            if (!m_pNetEvent->pServerResult) m_pNetEvent->pServerResult = new ST_NET_SERVER_RESULT();
            if (readAnswerText(text, *m_pNetEvent->pServerResult)) {
                // The records are read; the response log still shows the answer's tree.
                if (keepTree) jsonread::parse(text, root);
                return;
            }
        }
        if (complete) jsonread::parse(text, root);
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
            outcome::setResult(*server, outcome::NOT_JSON);
        }
    }
}

void CHTTPRequest::parseEnvelope(const Json::Value& root) {
    if (!m_pNetEvent->pServerResult) m_pNetEvent->pServerResult = new ST_NET_SERVER_RESULT();
    wireread::readEnvelope(root, *m_pNetEvent->pServerResult);
}

bool CHTTPRequest::readAnswerText(const std::string&, ST_NET_SERVER_RESULT&) { return false; }

void CHTTPRequest::parseResponse(const Json::Value&) {}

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
    errorRecord().errorType = outcome::REQUEST_CANCELED.value;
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
