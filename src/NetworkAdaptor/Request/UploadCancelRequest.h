// CUploadCancelRequest: drops the unfinished divided uploads of a file. Its request record may
// name the journal of such an upload (a host-only member, never sent): once the service confirmed
// the cancel (result 0), the journal is removed, so no later upload continues an upload that is
// gone. The body and the answer are the records' field lists.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/TransferRecords.h"

class CUploadCancelRequest
    : public CRecordRequest<ST_NET_REQUEST_CANCEL_UPLOAD, ST_NET_RESPONSE_CANCEL_UPLOAD> {
public:
    using CRecordRequest::CRecordRequest;

protected:
    void readMore(const Json::Value& root, ST_NET_RESPONSE_CANCEL_UPLOAD& response) override;
};
