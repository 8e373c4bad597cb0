// CAccountMergeRequest: sign-in through a social provider. The provider names the path; the
// body is a URL-encoded form with the provider's scope, the password's SHA-256 hex digest
// (when given) and the device name; the form content type comes with the kind.
#pragma once

#include <string>

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/AccountRecords.h"

class CAccountMergeRequest
    : public CRecordRequest<ST_NET_REQUEST_ACCOUNT_MERGE, ST_NET_RESPONSE_ACCOUNT_MERGE> {
public:
    using CRecordRequest::CRecordRequest;

    void makeRequestBody() override;

    // The form body for a record (the scope of a known provider replaces the record's).
    static std::string formBody(const ST_NET_REQUEST_ACCOUNT_MERGE& record);
};
