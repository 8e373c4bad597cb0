// CAccountAgreeRequest: records consent to the conditions of a type.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CAccountAgreeRequest : public CRecordRequest<ST_NET_REQUEST_ACCOUNT_AGREE, NoRecord> {
public:
    using CRecordRequest::CRecordRequest;
};
