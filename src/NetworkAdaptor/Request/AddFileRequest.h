// CAddFileRequest: a new file in a folder of the drive, sent as a multipart body: the file, the
// fields that describe it, and optionally a thumbnail picture. CUpdateFileRequest derives from it.
#pragma once

#include <json/json.h>

#include <string>

#include "NetworkAdaptor/Request/UploadRequest.h"
#include "drivenet/records/TransferRecords.h"

class CAddFileRequest : public CUploadRequest {
public:
    using RequestRecord = ST_NET_REQUEST_ADD_FILE;
    using ResponseRecord = ST_NET_RESPONSE_ADD_FILE;
    using CUploadRequest::CUploadRequest;

    void makeRequestBody() override;
    std::string describeRequest() override;
    std::string getUploadFilePath() override;
    void parseResponse(const Json::Value& root) override;

    // The thumbnail picture ("" for none). Replace.
    virtual std::string getThumbnailFilePath();
    // Reads a drive file object of the answer.
    void parseFileInfo(const Json::Value& object, ST_NET_DRIVE_FILE& file);

protected:
    // The body is built in two steps: startBody makes the boundary and the head (the part of the
    // file named `name`); the caller then writes its fields (m_oForm.addFields), and finishBody adds the
    // file, the fields, the thumbnail part when a thumbnail is named (one that cannot be examined
    // is sent with empty content) and the closing delimiter.
    void startBody(const std::string& name);
    void finishBody(const std::string& filePath, std::string fields, const std::string& thumbnailPath);
    const char* streamLogFunction() const override { return "CAddFileRequest::getRequestData"; }

    // Reads eventId, revision (32-bit) and the file into an add or update answer.
    template <class Resp>
    void readAnswer(const Json::Value& root) {
        Resp& response = attachResponse<Resp>();
        if (!root.isObject()) return;
        const Json::Value& eventId = root["eventId"];
        if (eventId.isString()) response.eventId = eventId.asString();
        const Json::Value& revision = root["revision"];
        if (revision.isInt()) response.revision = revision.asInt();
        const Json::Value& file = root["file"];
        if (file.isObject() && !file.empty()) parseFileInfo(file, response.file);
    }

    int64_t m_llThumbnailLength = 0;  // thumbnail header and picture; 0 when none is sent
};
