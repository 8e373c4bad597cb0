// CDeviceListRequest: the devices signed in to the account.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CDeviceListRequest : public CRecordRequest<ST_NET_REQUEST_DEVICE_LIST, ST_NET_RESPONSE_DEVICE_LIST> {
public:
    using CRecordRequest::CRecordRequest;
};
