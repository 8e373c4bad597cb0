#include "NetworkAdaptor/Request/HTTPRequest.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/HeaderValue.h"
#include "NetworkInterface/JsonRead.h"
#include "NetworkInterface/NetLog.h"
#include "NetworkInterface/Redact.h"
#include "NetworkUtils/NetworkStatusObserver.h"
#include "drivenet/NetworkInterface.h"

#define HTTP_SRC "NetworkAdaptor\\Request\\HTTPRequest"

std::atomic<CHTTPRequest::RetryPauseFunc> CHTTPRequest::s_pRetryPause{nullptr};

namespace {

const char* const kExceptionText = "Curl Perform occur Exception ~~~!!!";
const int kExceptionCode = 93;
const char* const kNotJson = "Response is not JSON type";

enum Method { METHOD_POST, METHOD_GET };
enum BodyShape { BODY_NONE, BODY_JSON, BODY_FORM, BODY_MULTIPART, BODY_CHUNK };

// What the catalogue says about a kind.
struct KindRow {
    int32_t value;
    HostKind host;
    const char* path;
    Method method;
    BodyShape body;
};

const KindRow kKindRows[] = {
#define DN_KIND(value, suffix, cls, method, host, path, body, req, resp) \
    {value, HOST_KIND_##host, path, METHOD_##method, BODY_##body},
#include "drivenet/NetEventKinds.def"
#undef DN_KIND
};

const KindRow* findRow(int32_t value) {
    for (const KindRow& row : kKindRows) {
        if (row.value == value) return &row;
    }
    return nullptr;
}

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string styled(const Json::Value& value) {
    Json::StyledWriter writer;
    return writer.write(value);
}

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

CHTTPRequest::CHTTPRequest(ST_NETWORK_EVENT* event) : m_pNetEvent(event) {}

CHTTPRequest::~CHTTPRequest() {
    if (m_pHeaderList) curl_slist_free_all(m_pHeaderList);
    m_pHeaderList = nullptr;
    closeHandle();
    m_pNetEvent = nullptr;
}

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
            if (e.curlCode > 4) reportNetworkFailure();
            if (isFinished()) break;
        }
    } catch (const headervalue::Refused& ex) {
        // An identity value that would forge header lines: no attempt is made.
        ST_NET_SESSION_ERROR& e = errorRecord();
        e = ST_NET_SESSION_ERROR();
        e.curlCode = CURLE_BAD_FUNCTION_ARGUMENT;
        e.curlError = curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT);
        e.errorMsg = ex.what();
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::startRequest", "request refused: %s", ex.what());
    } catch (const std::exception& ex) {
        closeHandle();
        ST_NET_SESSION_ERROR& e = errorRecord();
        e.curlCode = kExceptionCode;
        e.curlError = kExceptionText;
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::startRequest", "request failed: %s", ex.what());
    } catch (...) {
        closeHandle();
        ST_NET_SESSION_ERROR& e = errorRecord();
        e.curlCode = kExceptionCode;
        e.curlError = kExceptionText;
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
    makeRequestBody();
    makeURL(m_strURL);
    m_nPort = getPort();
    m_bIsHTTPS = m_strURL.compare(0, 8, "https://") == 0;
    m_nLimit = getLimit();

    std::string contentType;
    getContentType(contentType);
    std::string userAgent, sid, aid, bid;
    if (CNetworkInterface::m_pGetUserAgent) CNetworkInterface::m_pGetUserAgent(userAgent);
    if (CNetworkInterface::m_pGetSID) CNetworkInterface::m_pGetSID(sid);
    if (CNetworkInterface::m_pGetAID) CNetworkInterface::m_pGetAID(aid);
    if (CNetworkInterface::m_pGetBID) CNetworkInterface::m_pGetBID(bid);
    const std::string refusal = headervalue::checkIdentity(userAgent, sid, aid, bid);
    if (!refusal.empty()) throw headervalue::Refused(refusal);
    const std::string time = DataConvertor::formatLocalTime("%Y-%m-%d %H:%M:%S", std::time(nullptr));
    const std::string cookie = "SID=" + sid + ";" + " AID=" + aid + ";" + " BID=" + bid + ";";

    auto append = [this](const std::string& line) {
        m_pHeaderList = curl_slist_append(m_pHeaderList, line.c_str());
    };
    if (m_pHeaderList) curl_slist_free_all(m_pHeaderList);
    m_pHeaderList = nullptr;
    if (!contentType.empty()) append("Content-Type: " + contentType);
    if (!userAgent.empty()) append("User-Agent: " + userAgent);
    if (!bid.empty()) append("X-KOVA_BID: " + bid);
    append("Cookie: " + cookie);
    if (!time.empty()) append("x-quanterra-pca-info: " + time);
    char length[48];
    std::snprintf(length, sizeof length, "Content-Length: %" PRId64, m_llContentLength);
    append(length);
    append("Expect:");
    addExtraHeaders();
}

