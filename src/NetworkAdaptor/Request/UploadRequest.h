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
// The parts are built by the request's CMultipartForm: a kind writes its text fields from its
// request record's field list (wire key, omissions, fields that are no part of the body), and
// its file parts with filePartHeader.
//
// Kind 205 itself: after each failed attempt the service is asked for the file's information
// (one file-information request on this thread); a file with a newer revision and the upload's
// MD5 means the content arrived, and the upload ends successful with its answer filled from that
// information (CUploadServerCheck, which the divided upload shares).
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "NetworkAdaptor/NetworkAdaptorInternal.h"
#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "NetworkAdaptor/Request/MultipartForm.h"
#include "NetworkAdaptor/Request/UploadCheck.h"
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
    // Kind 205 (the drive upload, single or divided): a failed attempt is followed by the
    // file-information check. Every other upload kind keeps the engine's retry policy.
    bool isFinished() override;
    void parseResponse(const Json::Value& root) override;

    // Builds the boundary (once per body).
    void makeBoundary();
    // The local file the body carries. Replace.
    virtual std::string getUploadFilePath();

    const std::string& boundary() const { return m_oForm.boundary(); }

protected:
    // The event's progress (direction 1): body bytes sent, never going back.
    int onProgress(curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) override;

    // The header of a file part: opener, the quoted part name, the escaped file name and the
    // file's content type, then a blank line.
    std::string filePartHeader(const char* part, const std::string& fileName, const std::string& type);

    // Whether the body carries a file (a support report without an attachment does not).
    // Replace.
    virtual bool sendsFile() { return true; }
    // The function name of the streaming log lines. Replace.
    virtual const char* streamLogFunction() const { return "CUploadRequest::getRequestData"; }
    // "\n<heading> = \n" followed by the fields as a styled JSON object.
    static std::string describeFields(const char* heading, const Json::Value& fields);

    // The body's parts, built into m_oBody, and its log form.
    CMultipartForm m_oForm{m_oBody};
    int64_t m_llFileSize = 0;

private:
    bool m_bDirectionSet = false;
    // The file-information check after a failed attempt of kind 205.
    CUploadServerCheck m_oServerCheck;
};
