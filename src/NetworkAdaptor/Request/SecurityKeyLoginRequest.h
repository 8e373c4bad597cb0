// CSecurityKeyLoginRequest: sign-in with a security key; answered like the e-mail sign-in.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CSecurityKeyLoginRequest
    : public CRecordRequest<ST_NET_REQUEST_SECURITY_KEY_LOGIN, ST_NET_RESPONSE_SECURITY_KEY_LOGIN> {
public:
    using CRecordRequest::CRecordRequest;
};
