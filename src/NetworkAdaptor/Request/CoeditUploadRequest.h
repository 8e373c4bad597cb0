// CCoeditUploadRequest: a content of a co-editing session, sent as a multipart body; the service
// answers with the content's identifier.
#pragma once

#include <json/json.h>

#include <string>

#include "NetworkAdaptor/Request/UploadRequest.h"
#include "drivenet/records/TransferRecords.h"

class CCoeditUploadRequest : public CUploadRequest {
public:
    using RequestRecord = ST_NET_REQUEST_COEDIT_UPLOAD;
    using ResponseRecord = ST_NET_RESPONSE_COEDIT_UPLOAD;
    using CUploadRequest::CUploadRequest;

    void makeRequestBody() override;
    std::string describeRequest() override;
    std::string getUploadFilePath() override;
    void parseResponse(const Json::Value& root) override;
};
