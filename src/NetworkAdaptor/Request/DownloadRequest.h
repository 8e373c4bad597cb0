// CDownloadRequest and the classes built on it: every request whose answer is a file. An answer
// with status 200 whose content type contains the class's accepted text is the file: its body
// goes straight to the local file (created or emptied by the first byte of each attempt, so the
// file holds the body of the last attempt that delivered one; never held in memory). Any other
// answer stays in memory and is read as the service's JSON answer when it is one. An accepted
// answer that announces no bytes (and none are expected) still leaves an empty file.
//
// The outcome is the file and the event's server result: the service's envelope when it answered
// JSON, else 0 "ok" when the file was written by a complete transfer, -6 "NETWORK CANCEL" when
// cancelled, -1 "fail" otherwise (also when the file cannot be created: the error record then
// names the path). Progress (direction 0) takes its total from the answer's length, else from the
// size the class expects. The time limit is one of inactivity, so a long transfer that keeps
// moving never times out; beside it a low-speed limit (kLowSpeedBytes in every kLowSpeedSeconds,
// counted from the first byte, suspended time aside) ends a drip feed.
//
// The file's size is bounded: the size the class expects (getExpectedSize, when above 0), else
// the answer's Content-Length. The transfer ends as soon as more bytes arrive than that (-1
// "fail", errorMsg "the answer holds more than the N bytes expected"; nothing past the bound is
// written; libcurl's write error, tried again under the retry policy), and a complete answer of
// another size fails too ("the answer held M of the N bytes expected").
//
// The local file is opened as platform::WriteFile does: never through a symbolic link, never
// anything but a regular file (a FIFO is refused without blocking), an existing file keeps its
// mode.
//
// Continuing a partial file (only when the host asks: the drive download's host-only members
// `resume` and `resumeValidator`; every other kind always starts over). An attempt whose local
// file already holds bytes (fewer than the expected size) asks for the rest: "Range: bytes=N-"
// with "If-Range: <validator>". A 206 answer whose Content-Range is exactly "bytes N-(T-1)/T"
// (T the expected size, when one is known) is written after the N bytes kept; a 200 answer (the
// service ignored the range, or the file changed since and If-Range did not match) empties the
// file and writes the whole body, never appending; a 416 answer starts over from byte 0 at once,
// once per event, without using an attempt. A 206 of another range is not the file (-1 "fail")
// and the next attempt starts over. Nothing is resumed without a validator. Within one event a
// later attempt continues what an earlier one wrote when the answer gave a strong validator
// (ETag, else Last-Modified), since the same validator then guards the splice. Progress counts
// the kept bytes: transferred N + the bytes of the range, total the whole file's size.
//
// Path segments taken from request records are percent-encoded (letters, digits and "-._~" stay
// as they are), so a record's value never changes the path it is appended to.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "core/RecordJson.h"
#include "drivenet/records/TransferRecords.h"

class CDownloadRequest : public CHTTPRequest {
public:
    using RequestRecord = ST_NET_REQUEST_DOWNLOAD;
    using ResponseRecord = NoRecord;
    using CHTTPRequest::CHTTPRequest;

    // A drive file: "/api/1/drive/download/<fileId>/<lastRevision>", or with lastRevision 0
    // "/api/2/drive/download/<fileId>/<fileRevision>".
    void makeURL(std::string& url) override;
    std::string describeRequest() override;
    std::string describeResponse() override;
    long getTimeout() override;
    bool isTimeoutInactivity() override;
    bool lowSpeedLimit(int64_t& bytes, long& seconds) override;
    // Gives the engine the file sink (once).
    void prepareTransfer() override;
    size_t onResponseData(size_t size, size_t count, const char* data) override;
    // Creates the empty file of an accepted answer without bytes, then the engine's finishing step.
    void makeResponseData() override;
    void parseResponse(const Json::Value& root) override;
    // A 206 that completed the file ends the loop as a 200 does; a 416 to a resumed attempt
    // starts over once without counting an attempt. Otherwise the base's policy.
    bool isFinished() override;

