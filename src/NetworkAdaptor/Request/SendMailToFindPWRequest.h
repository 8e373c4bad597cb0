// CSendMailToFindPWRequest: sends the password reset mail.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

// Takes the row's request and response records unchanged, which the factory checks at compile
// time; nothing is overridden.
class CSendMailToFindPWRequest
    : public CRecordRequest<ST_NET_REQUEST_FIND_PASSWORD, ST_NET_RESPONSE_FIND_PASSWORD> {
public:
    using CRecordRequest::CRecordRequest;
};