void CHTTPRequest::makeRequestBody() {
    m_strRequestBody.clear();
    m_llContentLength = 0;
}

void CHTTPRequest::setJsonBody(const Json::Value& body) { setBodyText(styled(body)); }

void CHTTPRequest::setBodyText(const std::string& body) {
    m_strRequestBody = body;
    m_llContentLength = static_cast<int64_t>(m_strRequestBody.size());
}

long CHTTPRequest::getHttpVersion() { return CURL_HTTP_VERSION_1_1; }

std::string CHTTPRequest::describeRequest() { return "\nBody = \n" + redact::body(m_strRequestBody); }

std::string CHTTPRequest::catalogueURL() const {
    const KindRow* row = m_pNetEvent ? findRow(static_cast<int32_t>(m_pNetEvent->NetEventType)) : nullptr;
    if (!row) return std::string();
    return CNetworkInterface::getHostURL(row->host) + row->path;
}

void CHTTPRequest::makeURL(std::string& url) { url = catalogueURL(); }

uint16_t CHTTPRequest::getPort() { return CNetworkInterface::getDefaultPort(); }

int32_t CHTTPRequest::getLimit() { return 100000; }

long CHTTPRequest::getTimeout() { return 180; }

bool CHTTPRequest::isTimeoutInactivity() { return false; }

void CHTTPRequest::addExtraHeaders() {}

void CHTTPRequest::getContentType(std::string& type) {
    const KindRow* row = m_pNetEvent ? findRow(static_cast<int32_t>(m_pNetEvent->NetEventType)) : nullptr;
    type += row && row->body == BODY_FORM ? "application/x-www-form-urlencoded" : "application/json";
}

// ---- one attempt ------------------------------------------------------------------------

void CHTTPRequest::setMethod() {
    const KindRow* row = m_pNetEvent ? findRow(static_cast<int32_t>(m_pNetEvent->NetEventType)) : nullptr;
    if (row && row->method == METHOD_GET) {
        useGet();
    } else {
        usePost();
    }
}

void CHTTPRequest::useGet() {
    m_bIsGet = true;
    if (m_llContentLength > 0) {
        // libcurl sends a body only in its POST mode; the request line still says GET.
        curl_easy_setopt(m_pCurl, CURLOPT_POST, 1L);
        curl_easy_setopt(m_pCurl, CURLOPT_CUSTOMREQUEST, "GET");
        curl_easy_setopt(m_pCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_llContentLength));
    } else {
        curl_easy_setopt(m_pCurl, CURLOPT_HTTPGET, 1L);
    }
}

void CHTTPRequest::usePost() {
    m_bIsGet = false;
    curl_easy_setopt(m_pCurl, CURLOPT_POST, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_llContentLength));
}

void CHTTPRequest::openHandle() {
    closeHandle();
    m_pCurl = curl_easy_init();
    if (!m_pCurl) throw std::bad_alloc();
    std::lock_guard<std::mutex> lock(m_oSuspendMutex);
    m_bInTransfer = true;
}

void CHTTPRequest::closeHandle() {
    if (!m_pCurl) return;
    {
        // Taken so that suspend() never sees a handle that is going away.
        std::lock_guard<std::mutex> lock(m_oSuspendMutex);
        m_bInTransfer = false;
    }
    curl_easy_cleanup(m_pCurl);
    m_pCurl = nullptr;
}

void CHTTPRequest::setReadCallback() {
    curl_easy_setopt(m_pCurl, CURLOPT_READFUNCTION, &CHTTPRequest::curlRead);
    curl_easy_setopt(m_pCurl, CURLOPT_READDATA, this);
}

