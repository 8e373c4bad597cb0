// CListRestoreRequest: a folder's files for a client that rebuilds its local copy; the body
// always names all five criteria.
#pragma once

#include "NetworkAdaptor/Request/DriveFileParse.h"
#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/DriveRecords.h"

class CListRestoreRequest : public CRecordRequest<ST_NET_REQUEST_LIST_RESTORE, ST_NET_RESPONSE_LIST_RESTORE> {
public:
    using CRecordRequest::CRecordRequest;

protected:
    void readMore(const Json::Value& root, ST_NET_RESPONSE_LIST_RESTORE& response) override {
        response.revision = jsonread::i32(root, "revision");
        response.files.clear();
        drivefile::readFileList(root, "list", response.files);
    }
};
