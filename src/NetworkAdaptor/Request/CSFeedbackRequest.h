// CCSFeedbackRequest: a support report, sent as a multipart body: the report's fields, then the
// attachment when the report names one. The service answers with the JSON string "200".
#pragma once

#include <json/json.h>

#include <string>

#include "NetworkAdaptor/Request/UploadRequest.h"
#include "drivenet/records/TransferRecords.h"

class CCSFeedbackRequest : public CUploadRequest {
public:
    using RequestRecord = ST_NET_REQUEST_CS_FEEDBACK;
    using ResponseRecord = NoRecord;
    using CUploadRequest::CUploadRequest;

    void makeRequestBody() override;
    std::string describeRequest() override;
    std::string getUploadFilePath() override;
    void parseResponse(const Json::Value& root) override;

    // The server result of a support answer: 0 "ok" for the JSON string (or number) 200, else
    // 10000 "invalid param". The answer carries no result envelope.
    static void readSupportAnswer(ST_NETWORK_EVENT& event, const Json::Value& root);

protected:
    // A report without an attachment name sends no attachment part and needs no file.
    bool sendsFile() override;
};
