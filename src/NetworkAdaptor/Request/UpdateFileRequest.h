// CUpdateFileRequest: new content for a file of the drive; the body of an add (file, fields,
// optional thumbnail) with the fields of an update.
#pragma once

#include <json/json.h>

#include <string>

#include "NetworkAdaptor/Request/AddFileRequest.h"
#include "drivenet/records/TransferRecords.h"

class CUpdateFileRequest : public CAddFileRequest {
public:
    using RequestRecord = ST_NET_REQUEST_UPDATE_FILE;
    using ResponseRecord = ST_NET_RESPONSE_UPDATE_FILE;
    using CAddFileRequest::CAddFileRequest;

    void makeRequestBody() override;
    std::string describeRequest() override;
    std::string getUploadFilePath() override;
    std::string getThumbnailFilePath() override;
    void parseResponse(const Json::Value& root) override;
};