void CHTTPRequest::applyTransferOptions() {
    curl_easy_setopt(m_pCurl, CURLOPT_URL, m_strURL.c_str());
    curl_easy_setopt(m_pCurl, CURLOPT_PORT, static_cast<long>(m_nPort));
    curl_easy_setopt(m_pCurl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_HTTPHEADER, m_pHeaderList);
    curl_easy_setopt(m_pCurl, CURLOPT_HTTP_VERSION, getHttpVersion());
    curl_easy_setopt(m_pCurl, CURLOPT_DEBUGFUNCTION, &CHTTPRequest::curlDebug);
    curl_easy_setopt(m_pCurl, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(m_pCurl, CURLOPT_HEADERFUNCTION, &CHTTPRequest::curlHeader);
    curl_easy_setopt(m_pCurl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, &CHTTPRequest::curlWrite);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_pCurl, CURLOPT_XFERINFOFUNCTION, &CHTTPRequest::curlProgress);
    curl_easy_setopt(m_pCurl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_pCurl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_WHATEVER));
    if (m_bIsHTTPS) applyTLS();
    if (!isTimeoutInactivity()) curl_easy_setopt(m_pCurl, CURLOPT_TIMEOUT, getTimeout());
}

void CHTTPRequest::applyTLS() {
    if (CNetworkInterface::isTLSVerificationDisabled()) {
        curl_easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYHOST, 0L);
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::onStart",
               "WARNING: TLS verification is turned off; the peer of %s is not verified",
               redact::secrets(m_strURL).c_str());
        return;
    }
    curl_easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string bundle = CNetworkInterface::getCABundlePath();
    if (!bundle.empty()) curl_easy_setopt(m_pCurl, CURLOPT_CAINFO, bundle.c_str());
}

