#include "NetworkAdaptor/Request/UploadRequest.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <memory>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "core/NetLog.h"
#include "core/Outcomes.h"
#include "core/RecordJson.h"
#include "drivenet/records/FileRecords.h"
#include "platform/Platform.h"

#define UPLOAD_SRC "NetworkAdaptor\\Request\\UploadRequest"

namespace {

// 16 hex digits from the cryptographic generator.
std::string randomHex16() {
    unsigned char raw[8];
    std::string digits;
    if (platform::randomBytes(raw, sizeof raw)) {
        static const char* hex = "0123456789abcdef";
        for (unsigned char b : raw) {
            digits += hex[b >> 4];
            digits += hex[b & 15];
        }
        return digits;
    }
    // The system's UUID generator draws from the same kind of source; its first 12 digits and
    // the 4 after the version digit are random.
    std::string uuid;
    if (platform::makeUUIDv4(uuid) && uuid.size() == 32)
        return uuid.substr(0, 12) + uuid.substr(13, 3) + uuid[17];
    return std::string();
}

// The adaptor of the file-information check: the request object is published before it runs,
// so a cancel that comes at any moment reaches it.
class CUploadCheckAdaptor : public CInnerNetworkAdaptor {
public:
    using CInnerNetworkAdaptor::CInnerNetworkAdaptor;
    void run(const std::atomic<bool>& cancelled) {
        CHTTPRequest* request = dispatch();
        if (cancelled) cancel();
        requestOnThread(this, request);
    }
};

}  // namespace

CUploadRequest::CUploadRequest(ST_NETWORK_EVENT* event) : CHTTPRequest(event) {}

CUploadRequest::~CUploadRequest() = default;

std::string CUploadRequest::escapeFileName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out += c;
        }
    }
    return out;
}

std::string CUploadRequest::today() { return DataConvertor::formatLocalTime("%Y-%m-%d", std::time(nullptr)); }

// ---- the body ---------------------------------------------------------------------------

void CUploadRequest::makeBoundary() {
    const int64_t ms = platform::wallClockMillis();
    m_strBoundary = kBoundaryPrefix;
    m_strBoundary +=
        DataConvertor::makeTimestamp(static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000);
    m_strBoundary += randomHex16();
}

std::string CUploadRequest::getUploadFilePath() {
    return requestRecord<ST_NET_REQUEST_UPLOAD>().tempFilePath;
}

std::string CUploadRequest::opener() {
    std::string text = m_bFirstPart ? "--" + m_strBoundary + "\r\n" : "\r\n--" + m_strBoundary + "\r\n";
    m_bFirstPart = false;
    return text + kDisposition;
}

void CUploadRequest::addField(std::string& text, const char* name, const std::string& value) {
    text += opener();
    text += "\"";
    text += name;
    text += "\"\r\n\r\n";
    text += value;
}

std::string CUploadRequest::closing() const { return "\r\n--" + m_strBoundary + "--\r\n"; }

void CUploadRequest::addHeadText(std::string text) {
    if (text.empty()) return;
    m_vLogged.push_back(LoggedText{m_oBody.size(), text, true});
    m_oBody.addText(std::move(text));
}

void CUploadRequest::addLoggedText(std::string text) {
    if (text.empty()) return;
    m_vLogged.push_back(LoggedText{m_oBody.size(), text, false});
    m_oBody.addText(std::move(text));
}

int64_t CUploadRequest::addFileBytes(const std::string& path) { return m_oBody.addFile(path); }

void CUploadRequest::makeRequestBody() {
    const ST_NET_REQUEST_UPLOAD& r = requestRecord<ST_NET_REQUEST_UPLOAD>();
    makeBoundary();
    std::string head = opener();
    head += "\"multipartFile\"; filename=\"" + escapeFileName(r.fileName) +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    addHeadText(std::move(head));
    m_llFileSize = addFileBytes(getUploadFilePath());
    std::string tail;
    if (!r.fileId.empty()) addField(tail, "fileId", r.fileId);
    addField(tail, "revision", std::to_string(r.lastRevision));
    if (!r.eventId.empty()) addField(tail, "eventId", r.eventId);
    if (!r.md5.empty()) addField(tail, "md5", r.md5);
    addField(tail, "needUpdatePush", r.needUpdatePush ? "true" : "false");
    if (!r.inflowRoute.empty()) addField(tail, "inflowRoute", r.inflowRoute);
    addField(tail, "date", today());
    tail += closing();
    addLoggedText(std::move(tail));
}

