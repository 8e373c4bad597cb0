// CListRequest: a folder of the drive (its own record and its files) and the account's
// storage figures.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/DriveRecords.h"

class CListRequest : public CRecordRequest<ST_NET_REQUEST_LIST, ST_NET_RESPONSE_LIST> {
public:
    using CRecordRequest::CRecordRequest;

    // A list without criteria sends an empty object; otherwise the status and type default to
    // "NORMAL" and "ALL".
    void makeRequestBody() override;
};
