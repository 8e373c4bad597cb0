// CCoworkUnreadCountRequest: the numbers of unread co-working notices and new messages. It has
// no request record; its body is always the two characters "{}".
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/CollabRecords.h"

class CCoworkUnreadCountRequest : public CRecordRequest<NoRecord, ST_NET_RESPONSE_COWORK_UNREAD_COUNT> {
public:
    using CRecordRequest::CRecordRequest;

    void makeRequestBody() override;
};