void CUploadRequest::getContentType(std::string& type) {
    type += "multipart/form-data; boundary=" + m_strBoundary;
}

std::string CUploadRequest::describeFields(const char* heading, const Json::Value& fields) {
    Json::StyledWriter writer;
    return std::string("\n") + heading + " = \n" + writer.write(fields);
}

std::string CUploadRequest::describeRequest() {
    return describeFields("FileInfo", recordjson::toJson(requestRecord<ST_NET_REQUEST_UPLOAD>()));
}

long CUploadRequest::getTimeout() { return 600; }

bool CUploadRequest::isTimeoutInactivity() { return true; }

// ---- each attempt -----------------------------------------------------------------------

void CUploadRequest::prepareTransfer() {
    if (!sendsFile()) return;
    const std::string path = getUploadFilePath();
    platform::FileStatus status;
    if (platform::fileStatus(path, status)) return;
    netLog(UPLOAD_SRC, __LINE__, "CUploadRequest::prepareTransfer", "upload file missing: %s", path.c_str());
    attempt().syncFailType = outcome::FILE_MISSING.value;
    attempt().errorMsg = "the file to upload does not exist: " + path;
    cancel();
}

void CUploadRequest::logStream(size_t size, size_t count, int64_t from, int64_t to, bool beforeSending) {
    for (const LoggedText& t : m_vLogged) {
        const int64_t end = t.start + static_cast<int64_t>(t.text.size());
        if (t.beforeSending != beforeSending || end <= from || t.start >= to) continue;
        const std::string rest = t.text.substr(static_cast<size_t>(std::max(from, t.start) - t.start));
        if (beforeSending) {
            netLog(UPLOAD_SRC, __LINE__, streamLogFunction(),
                   "\nuEventID:%s\nsize:%ld, nmemb:%ld, stream:\n%s%s", m_pNetEvent->uEventID.c_str(),
                   static_cast<long>(size), static_cast<long>(count), "", rest.c_str());
        } else {
            netLog(UPLOAD_SRC, __LINE__, streamLogFunction(),
                   "\nuEventID:%s\nsize:%ld, nmemb:%ld, stream:\n%s", m_pNetEvent->uEventID.c_str(),
                   static_cast<long>(size), static_cast<long>(count), rest.c_str());
        }
    }
}

size_t CUploadRequest::getRequestData(size_t size, size_t count, char* buffer) {
    const bool logging = netLogEnabled();
    const int64_t from = m_oBody.position();
    if (logging) logStream(size, count, from, from + static_cast<int64_t>(size * count), true);
    const size_t n = CHTTPRequest::getRequestData(size, count, buffer);
    if (logging && n != CURL_READFUNC_ABORT && n > 0)
        logStream(size, count, from, from + static_cast<int64_t>(n), false);
    return n;
}

int CUploadRequest::onProgress(curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    ST_NET_PROGRESS_INFO* progress = m_pNetEvent->pProgressInfo;
    if (progress && m_llContentLength > 0) {
        progress->total.store(m_llContentLength);
        if (!m_bDirectionSet) {
            progress->direction = 1;
            m_bDirectionSet = true;
        }
        int64_t stored = progress->transferred.load();
        const int64_t now = static_cast<int64_t>(ulNow);
        while (now > stored && !progress->transferred.compare_exchange_weak(stored, now)) {
        }
    }
    return CHTTPRequest::onProgress(dlTotal, dlNow, ulTotal, ulNow);
}

void CUploadRequest::makeResponseData() {
    m_oBody.closeFiles();
    CHTTPRequest::makeResponseData();
}

void CUploadRequest::parseResponse(const Json::Value& root) {
    ST_NET_RESPONSE_UPLOAD& response = attachResponse<ST_NET_RESPONSE_UPLOAD>();
    recordjson::readWire(root, response);
}

// ---- completion and the file-information check ------------------------------------------

void CUploadRequest::cancel() {
    CHTTPRequest::cancel();
    std::lock_guard<std::mutex> lock(m_oInnerMutex);
    if (m_pInner) m_pInner->cancel();
}

