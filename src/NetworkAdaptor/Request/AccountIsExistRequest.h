// CAccountIsExistRequest: whether an account with the e-mail address exists.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CAccountIsExistRequest
    : public CRecordRequest<ST_NET_REQUEST_ACCOUNT_IS_EXIST, ST_NET_RESPONSE_ACCOUNT_IS_EXIST> {
public:
    using CRecordRequest::CRecordRequest;
};