    // The size of the file the answer must deliver (0: not known), and the progress total when
    // the answer states none. Replace.
    virtual int64_t getExpectedSize();
    // Where the file is written (UTF-8). Replace.
    virtual std::string getDownloadFilePath();
    // The text whose presence in the answer's content type marks the body as the file. Replace.
    virtual std::string getAcceptedContentType();
    // The server result of an answer that carried no JSON (see the top of this file). Replace.
    virtual void setTransferResult(const Json::Value& root, ST_NET_SERVER_RESULT& result);
    // Whether the host asked to continue a partial file, and the validator it gave for it.
    // Base: the drive download record's `resume` and `resumeValidator`. Replace.
    virtual bool resumeWanted(std::string& validator);

    // The low-speed limit of every download: fewer bytes than this in a window ends the attempt.
    // 1 KiB a minute is far below any link a file is fetched over, and far above a drip of a
    // byte a second.
    static constexpr int64_t kLowSpeedBytes = 1024;
    static constexpr long kLowSpeedSeconds = 60;

protected:
    // The event's progress (direction 0): the bytes of the file against progressTotal().
    int onProgress(curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) override;
    // The answer of this attempt is the file (status 200, accepted content type).
    bool isFileAnswer();
    // A decimal header of the answer (headerparse::headerDecimal); 0 when absent or not a
    // decimal number.
    int64_t headerNumber(const char* name) const;
    // The progress total: the content length, else the expected size. Replace.
    virtual int64_t progressTotal();
    // The bound on the file's size (see the top of this file); -1 when neither the class nor the
    // answer names one.
    int64_t sizeBound() const;
    // This attempt's answer is the range asked for (206 with the Content-Range of the request).
    bool isRangeAnswer() const;
    // The file's bytes so far in this attempt: those kept from before and those written.
    int64_t fileBytes() const;
    // "\nFileInfo = \n" followed by the fields as a styled JSON object.
    static std::string describeFields(const Json::Value& fields);

private:
    // Decides whether this attempt continues the partial file and sets its range header lines.
    void prepareResume();
    // The answer's validator for the next attempt ("" when it gave no strong one).
    void learnValidator();

    bool m_bDirectionSet = false;
    std::string m_strSizeError;     // this attempt's answer went past the bound
    bool m_bResumeChecked = false;  // resumeWanted asked (once per event)
    bool m_bResume = false;         // the host asked to continue a partial file
    bool m_bStartedOver = false;    // a 416 made the event start over: nothing more is resumed
    bool m_bRestartNow = false;     // the next attempt follows at once (after a 416)
    std::string m_strValidator;     // sent as If-Range
    int64_t m_llResumeFrom = 0;     // this attempt asked for bytes from here (0: the whole file)
    int64_t m_llRangeTotal = -1;    // the file's size a range answer states
};

// A download kind with a request record of its own: the answer goes to the record's
// "tempFilePath", the URL is the catalogue's endpoint (a class appends its path segments), and
// no size is expected unless the class says which member holds it.
template <class Req>
class CRecordDownloadRequest : public CDownloadRequest {
public:
    using RequestRecord = Req;
    using CDownloadRequest::CDownloadRequest;
    // The row's endpoint, its "{member}" placeholders filled from the record.
    void makeURL(std::string& url) override { url = this->catalogueURL(record()); }
    int64_t getExpectedSize() override { return 0; }
    std::string getDownloadFilePath() override { return record().tempFilePath; }
    bool resumeWanted(std::string&) override { return false; }

protected:
    const Req& record() const { return requestRecord<Req>(); }
    // The record as the JSON body, its field list deciding the keys.
    void sendRecord() { setJsonBody(recordjson::toWire(record())); }
};

