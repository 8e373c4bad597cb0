// CAccountModifyInfoRequest: one change of the account, chosen by the record's type.
// Passwords travel as SHA-256 hex digests, names, addresses and the locale as they are.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CAccountModifyInfoRequest
    : public CRecordRequest<ST_NET_REQUEST_ACCOUNT_MODIFY_INFO, ST_NET_RESPONSE_ACCOUNT_MODIFY_INFO> {
public:
    using CRecordRequest::CRecordRequest;

protected:
    Json::Value buildBody(const ST_NET_REQUEST_ACCOUNT_MODIFY_INFO& record) override;
};
