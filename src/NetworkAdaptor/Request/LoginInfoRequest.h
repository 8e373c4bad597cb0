// CLoginInfoRequest: how an e-mail address can sign in (password, single sign-on, social providers).
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CLoginInfoRequest : public CRecordRequest<ST_NET_REQUEST_LOGIN_INFO, ST_NET_RESPONSE_LOGIN_INFO> {
public:
    using CRecordRequest::CRecordRequest;
};
