// CSyncRequest: sends the client's batch of local changes and reads the service's outcome of
// each and the changes made elsewhere since the client's revision.
#pragma once

#include <string>

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/DriveRecords.h"

class CSyncRequest : public CRecordRequest<ST_NET_REQUEST_SYNC, ST_NET_RESPONSE_SYNC> {
public:
    using CRecordRequest::CRecordRequest;

    // Whether a change goes to the service: changes of an existing file name it, and
    // carry the revision they were made on unless they release a hidden file.
    static bool isSent(const ST_NET_SYNC_EVENT& event);
    // The JSON object of one change.
    static Json::Value eventJson(const ST_NET_SYNC_EVENT& event);

protected:
    // The answer is the response record's field list alone: read in one pass.
    bool readsByFieldList() const override { return true; }
    // The batch with the date of today and only the changes that are sent.
    Json::Value buildBody(const ST_NET_REQUEST_SYNC& record) override;
};
