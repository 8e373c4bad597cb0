// CUploadRequest: a local file sent to the service as one multipart/form-data body, and the
// base of every class that sends one (add and update file, co-edit upload, support reports).
//
// The body is built once: a boundary (fixed prefix, the local time to the millisecond and 16
// random hex digits), text segments around the file, and the file as a byte range of the local
// file, never loaded into memory. Its size is taken once and sent as the Content-Length; every
// attempt reopens the files and sends the same bytes from the first one. A file that is missing
// when an attempt starts cancels the request (syncFailType 1) before any exchange; a file that
// cannot be read, is not a regular file (a directory, a FIFO, a device: "not a regular file"), or
// yields fewer bytes than announced, fails the attempt with nothing sent in its place. Progress (direction 1)
// counts body bytes and never goes back, also across attempts.
//
// Kind 205 itself: after each failed attempt the service is asked for the file's information
// (one file-information request on this thread); a file with a newer revision and the upload's
// MD5 means the content arrived, and the upload ends successful with its answer filled from that
// information.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "NetworkAdaptor/NetworkAdaptorInternal.h"
#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "drivenet/records/TransferRecords.h"

class CUploadRequest : public CHTTPRequest, public PNetworkAdaptorProtocol {
public:
    using RequestRecord = ST_NET_REQUEST_UPLOAD;
    using ResponseRecord = ST_NET_RESPONSE_UPLOAD;

    explicit CUploadRequest(ST_NETWORK_EVENT* event);
    ~CUploadRequest() override;

    // Also cancels a file-information check that is running.
    void cancel() override;
    void makeRequestBody() override;
    std::string describeRequest() override;
    long getTimeout() override;
    bool isTimeoutInactivity() override;
    void getContentType(std::string& type) override;
    // Cancels the request (syncFailType 1) when the file to send does not exist.
    void prepareTransfer() override;
    size_t getRequestData(size_t size, size_t count, char* buffer) override;
    void makeResponseData() override;
    // Kind 205: a failed attempt is followed by the file-information check.
    bool isFinished() override;
    void parseResponse(const Json::Value& root) override;

    // Builds the boundary (once per body).
    void makeBoundary();
    // The local file the body carries. Replace.
    virtual std::string getUploadFilePath();

    const std::string& boundary() const { return m_strBoundary; }

    // The fixed start of every boundary.
    static constexpr const char* kBoundaryPrefix = "--VantrelCloudBoundary-_##$$";
    // What opens the headers of every part after its delimiter line.
    static constexpr const char* kDisposition = "Content-Disposition: form-data; name=";
    // A file name as it is written into a part header: '"' becomes %22, CR %0D and LF %0A, so a
    // name can never end the header or start another; every other byte is kept.
    static std::string escapeFileName(const std::string& name);
    // The current local date, "%Y-%m-%d".
    static std::string today();

protected:
    // The event's progress (direction 1): body bytes sent, never going back.
    int onProgress(curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) override;

    // ---- building the body ----------------------------------------------------------------
    // Parts are written in body order into the text being built: the first part opens with
    // "--" B CRLF, every later one with CRLF "--" B CRLF, each followed by kDisposition.
    std::string opener();
    // A text field: opener, the quoted name, a blank line, the value (no terminator).
    void addField(std::string& text, const char* name, const std::string& value);
    // The closing delimiter of the body.
    std::string closing() const;
    // Segments, in body order. Text given to addHeadText is logged before it is sent (the part
    // headers in front of the file), text given to addLoggedText after it was sent.
    void addHeadText(std::string text);
    void addLoggedText(std::string text);
    // The file (its size now; 0 when it cannot be examined, and then no bytes are sent for it).
    int64_t addFileBytes(const std::string& path);

    // Whether the body carries a file (a support report without an attachment does not).
    // Replace.
    virtual bool sendsFile() { return true; }
    // The function name of the streaming log lines. Replace.
    virtual const char* streamLogFunction() const { return "CUploadRequest::getRequestData"; }
    // "\n<heading> = \n" followed by the fields as a styled JSON object.
    static std::string describeFields(const char* heading, const Json::Value& fields);
    // The retry policy of every upload class except kind 205 itself.
    bool baseIsFinished() { return CHTTPRequest::isFinished(); }

    std::string m_strBoundary;
    int64_t m_llFileSize = 0;

private:
    // One text segment of the body with its offset, for the log.
    struct LoggedText {
        int64_t start = 0;
        std::string text;
        bool beforeSending = false;
    };
    // The file-information check after a failed attempt of kind 205; true when the content
    // arrived (the event's answer and server result are then filled).
    bool checkUploadOnServer();
    void logStream(size_t size, size_t count, int64_t from, int64_t to, bool beforeSending);

    std::vector<LoggedText> m_vLogged;
    bool m_bFirstPart = true;
    bool m_bDirectionSet = false;
    // The adaptor of a running check, so that cancel() reaches it.
    std::mutex m_oInnerMutex;
    CNetworkAdaptor* m_pInner = nullptr;
};
