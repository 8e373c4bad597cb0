// CReviewRequest: a review and its point. A point from 0 to 5 travels as a JSON real number
// (5 as 5.0); any other point, not-a-number included, as the JSON integer 5.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/ServiceRecords.h"

class CReviewRequest : public CRecordRequest<ST_NET_REQUEST_REVIEW, ST_NET_RESPONSE_REVIEW> {
public:
    using CRecordRequest::CRecordRequest;

protected:
    Json::Value buildBody(const ST_NET_REQUEST_REVIEW& record) override;
};
