// CInitializedDriveInfoRequest: the drive's revision and storage figures for a client that starts from
// nothing.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/DriveRecords.h"

class CInitializedDriveInfoRequest : public CRecordRequest<NoRecord, ST_NET_RESPONSE_INITIALIZED_DRIVE_INFO> {
public:
    using CRecordRequest::CRecordRequest;

protected:
    void readMore(const Json::Value& root, ST_NET_RESPONSE_INITIALIZED_DRIVE_INFO& response) override {
        response.revision = jsonread::i32(root, "revision");
    }
};