void CHTTPRequest::applyProxy() {
    m_stProxyInfo = ST_PROXY_INFO();
    m_stProxyInfo.proxyType = 0;
    if (CNetworkInterface::m_pGetProxyInfo) CNetworkInterface::m_pGetProxyInfo(&m_stProxyInfo);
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
    curl_easy_setopt(m_pCurl, CURLOPT_PROXY, m_stProxyInfo.proxyURL.c_str());
    curl_easy_setopt(m_pCurl, CURLOPT_PROXYPORT,
                     static_cast<long>(static_cast<uint16_t>(m_stProxyInfo.proxyPort)));
    if (!m_stProxyInfo.proxyUser.empty() && !m_stProxyInfo.proxyPassword.empty()) {
        curl_easy_setopt(m_pCurl, CURLOPT_PROXYUSERNAME, m_stProxyInfo.proxyUser.c_str());
        curl_easy_setopt(m_pCurl, CURLOPT_PROXYPASSWORD, m_stProxyInfo.proxyPassword.c_str());
        curl_easy_setopt(m_pCurl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    } else {
        curl_easy_setopt(m_pCurl, CURLOPT_PROXYAUTH, 0L);
    }
    curl_easy_setopt(m_pCurl, CURLOPT_PROXYTYPE, type);
}

std::string CHTTPRequest::describeProxy() const {
    if (m_stProxyInfo.proxyType <= 0) return std::string();
    return "\nProxyURL = " + redact::url(m_stProxyInfo.proxyURL) + ":" +
           std::to_string(static_cast<int>(static_cast<uint16_t>(m_stProxyInfo.proxyPort))) +
           "\nProxyType = " + std::to_string(m_stProxyInfo.proxyType);
}

void CHTTPRequest::onStart() {
    openHandle();
    setMethod();
    applyTransferOptions();
    applyProxy();
    setReadCallback();
    prepareTransfer();
    if (isCanceled()) {
        closeHandle();
        return;
    }
    const std::string perform = "\n~~~~~~~~~~~~~~~~~~~~ Curl Perform ~~~~~~~~~~~~~~~~~~~~\nNetEventType = " +
                                std::to_string(static_cast<int>(m_pNetEvent->NetEventType)) +
                                describeProxy() + "\nURL = " + m_strURL + ":" +
                                std::to_string(static_cast<int>(m_nPort)) +
                                "\nEventID = " + m_pNetEvent->uEventID;
    waitWhileSuspended();
    netLog(HTTP_SRC, __LINE__, "CHTTPRequest::onStart", "%s\n", redact::secrets(perform).c_str());

    CURLcode code = CURLE_OK;
    try {
        code = curl_easy_perform(m_pCurl);
    } catch (...) {
        m_bCallbackFailed = true;
    }
    recordTransferResult(code);
    try {
        makeResponseData();
    } catch (...) {
        closeHandle();
        throw;
    }
    closeHandle();
}

void CHTTPRequest::recordTransferResult(CURLcode code) {
    ST_NET_SESSION_ERROR& e = errorRecord();
    if (m_bCallbackFailed) {
        e.curlCode = kExceptionCode;
        e.curlError = kExceptionText;
    } else if (m_bInactivityExpired) {
        e.curlCode = CURLE_OPERATION_TIMEDOUT;
        e.curlError = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
    } else {
        e.curlCode = static_cast<int32_t>(code);
        e.curlError = curl_easy_strerror(code);
    }
}

void CHTTPRequest::prepareTransfer() {
    ST_NET_SESSION_ERROR& e = errorRecord();
    e = ST_NET_SESSION_ERROR();
    m_llSendPosition = 0;
    m_bIsHeaderDone = false;
    m_strRequestHeader.clear();
    m_strResponseHeader.clear();
    m_strResponseBody.clear();
    m_oResponseHeader = Json::Value();
    m_bCallbackFailed = false;
    m_bPausedTransfer = false;
    m_bInactivityExpired = false;
    m_llMovedBytes = -1;
    m_llLastActivityMs = nowMs();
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

int CHTTPRequest::curlProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                               curl_off_t ulNow) {
    CHTTPRequest* request = static_cast<CHTTPRequest*>(self);
    return guarded(request->m_bCallbackFailed, 1, [&] {
        request->followSuspendFlag();
        if (request->isTimeoutInactivity()) {
            request->trackActivity(dlNow + ulNow);
            if (request->m_bInactivityExpired) return 1;
        }
        return request->onProgress(dlTotal, dlNow, ulTotal, ulNow);
    });
}

void CHTTPRequest::followSuspendFlag() {
    const bool suspended = m_bIsSuspended && !m_bIsCanceled;
    if (suspended && !m_bPausedTransfer) {
        m_bPausedTransfer = true;
        curl_easy_pause(m_pCurl, CURLPAUSE_ALL);
    } else if (!suspended && m_bPausedTransfer) {
        m_bPausedTransfer = false;
        curl_easy_pause(m_pCurl, CURLPAUSE_CONT);
    }
}

void CHTTPRequest::trackActivity(curl_off_t moved) {
    const int64_t now = nowMs();
    if (moved != m_llMovedBytes || m_bPausedTransfer) {
        // Bytes moved, or the transfer is suspended: suspended time does not count.
        m_llMovedBytes = moved;
        m_llLastActivityMs = now;
    } else if (now - m_llLastActivityMs >= static_cast<int64_t>(getTimeout()) * 1000) {
        m_bInactivityExpired = true;
    }
}

size_t CHTTPRequest::getRequestData(size_t size, size_t count, char* buffer) {
    const size_t room = size * count;
    std::memset(buffer, 0, room);
    const uint64_t total = m_strRequestBody.size();
    const uint64_t left = total > m_llSendPosition ? total - m_llSendPosition : 0;
    const size_t n = static_cast<size_t>(left < room ? left : room);
    if (n > 0) std::memcpy(buffer, m_strRequestBody.data() + m_llSendPosition, n);
    m_llSendPosition += n;
    return n;
}

size_t CHTTPRequest::onHeaderData(size_t size, size_t count, const char* data) {
    const size_t bytes = size * count;
    // Kept as received: decoding here could turn an escaped CR or LF into lines of its own.
    const std::string line(data, bytes);
    if (line == "\r\n") {
        m_bIsHeaderDone = true;
        m_oResponseHeader = Json::Value();
        if (!DataConvertor::parseResponseHeader(m_strResponseHeader, m_oResponseHeader)) {
            // A status line without a numeric code: the answer is malformed.
            m_bCallbackFailed = true;
            return 0;
        }
        return bytes;
    }
    if (m_bIsHeaderDone) {
        m_strResponseHeader.clear();
        m_oResponseHeader = Json::Value();
        m_bIsHeaderDone = false;
    }
    m_strResponseHeader += line;
    return bytes;
}

size_t CHTTPRequest::onResponseData(size_t size, size_t count, const char* data) {
    if (m_strResponseBody.size() + size * count > kMaxResponseBody) {
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::onResponseData", "answer larger than %d bytes refused",
               static_cast<int>(kMaxResponseBody));
        return 0;  // libcurl ends the transfer with a write error
    }
    m_strResponseBody.append(data, size * count);
    return size * count;
}

