// CLastRevisionRequest: the drive's current revision.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/DriveRecords.h"

class CLastRevisionRequest : public CRecordRequest<NoRecord, ST_NET_RESPONSE_LAST_REVISION> {
public:
    using CRecordRequest::CRecordRequest;

protected:
    // Adds the one field this answer carries: the "revision" member, read as a 32-bit integer
    // through jsonread::i32.
    void readMore(const Json::Value& root, ST_NET_RESPONSE_LAST_REVISION& response) override {
        response.revision = jsonread::i32(root, "revision");
    }
};
