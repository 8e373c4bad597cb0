// CUpdateDeviceNameRequest: renames this device in the account's device list.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CUpdateDeviceNameRequest : public CRecordRequest<ST_NET_REQUEST_UPDATE_DEVICE_NAME, NoRecord> {
public:
    using CRecordRequest::CRecordRequest;
};