int CHTTPRequest::onProgress(curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return m_bIsCanceled ? 1 : 0; }

// ---- finishing an attempt ---------------------------------------------------------------

void CHTTPRequest::logBlock(const char* function, const std::string& text) const {
    netLogText(HTTP_SRC, __LINE__, function, text);
}

void CHTTPRequest::makeResponseData() {
    // The blocks are masked section by section: the URL as a URL, the header lines one by one,
    // the body by its own structure (describeRequest and describeResponse give masked text).
    const bool logging = netLogEnabled();
    const std::string kind = std::to_string(static_cast<int>(m_pNetEvent->NetEventType));
    if (logging) {
        logBlock("CHTTPRequest::makeResponseData",
                 "\n\n~~~~~~~~~~~~~~~~~~~~ Request Data Begin ~~~~~~~~~~~~~~~~~~~~\nNetEventType = " + kind +
                     "\nURL = " + redact::url(m_strURL) + describeProxy() +
                     "\nEventID = " + m_pNetEvent->uEventID + "\nHeader = \n" +
                     redact::headerBlock(crlfToLf(m_strRequestHeader)) + describeRequest() +
                     "\n~~~~~~~~~~~~~~~~~~~~ Request Data End   ~~~~~~~~~~~~~~~~~~~~\n");
    }

    DataConvertor::parseSessionCookies(m_oResponseHeader, &m_pNetEvent->pSessionID);
    ST_NET_SESSION_ERROR& e = errorRecord();
    e.responseCode = statusOf(m_oResponseHeader);

    Json::Value root;
    parseResponseBody(&e, root);

    if (!logging) return;
    std::string body;
    const bool filled = root.isArray() || root.isObject() ? root.size() > 0 : !root.isNull();
    if (e.responseCode == 200 && filled) {
        body = redact::json(std::move(root));  // the tree is not needed any more
    } else if (!m_strResponseBody.empty()) {
        body = redact::body(DataConvertor::urlDecode(m_strResponseBody));
    }
    logBlock("CHTTPRequest::makeResponseData",
             "\n\n~~~~~~~~~~~~~~~~~~~~ Response Data Begin ~~~~~~~~~~~~~~~~~~~~\nNetEventType = " + kind +
                 "\nURL = " + redact::url(m_strURL) + "\nEventID = " + m_pNetEvent->uEventID +
                 "\nHeader = \n" + redact::headerBlock(m_strResponseHeader) + "\nBody = \n" + body +
                 describeResponse() + "\n~~~~~~~~~~~~~~~~~~~~ Response Data End   ~~~~~~~~~~~~~~~~~~~~\n");
}

void CHTTPRequest::parseResponseBody(ST_NET_SESSION_ERROR* error, Json::Value& root) {
    // Only a complete answer is read: after a failed transfer (a body cut short, say) what
    // arrived may still parse, but it is not the service's answer.
    if (error->curlCode == CURLE_OK && error->responseCode == 200 && !m_strResponseBody.empty()) {
        // Malformed or too deeply nested text leaves the root null (never throws).
        jsonread::parse(m_strResponseBody, root);
    }
    try {
        parseResponse(root);
    } catch (const std::exception& ex) {
        // A parser met an answer it could not read: recorded like a failed transfer.
        netLog(HTTP_SRC, __LINE__, "CHTTPRequest::parseResponseBody", "response parse failed: %s", ex.what());
        error->curlCode = kExceptionCode;
        error->curlError = kExceptionText;
        ST_NET_SERVER_RESULT* result = m_pNetEvent->pServerResult;
        if (result) {
            *result = ST_NET_SERVER_RESULT();
            result->resultCode = -3;
            result->resultMsg = kNotJson;
        }
    }
}

void CHTTPRequest::parseResponse(const Json::Value& root) {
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

std::string CHTTPRequest::describeResponse() { return std::string(); }

void CHTTPRequest::reportNetworkFailure() {
    // The connectivity test gives up when this request is cancelled, so it never holds up a cancel.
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
