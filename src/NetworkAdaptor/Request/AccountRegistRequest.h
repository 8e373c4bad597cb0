// CAccountRegistRequest: registers a new account, a guest one (signed in at once, e-mail
// optional) or a normal one, with the advertising campaign it came from.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CAccountRegistRequest
    : public CRecordRequest<ST_NET_REQUEST_ACCOUNT_REGIST, ST_NET_RESPONSE_ACCOUNT_REGIST> {
public:
    using CRecordRequest::CRecordRequest;

protected:
    Json::Value buildBody(const ST_NET_REQUEST_ACCOUNT_REGIST& record) override;
};
