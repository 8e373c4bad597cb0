// CUserInfoRequest: the account's full information; the survey description and the
// manufacturer are sent only when given.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CUserInfoRequest : public CRecordRequest<ST_NET_REQUEST_USER_INFO, ST_NET_RESPONSE_USER_INFO> {
public:
    using CRecordRequest::CRecordRequest;

protected:
    Json::Value buildBody(const ST_NET_REQUEST_USER_INFO& record) override;
};
