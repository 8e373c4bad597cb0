// CCreateOTLRequest: a one-time sign-in link. Kind NET_EVENT_OTL_CREATE also asks whether
// the link signs in automatically; NET_EVENT_CREATE_OTL only tells the web view kind.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CCreateOTLRequest : public CRecordRequest<ST_NET_REQUEST_CREATE_OTL, ST_NET_RESPONSE_CREATE_OTL> {
public:
    using CRecordRequest::CRecordRequest;

protected:
    Json::Value buildBody(const ST_NET_REQUEST_CREATE_OTL& record) override;
};
