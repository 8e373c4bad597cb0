/*
 * Implements the single drive upload and the base that the chunk and add/update requests build on.
 * makeRequestBody streams a multipart form from m_oForm: the file part, the record's fields,
 * today's date and the closing boundary. prepareTransfer cancels an attempt whose file is gone,
 * and onProgress feeds the event's progress. After an attempt, isFinished decides whether to stop
 * and consults m_oServerCheck when an upload failed. cancel reaches both the HTTP transfer and any
 * server check that is running.
 */
#include "NetworkAdaptor/Request/UploadRequest.h"

#include "core/NetLog.h"
#include "core/Outcomes.h"
#include "core/RecordJson.h"

CUploadRequest::CUploadRequest(ST_NETWORK_EVENT* event) : CHTTPRequest(event) {}

CUploadRequest::~CUploadRequest() = default;

// ---- the body ---------------------------------------------------------------------------

void CUploadRequest::makeBoundary() { m_oForm.makeBoundary(); }

std::string CUploadRequest::getUploadFilePath() {
    return requestRecord<ST_NET_REQUEST_UPLOAD>().tempFilePath;
}

std::string CUploadRequest::filePartHeader(const char* part, const std::string& fileName,
                                           const std::string& type) {
    // Produces the opener, then the part name and the escaped file name in quotes, the
    // Content-Type line and the blank line that precedes the file bytes.
    return m_oForm.opener() + "\"" + part + "\"; filename=\"" + CMultipartForm::escapeFileName(fileName) +
           "\"\r\nContent-Type: " + type + "\r\n\r\n";
}

void CUploadRequest::makeRequestBody() {
    const ST_NET_REQUEST_UPLOAD& r = requestRecord<ST_NET_REQUEST_UPLOAD>();
    makeBoundary();
    m_oForm.addHeadText(filePartHeader("multipartFile", r.fileName, "application/octet-stream"));
    m_llFileSize = m_oForm.addFile(getUploadFilePath());
    std::string tail;
    m_oForm.addFields(tail, r);
    m_oForm.addField(tail, "date", CMultipartForm::today());
    tail += m_oForm.closing();
    m_oForm.addLoggedText(std::move(tail));
}

void CUploadRequest::getContentType(std::string& type) {
    type += "multipart/form-data; boundary=" + m_oForm.boundary();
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
    // A request whose sendsFile is false skips the check. A missing file cancels the attempt
    // before any exchange.
    if (!sendsFile()) return;
    if (uploadcheck::fileMissing(getUploadFilePath(), attempt(), "CUploadRequest::prepareTransfer")) cancel();
}

size_t CUploadRequest::getRequestData(size_t size, size_t count, char* buffer) {
    const bool logging = netLogEnabled();
    const int64_t from = m_oBody.position();
    const std::string& id = m_pNetEvent->uEventID;
    // The requested range is logged before the read and the range actually read is logged after
    // it. The second line is skipped on abort or when nothing was read.
    if (logging)
        m_oForm.logStream(streamLogFunction(), id, size, count, from,
                          from + static_cast<int64_t>(size * count), true);
    const size_t n = CHTTPRequest::getRequestData(size, count, buffer);
    if (logging && n != CURL_READFUNC_ABORT && n > 0)
        m_oForm.logStream(streamLogFunction(), id, size, count, from, from + static_cast<int64_t>(n), false);
    return n;
}

int CUploadRequest::onProgress(curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    ST_NET_PROGRESS_INFO* progress = m_pNetEvent->pProgressInfo;
    // Progress is reported only once the content length is known, and the direction is set only
    // once per request.
    if (progress && m_llContentLength > 0) {
        progress->total.store(m_llContentLength);
        if (!m_bDirectionSet) {
            progress->direction = 1;
            m_bDirectionSet = true;
        }
        int64_t stored = progress->transferred.load();
        const int64_t now = static_cast<int64_t>(ulNow);
        // The compare-exchange loop only raises transferred, so a smaller ulNow, or a racing
        // callback, never moves it back.
        while (now > stored && !progress->transferred.compare_exchange_weak(stored, now)) {
        }
    }
    return CHTTPRequest::onProgress(dlTotal, dlNow, ulTotal, ulNow);
}

void CUploadRequest::makeResponseData() {
    // The body's files are closed before the answer is handled.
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
    m_oServerCheck.cancel();
}

bool CUploadRequest::isFinished() {
    if (m_pNetEvent->NetEventType != NET_EVENT_UPLOAD) return CHTTPRequest::isFinished();
    const ST_NET_SESSION_ERROR* e = m_pNetEvent->pSessionError;
    // A transfer aborted by the progress callback, or an HTTP 200 with no curl error, ends the
    // request without a server check.
    if (e && e->curlCode == CURLE_ABORTED_BY_CALLBACK) return true;
    if (e && e->curlCode == CURLE_OK && e->responseCode == 200) return true;
    // Any other outcome asks the service whether the content arrived. If it did not, the base
    // class decides the retry on the result the check wrote.
    if (m_oServerCheck.arrived(*m_pNetEvent, requestRecord<ST_NET_REQUEST_UPLOAD>(), this, m_bIsCanceled)) {
        // The content arrived: the attempt still counts, as in the retry policy.
        if (m_pNetEvent->retryCount > 0) --m_pNetEvent->retryCount;
        return true;
    }
    return CHTTPRequest::isFinished();
}
