// CUserInfoSimpleRequest: the account's status and level.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CUserInfoSimpleRequest : public CRecordRequest<NoRecord, ST_NET_RESPONSE_USER_INFO_SIMPLE> {
public:
    using CRecordRequest::CRecordRequest;
};
