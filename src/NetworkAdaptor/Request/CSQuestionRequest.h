// CCSQuestionRequest: a log file for an earlier support question, sent as a multipart body. The
// service answers with the JSON string "200".
#pragma once

#include <json/json.h>

#include <string>

#include "NetworkAdaptor/Request/UploadRequest.h"
#include "drivenet/records/TransferRecords.h"

class CCSQuestionRequest : public CUploadRequest {
public:
    using RequestRecord = ST_NET_REQUEST_CS_QUESTION;
    using ResponseRecord = NoRecord;
    using CUploadRequest::CUploadRequest;

    void makeRequestBody() override;
    std::string describeRequest() override;
    std::string getUploadFilePath() override;
    void parseResponse(const Json::Value& root) override;

    // The name the attachment is sent under: the text after the last "/" of the path; only a
    // path without "/" is cut after its last "\"; a path with neither is used whole.
    static std::string baseName(const std::string& path);
};
