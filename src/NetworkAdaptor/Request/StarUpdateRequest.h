// CStarUpdateRequest: sets and clears the stars of files and reads one outcome per entry. The
// outcomes are read like those of a sync, except that "lastModified" is a 32-bit number here.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/FileRecords.h"

class CStarUpdateRequest : public CRecordRequest<ST_NET_REQUEST_STAR_UPDATE, ST_NET_RESPONSE_STAR_UPDATE> {
public:
    using CRecordRequest::CRecordRequest;

protected:
    void readMore(const Json::Value& root, ST_NET_RESPONSE_STAR_UPDATE& response) override;
};
