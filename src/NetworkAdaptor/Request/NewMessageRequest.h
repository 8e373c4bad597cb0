// CNewMessageRequest: polls the message groups that have new messages. The upper end of the
// time window is never sent below 1: a maxt of 0 or less goes as 1.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/CollabRecords.h"

class CNewMessageRequest : public CRecordRequest<ST_NET_REQUEST_NEW_MESSAGE, ST_NET_RESPONSE_NEW_MESSAGE> {
public:
    using CRecordRequest::CRecordRequest;

protected:
    Json::Value buildBody(const ST_NET_REQUEST_NEW_MESSAGE& record) override;
};
