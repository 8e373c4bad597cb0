/*
 * Downloads a drive file into a temporary path, judges the answer, and gives the related download
 * kinds their log descriptions. Each attempt runs in order: prepareTransfer attaches the file sink
 * and decides on a resume, onResponseData writes body bytes only once the answer is judged to be
 * the file, makeResponseData and setTransferResult turn what was written into a result, and
 * isFinished decides whether another attempt follows. A resumed attempt asks for the bytes after
 * those already kept, guarded by a validator, and a 206 counts only when its Content-Range starts
 * exactly there and runs to the file's end. State carried across attempts includes the validator,
 * m_bStartedOver (no more resuming) and m_bRestartNow (another attempt at once), while
 * m_llResumeFrom is reset for each attempt.
 */
#include "NetworkAdaptor/Request/DownloadRequest.h"

#include <memory>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/HeaderParse.h"
#include "core/NetLog.h"
#include "core/Outcomes.h"
#include "core/RecordJson.h"
#include "drivenet/NetworkInterface.h"

// Source tag passed to every netLog call in this file.
#define DOWNLOAD_SRC "NetworkAdaptor\\Request\\DownloadRequest"

namespace {

// A value as one segment of the URL's path.
std::string segment(const std::string& value) {
    // Path-segment form, so the identifier stays inside its one segment of the URL.
    return DataConvertor::percentEncode(value, DataConvertor::PercentForm::PathSegment);
}

// A decimal number of 1 to 18 digits at text[at...]; advances `at`.
bool readDecimal(const std::string& text, size_t& at, int64_t& value) {
    // At most 18 digits, so value * 10 never overflows int64_t. It returns false when no digit was
    // read or when a 19th digit follows. For example, "123-" reads 123, stops at '-' and returns
    // true.
    const size_t start = at;
    value = 0;
    while (at < text.size() && at - start < 18 && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + (text[at++] - '0');
    return at > start && (at == text.size() || text[at] < '0' || text[at] > '9');
}

// "bytes FIRST-LAST/TOTAL" (a Content-Range of a satisfied range); false for any other form.
bool parseContentRange(const std::string& text, int64_t& first, int64_t& last, int64_t& total) {
    static const std::string prefix = "bytes ";
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    size_t at = prefix.size();
    if (!readDecimal(text, at, first) || at >= text.size() || text[at++] != '-') return false;
    if (!readDecimal(text, at, last) || at >= text.size() || text[at++] != '/') return false;
    return readDecimal(text, at, total) && at == text.size();
}

// A value that can stand in a header line as it is (printable ASCII).
bool headerSafe(const std::string& value) {
    // CR, LF and other control or non-ASCII bytes are refused, so a validator placed in If-Range
    // cannot break the header line.
    for (unsigned char c : value)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

}  // namespace

// ---- CDownloadRequest -------------------------------------------------------------------

void CDownloadRequest::makeURL(std::string& url) {
    const ST_NET_REQUEST_DOWNLOAD& r = requestRecord<ST_NET_REQUEST_DOWNLOAD>();
    // The row's host kind is used, with HOST_KIND_DOWNLOAD when there is no row.
    url = CNetworkInterface::getHostURL(row() ? row()->host : HOST_KIND_DOWNLOAD);
    // A nonzero lastRevision selects the /api/1 path with that revision; otherwise the /api/2 path
    // carries fileRevision.
    if (r.lastRevision != 0) {
        url += "/api/1/drive/download/" + segment(r.fileId) + "/" + std::to_string(r.lastRevision);
    } else {
        url += "/api/2/drive/download/" + segment(r.fileId) + "/" + std::to_string(r.fileRevision);
    }
}

std::string CDownloadRequest::describeFields(const Json::Value& fields) {
    Json::StyledWriter writer;
    return "\nFileInfo = \n" + writer.write(fields);
}

std::string CDownloadRequest::describeRequest() {
    const ST_NET_REQUEST_DOWNLOAD& r = requestRecord<ST_NET_REQUEST_DOWNLOAD>();
    Json::Value fields(Json::objectValue);
    fields["fileId"] = r.fileId;
    fields["fileSize"] = static_cast<Json::Int64>(r.fileSize);
    fields["lastRevision"] = static_cast<Json::Int64>(r.lastRevision);
    fields["fileRevision"] = static_cast<Json::Int64>(r.fileRevision);
    fields["filePath"] = r.filePath;
    fields["tempFilePath"] = r.tempFilePath;
    return describeFields(fields);
}

std::string CDownloadRequest::describeResponse() {
    const CFileSink* sink = fileSink();
    // Empty until the sink has created a file; a sink error is shown in place of the path.
    if (!sink || !sink->created()) return std::string();
    if (!sink->error().empty()) return "\nFile = " + sink->error();
    return "\nFile = " + sink->path() + " (" + std::to_string(fileBytes()) + " bytes)";
}

long CDownloadRequest::getTimeout() { return 600; }

bool CDownloadRequest::isTimeoutInactivity() { return true; }

bool CDownloadRequest::lowSpeedLimit(int64_t& bytes, long& seconds) {
    bytes = kLowSpeedBytes;
    seconds = kLowSpeedSeconds;
    return true;
}

int64_t CDownloadRequest::getExpectedSize() { return requestRecord<ST_NET_REQUEST_DOWNLOAD>().fileSize; }

std::string CDownloadRequest::getDownloadFilePath() {
    return requestRecord<ST_NET_REQUEST_DOWNLOAD>().tempFilePath;
}

std::string CDownloadRequest::getAcceptedContentType() { return "application/octet-stream"; }

bool CDownloadRequest::resumeWanted(std::string& validator) {
    const ST_NET_REQUEST_DOWNLOAD& r = requestRecord<ST_NET_REQUEST_DOWNLOAD>();
    validator = r.resumeValidator;
    return r.resume;
}

void CDownloadRequest::prepareTransfer() {
    // The size error belongs to one attempt. The sink is attached only once, so its kept bytes
    // survive across attempts.
    m_strSizeError.clear();
    if (!fileSink()) attachFileSink(std::unique_ptr<CFileSink>(new CFileSink(getDownloadFilePath())));
    prepareResume();
}

void CDownloadRequest::prepareResume() {
    m_llResumeFrom = 0;
    // The record is read only on the first attempt; later attempts reuse m_strValidator, which
    // learnValidator may have replaced.
    if (!m_bResumeChecked) {
        m_bResumeChecked = true;
        m_bResume = resumeWanted(m_strValidator);
    }
    // After a start over, no later attempt resumes.
    if (!m_bResume || m_bStartedOver) return;
    // Without a usable validator no Range header is sent, so the whole file comes and the sink
    // starts at 0.
    if (m_strValidator.empty() || !headerSafe(m_strValidator)) {
        netLog(DOWNLOAD_SRC, __LINE__, "CDownloadRequest::prepareResume",
               "no usable validator for the partial file: the download starts over");
        return;
    }
    const int64_t have = fileSink()->openPartial();
    const int64_t expected = getExpectedSize();
    // A count of 0 or less has nothing to continue. A partial file already at or past the expected
    // size also goes whole: expected 1000 and have 1000 means a full download.
    if (have <= 0 || (expected > 0 && have >= expected)) return;  // nothing to continue
    m_llResumeFrom = have;
    // Under If-Range, a validator that no longer matches makes the service send the whole file
    // with 200; the sink is then created at 0, discarding the kept bytes.
    setAttemptHeaders({"Range: bytes=" + std::to_string(have) + "-", "If-Range: " + m_strValidator});
    netLog(DOWNLOAD_SRC, __LINE__, "CDownloadRequest::prepareResume", "continuing %s after its %s bytes",
           fileSink()->path().c_str(), std::to_string(have).c_str());
}

void CDownloadRequest::learnValidator() {
    if (!m_bResume) return;
    const std::string* eTag = responseHeaders().find("etag");
    const std::string* modified = responseHeaders().find("last-modified");
    // A strong ETag is preferred, because HTTP does not accept a weak "W/" validator in If-Range.
    // Last-Modified is the fallback.
    if (eTag && !eTag->empty() && eTag->compare(0, 2, "W/") != 0) {
        m_strValidator = *eTag;
    } else if (modified && !modified->empty()) {
        m_strValidator = *modified;
    } else {
        m_strValidator.clear();  // a later attempt has nothing to guard a splice with
    }
}

bool CDownloadRequest::isRangeAnswer() const {
    // Only an attempt that asked for a range can get a range answer. Resuming from 400 of a
    // 1000-byte file, "bytes 400-999/1000" is accepted, while "bytes 0-999/1000" and "bytes
    // 400-899/1000" are refused.
    if (m_llResumeFrom <= 0) return false;
    const headerparse::HeaderBlock& headers = responseHeaders();
    const std::string* range = headers.find("content-range");
    if (!headers.hasCode || headers.code != 206 || !range) return false;
    int64_t first = 0, last = 0, total = 0;
    if (!parseContentRange(*range, first, last, total)) return false;
    // const_cast because getExpectedSize is not declared const.
    const int64_t expected = const_cast<CDownloadRequest*>(this)->getExpectedSize();
    return first == m_llResumeFrom && last == total - 1 && total > first &&
           (expected <= 0 || total == expected);
}

int64_t CDownloadRequest::fileBytes() const {
    const CFileSink* sink = fileSink();
    // Bytes kept from the partial file plus bytes written in this attempt.
    return sink ? sink->kept() + sink->bytes() : 0;
}

int64_t CDownloadRequest::sizeBound() const {
    const int64_t expected = const_cast<CDownloadRequest*>(this)->getExpectedSize();
    // The record's size comes first, then a range answer's total, then Content-Length. length
    // starts at -1, which means no bound.
    if (expected > 0) return expected;
    if (isRangeAnswer()) {
        int64_t first = 0, last = 0, total = 0;
        parseContentRange(*responseHeaders().find("content-range"), first, last, total);
        return total;
    }
    int64_t length = -1;  // -1: no bound
    headerparse::headerDecimal(responseHeaders(), "content-length", length);
    return length;
}

int64_t CDownloadRequest::headerNumber(const char* name) const {
    int64_t value = 0;
    // value starts at 0 and is returned as it stands when headerDecimal sets nothing.
    headerparse::headerDecimal(responseHeaders(), name, value);
    return value;
}

bool CDownloadRequest::isFileAnswer() {
    const headerparse::HeaderBlock& headers = responseHeaders();
    // The answer must be a 200 or an accepted range 206. The content type only has to contain the
    // accepted type, so "application/octet-stream; charset=binary" passes.
    if (!headers.hasCode || (headers.code != 200 && !(headers.code == 206 && isRangeAnswer()))) return false;
    const std::string* type = headers.find("content-type");
    const std::string accepted = getAcceptedContentType();
    return type && !accepted.empty() && type->find(accepted) != std::string::npos;
}

size_t CDownloadRequest::onResponseData(size_t size, size_t count, const char* data) {
    const size_t bytes = size * count;
    CFileSink* sink = fileSink();
    // Once the sink has created its file, later chunks are written without checking again. The
    // body of any other answer goes to the base class.
    if (sink && (sink->created() || isFileAnswer())) {
        if (!sink->created()) {
            // The first bytes of the file: a range continues after the kept bytes, a whole body
            // starts the file over.
            learnValidator();
            // Creating at m_llResumeFrom keeps those bytes, and creating at 0 discards them.
            if (!sink->create(isRangeAnswer() ? m_llResumeFrom : 0)) {
                netLog(DOWNLOAD_SRC, __LINE__, "CDownloadRequest::onResponseData", "%s",
                       sink->error().c_str());
                // Returning fewer bytes than were delivered makes libcurl abort the transfer with
                // a write error.
                return 0;
            }
        }
        const int64_t bound = sizeBound();
        // With a bound of 1000, 990 bytes held and a 20-byte chunk, 1010 exceeds 1000, so the
        // chunk is refused and the message becomes the attempt's error in makeResponseData.
        if (bound >= 0 && static_cast<uint64_t>(fileBytes()) + bytes > static_cast<uint64_t>(bound)) {
            // More than the file can hold: nothing of it is written, and the transfer ends.
            m_strSizeError = "the answer holds more than the " + std::to_string(bound) + " bytes expected";
            netLog(DOWNLOAD_SRC, __LINE__, "CDownloadRequest::onResponseData", "%s", m_strSizeError.c_str());
            return 0;
        }
        if (sink->write(data, bytes)) return bytes;
        netLog(DOWNLOAD_SRC, __LINE__, "CDownloadRequest::onResponseData", "%s", sink->error().c_str());
        return 0;  // the transfer ends; the attempt fails on our side
    }
    return CHTTPRequest::onResponseData(size, count, data);
}

int64_t CDownloadRequest::progressTotal() {
    // A range answer's total is the Content-Range total. Otherwise Content-Length is used, or the
    // record's size when that reads 0.
    if (isRangeAnswer()) return sizeBound();
    const int64_t length = headerNumber("content-length");
    return length != 0 ? length : getExpectedSize();
}

int CDownloadRequest::onProgress(curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    ST_NET_PROGRESS_INFO* progress = m_pNetEvent->pProgressInfo;
    // Nothing is stored before the headers arrive or while the total is unknown.
    if (progress && responseHeaders().seen) {
        const int64_t total = progressTotal();
        if (total > 0) {
            progress->total.store(total);
            // The direction is written once per request object.
            if (!m_bDirectionSet) {
                progress->direction = 0;
                m_bDirectionSet = true;
            }
            int64_t stored = progress->transferred.load();
            // The resume offset is added: resuming from 400 with dlNow 100 stores 500. The
            // compare-exchange loop only ever raises transferred, so an attempt restarting at 0
            // never lowers it.
            const int64_t now = static_cast<int64_t>(dlNow) + (isRangeAnswer() ? m_llResumeFrom : 0);
            while (now > stored && !progress->transferred.compare_exchange_weak(stored, now)) {
            }
        }
    }
    return CHTTPRequest::onProgress(dlTotal, dlNow, ulTotal, ulNow);
}

void CDownloadRequest::makeResponseData() {
    CFileSink* sink = fileSink();
    const headerparse::HeaderBlock& headers = responseHeaders();
    // An accepted, complete answer that announces no bytes is an empty file.
    if (sink && !sink->created() && headers.seen && attempt().curlCode == CURLE_OK &&
        headerNumber("content-length") == 0 && getExpectedSize() == 0 && isFileAnswer()) {
        if (!sink->create()) {
            netLog(DOWNLOAD_SRC, __LINE__, "CDownloadRequest::makeResponseData", "%s", sink->error().c_str());
            attempt().errorMsg = sink->error();
            attempt().localFailure = true;
        }
        sink->endAttempt();
    }
    // The size error is used only when no other message was set.
    if (!m_strSizeError.empty() && attempt().errorMsg.empty()) attempt().errorMsg = m_strSizeError;
    // The status checks apply only to resumed attempts that were not cancelled.
    if (m_llResumeFrom > 0 && !cancelRequested()) {
        // (the engine records the status after this step)
        const int status = headers.status();
        // This happens at most once, because m_bStartedOver blocks repeats. m_bRestartNow makes
        // isFinished report unfinished, so the next attempt runs without a Range.
        if (status == 416 && !m_bStartedOver) {
            // The service holds fewer bytes than the partial file: the file starts over, at once.
            m_bStartedOver = true;
            m_bRestartNow = true;
            netLog(DOWNLOAD_SRC, __LINE__, "CDownloadRequest::makeResponseData",
                   "the range was refused (416): the download starts over");
        } else if (status == 206 && !isRangeAnswer()) {
            // Not the range asked for: nothing of it is written, and the next attempt starts over.
            m_bStartedOver = true;
            const std::string* range = headers.find("content-range");
            if (attempt().errorMsg.empty())
                attempt().errorMsg = "the answer's range (Content-Range \"" +
                                     (range ? *range : std::string()) + "\") is not the one asked for";
        }
    }
    // The base step runs last, after this attempt's error message is settled.
    CHTTPRequest::makeResponseData();
}

bool CDownloadRequest::isFinished() {
    // The flag is consumed, and the request ends only if it was cancelled meanwhile.
    if (m_bRestartNow) {
        m_bRestartNow = false;
        return isCanceled();
    }
    const AttemptResult& a = attempt();
    // A complete, accepted range answer ends the request. The event's retry count is lowered by
    // one, never below 0.
    if (a.curlCode == CURLE_OK && a.responseCode == 206 && isRangeAnswer()) {
        uint32_t& n = m_pNetEvent->retryCount;
        if (n > 0) --n;
        return true;
    }
    return CHTTPRequest::isFinished();
}

void CDownloadRequest::parseResponse(const Json::Value& root) {
    if (!m_pNetEvent->pServerResult) m_pNetEvent->pServerResult = new ST_NET_SERVER_RESULT();
    setTransferResult(root, *m_pNetEvent->pServerResult);
}

void CDownloadRequest::setTransferResult(const Json::Value& root, ST_NET_SERVER_RESULT& result) {
    // A non-empty array or object, or a non-null scalar, means the body was parsed as the
    // service's JSON; a file body leaves root null.
    const bool answeredJson = root.isArray() || root.isObject() ? root.size() > 0 : !root.isNull();
    if (answeredJson) return;  // the envelope parse has read the service's answer
    const AttemptResult& a = attempt();
    const CFileSink* sink = fileSink();
    const bool fileWritten = sink && sink->created() && sink->error().empty();
    const bool fileStatus = a.responseCode == 200 || (a.responseCode == 206 && isRangeAnswer());
    // A cancel outranks every other outcome.
    if (cancelRequested()) {
        outcome::setResult(result, outcome::NETWORK_CANCEL);
    } else if (a.curlCode == CURLE_OK && fileStatus && fileWritten && sizeBound() >= 0 &&
               fileBytes() != sizeBound()) {
        // A complete answer of another size than the file's.
        outcome::setResult(result, outcome::FAILED);
        attempt().errorMsg = "the answer held " + std::to_string(fileBytes()) + " of the " +
                             std::to_string(sizeBound()) + " bytes expected";
    } else if (a.curlCode == CURLE_OK && fileStatus && fileWritten) {
        outcome::setResult(result, outcome::SUCCEEDED);
    } else {
        outcome::setResult(result, outcome::FAILED);
        // This message is added only when no earlier step set one.
        if (a.curlCode == CURLE_OK && a.responseCode == 200 && (!sink || !sink->created()) &&
            attempt().errorMsg.empty()) {
            // A complete answer that was not the file (or a file announced and never sent).
            const std::string* type = responseHeaders().find("content-type");
            attempt().errorMsg =
                "the answer held no file (content type \"" + (type ? *type : std::string()) + "\")";
        }
    }
}

// ---- the classes built on it ------------------------------------------------------------

void CDownloadPortraitRequest::makeRequestBody() {
    // A body is sent only when the record carries an id.
    if (!record().id.empty()) sendRecord();
}

std::string CDownloadPortraitRequest::describeRequest() {
    Json::Value fields(Json::objectValue);
    fields["tempFilePath"] = record().tempFilePath;
    return describeFields(fields);
}

std::string CShareFileDownloadRequest::describeRequest() {
    Json::Value fields(Json::objectValue);
    fields["tempFilePath"] = record().tempFilePath;
    fields["fileName"] = record().fileName;
    return describeFields(fields);
}

// Defined here and explicitly instantiated below for the two record types it is used with.
template <class Req>
std::string CVantrelDocDownloadRequest<Req>::describeRequest() {
    Json::Value fields(Json::objectValue);
    fields["tempFilePath"] = this->record().tempFilePath;
    fields["fileSize"] = static_cast<Json::Int64>(this->record().fileSize);
    return this->describeFields(fields);
}
template class CVantrelDocDownloadRequest<ST_NET_REQUEST_VANTREL_DOC_RESTORE>;
template class CVantrelDocDownloadRequest<ST_NET_REQUEST_VANTREL_DOC_GET>;

std::string CCoworkFileDownloadRequest::describeRequest() {
    Json::Value fields(Json::objectValue);
    fields["fileName"] = record().fileName;
    fields["tempFilePath"] = record().tempFilePath;
    return describeFields(fields);
}

namespace {

// Shared by the template download and the template thumbnail requests.
template <class Req>
Json::Value templateFields(const Req& r) {
    Json::Value fields(Json::objectValue);
    fields["templateId"] = r.templateId;
    fields["templateName"] = r.templateName;
    fields["tempFilePath"] = r.tempFilePath;
    return fields;
}

}  // namespace

std::string CTemplateDownloadRequest::describeRequest() { return describeFields(templateFields(record())); }

std::string CTemplateThumbnailRequest::describeRequest() { return describeFields(templateFields(record())); }

std::string CCoeditDownloadRequest::describeRequest() {
    const ST_NET_REQUEST_COEDIT_DOWNLOAD& r = record();
    Json::Value fields(Json::objectValue);
    fields["coeditId"] = r.coeditId;
    fields["contentId"] = r.contentId;
    fields["filePath"] = r.filePath;
    fields["tempFilePath"] = r.tempFilePath;
    fields["fileSize"] = static_cast<Json::Int64>(r.fileSize);
    return describeFields(fields);
}
