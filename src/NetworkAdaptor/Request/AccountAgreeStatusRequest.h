// CAccountAgreeStatusRequest: whether consent to the conditions of a type was given.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CAccountAgreeStatusRequest
    : public CRecordRequest<ST_NET_REQUEST_ACCOUNT_AGREE_STATUS, ST_NET_RESPONSE_ACCOUNT_AGREE_STATUS> {
public:
    using CRecordRequest::CRecordRequest;
};