// The portrait picture of an account: any "image/" answer is the file.
class CDownloadPortraitRequest : public CRecordDownloadRequest<ST_NET_REQUEST_DOWNLOAD_PORTRAIT> {
public:
    using CRecordDownloadRequest::CRecordDownloadRequest;
    // {"id": id} when an id is given, else no body.
    void makeRequestBody() override;
    std::string describeRequest() override;
    std::string getAcceptedContentType() override { return "image/"; }
};

// A file shared by a link.
class CShareFileDownloadRequest : public CRecordDownloadRequest<ST_NET_REQUEST_SHARE_FILE_DOWNLOAD> {
public:
    using CRecordDownloadRequest::CRecordDownloadRequest;
    // {"fid", "id", "sp", "ds"}
    void makeRequestBody() override { sendRecord(); }
    std::string describeRequest() override;
    int64_t getExpectedSize() override { return record().ds; }
};

// A revision of a document (restored, or got): the record is the body
// {"vantrelDocumentId", "seedId"} and the answer is the document's JSON.
template <class Req>
class CVantrelDocDownloadRequest : public CRecordDownloadRequest<Req> {
public:
    using CRecordDownloadRequest<Req>::CRecordDownloadRequest;
    void makeRequestBody() override { this->sendRecord(); }
    std::string describeRequest() override;
    int64_t getExpectedSize() override { return this->record().fileSize; }
    std::string getAcceptedContentType() override { return "application/json"; }
};

class CVantrelDocRestoreRequest : public CVantrelDocDownloadRequest<ST_NET_REQUEST_VANTREL_DOC_RESTORE> {
public:
    using CVantrelDocDownloadRequest::CVantrelDocDownloadRequest;
};

// "/api/2/vantreldocument/get/<document>/<seed>" (the row's placeholders).
class CVantrelDocGetRequest : public CVantrelDocDownloadRequest<ST_NET_REQUEST_VANTREL_DOC_GET> {
public:
    using CVantrelDocDownloadRequest::CVantrelDocDownloadRequest;
};

// A file of a co-working session, or a byte range of it (POST).
class CCoworkFileDownloadRequest : public CRecordDownloadRequest<ST_NET_REQUEST_COWORK_FILE_DOWNLOAD> {
public:
    using CRecordDownloadRequest::CRecordDownloadRequest;
    // {"id" when given, "fileId", "startPosition", "downloadSize"}
    void makeRequestBody() override { sendRecord(); }
    std::string describeRequest() override;
    int64_t getExpectedSize() override { return record().downloadSize; }
};

// A document template: "/api/2/document/template/download/<templateId>". Its size comes in the
// "x-quanterra-size" header, which alone gives the progress total; the file's bound is the
// answer's Content-Length (the header is a hint for the progress, not a promise).
class CTemplateDownloadRequest : public CRecordDownloadRequest<ST_NET_REQUEST_TEMPLATE_DOWNLOAD> {
public:
    using CRecordDownloadRequest::CRecordDownloadRequest;
    std::string describeRequest() override;

protected:
    int64_t progressTotal() override { return headerNumber("x-quanterra-size"); }
};

// The thumbnail picture of a template: "/api/2/document/template/thumbnail/download/<id>".
class CTemplateThumbnailRequest : public CRecordDownloadRequest<ST_NET_REQUEST_TEMPLATE_THUMBNAIL> {
public:
    using CRecordDownloadRequest::CRecordDownloadRequest;
    std::string describeRequest() override;
};

// A content of a co-editing session: "/api/2/coedit/download/<coeditId>/<contentId>".
class CCoeditDownloadRequest : public CRecordDownloadRequest<ST_NET_REQUEST_COEDIT_DOWNLOAD> {
public:
    using CRecordDownloadRequest::CRecordDownloadRequest;
    std::string describeRequest() override;
    int64_t getExpectedSize() override { return record().fileSize; }
};
