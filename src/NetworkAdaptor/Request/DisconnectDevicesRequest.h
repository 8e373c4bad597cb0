// CDisconnectDevicesRequest: signs the listed devices out of the account.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CDisconnectDevicesRequest : public CRecordRequest<ST_NET_REQUEST_DISCONNECT_DEVICES, NoRecord> {
public:
    using CRecordRequest::CRecordRequest;
};
