// CSecurityKeyGenerateRequest: a new security key for signing in another device.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CSecurityKeyGenerateRequest : public CRecordRequest<NoRecord, ST_NET_RESPONSE_SECURITY_KEY_GENERATE> {
public:
    using CRecordRequest::CRecordRequest;
};