bool CUploadRequest::isFinished() {
    const ST_NET_SESSION_ERROR* e = m_pNetEvent->pSessionError;
    if (e && e->curlCode == CURLE_ABORTED_BY_CALLBACK) return true;
    if (e && e->curlCode == CURLE_OK && e->responseCode == 200) return true;
    if (checkUploadOnServer()) {
        // The content arrived: the attempt still counts, as in the retry policy.
        if (m_pNetEvent->retryCount > 0) --m_pNetEvent->retryCount;
        return true;
    }
    return CHTTPRequest::isFinished();
}

bool CUploadRequest::checkUploadOnServer() {
    const ST_NET_REQUEST_UPLOAD& upload = requestRecord<ST_NET_REQUEST_UPLOAD>();
    std::unique_ptr<ST_NETWORK_EVENT> inner(new ST_NETWORK_EVENT());
    ST_NET_REQUEST_FILEINFO* info = new ST_NET_REQUEST_FILEINFO();
    info->fileId = upload.fileId;
    info->path = upload.serverFilePath;
    info->name = upload.fileName;
    info->fileType = "FILE";
    inner->uEventID = DataConvertor::makeUUID();
    inner->NetEventType = NET_EVENT_FILEINFO;
    inner->retryCount = 3;
    inner->pRequest = info;
    {
        CUploadCheckAdaptor adaptor(inner.get(), this);
        {
            std::lock_guard<std::mutex> lock(m_oInnerMutex);
            m_pInner = &adaptor;
        }
        adaptor.run(m_bIsCanceled);
        std::lock_guard<std::mutex> lock(m_oInnerMutex);
        m_pInner = nullptr;
    }

    if (inner->pSessionError && inner->pSessionError->errorType != 0) return false;
    const ST_NET_SERVER_RESULT* innerResult = inner->pServerResult;
    if (!innerResult) return false;  // the upload keeps its own result
    if (inner->pSessionID) {
        delete m_pNetEvent->pSessionID;
        m_pNetEvent->pSessionID = static_cast<ST_NETWORK_SESSION_ID*>(inner->pSessionID->copy());
    }
    if (!m_pNetEvent->pServerResult) m_pNetEvent->pServerResult = new ST_NET_SERVER_RESULT();
    ST_NET_SERVER_RESULT& result = *m_pNetEvent->pServerResult;
    result = ST_NET_SERVER_RESULT();

    const ST_NET_RESPONSE_FILEINFO* answer = static_cast<const ST_NET_RESPONSE_FILEINFO*>(inner->pResponse);
    // An MD5 is what shows that the file on the service holds these bytes: an upload without
    // one cannot be confirmed.
    const bool arrived = innerResult->resultCode == 0 && answer && answer->file.fileType == "FILE" &&
                         answer->file.lastRevision > upload.lastRevision && !upload.md5.empty() &&
                         answer->file.md5 == upload.md5;
    netLog(UPLOAD_SRC, __LINE__, "CUploadRequest::isFinished",
           "upload check of %s: resultCode:%d, arrived:%s", m_pNetEvent->uEventID.c_str(),
           innerResult->resultCode, arrived ? "YES" : "NO");
    if (arrived) {
        const ST_NET_DRIVE_FILE& file = answer->file;
        ST_NET_RESPONSE_UPLOAD& response = attachResponse<ST_NET_RESPONSE_UPLOAD>();
        response.srcFileId = file.fileId;
        response.result.eventId = upload.eventId;
        response.result.fileId = file.fileId;
        response.result.parentId = file.parentId;
        response.result.targetName = file.fileName;
        response.result.fileType = file.fileType;
        response.result.lastModified = file.lastModified;
        response.result.revision = file.lastRevision;
        response.result.revisionLastModified = file.lastModifiedRevision;
        response.result.fileRevision = file.fileRevision;
        response.result.size = file.size;
        result.resultCode = innerResult->resultCode;
        result.resultMsg = innerResult->resultMsg;
        return true;
    }
    if (innerResult->resultCode != 0) {
        result.resultCode = innerResult->resultCode;
        result.resultMsg = innerResult->resultMsg;
    } else {
        outcome::setResult(result, outcome::UPLOAD_FAIL);
    }
    return false;
}
