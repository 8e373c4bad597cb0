// CResendVerifyMailRequest: sends the address verification mail again.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CResendVerifyMailRequest : public CRecordRequest<ST_NET_REQUEST_RESEND_VERIFY_MAIL, NoRecord> {
public:
    using CRecordRequest::CRecordRequest;
};
