// CFriendAddRequest: adds friends by name and e-mail address. Of each friend of the record only
// "n" and "e" are sent; the answer lists the friends as the service keeps them.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/CollabRecords.h"

class CFriendAddRequest : public CRecordRequest<ST_NET_REQUEST_FRIEND_ADD, ST_NET_RESPONSE_FRIEND_ADD> {
public:
    using CRecordRequest::CRecordRequest;

protected:
    Json::Value buildBody(const ST_NET_REQUEST_FRIEND_ADD& record) override;
};
