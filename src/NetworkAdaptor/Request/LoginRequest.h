// CLoginRequest: sign-in with e-mail and password; the answer carries the account and its devices.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CLoginRequest : public CRecordRequest<ST_NET_REQUEST_LOGIN, ST_NET_RESPONSE_LOGIN> {
public:
    using CRecordRequest::CRecordRequest;
};
