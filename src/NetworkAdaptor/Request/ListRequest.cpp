#include "NetworkAdaptor/Request/ListRequest.h"

namespace {
// The body of a list without criteria: an empty object as the service has always received it.
const char kNoCriteriaBody[] = "{\r\n\t\r\n}";
}  // namespace

void CListRequest::makeRequestBody() {
    const ST_NET_REQUEST_LIST& record = requestRecord<ST_NET_REQUEST_LIST>();
    if (record.parentId.empty() && record.fileStatus.empty() && record.fileType.empty() &&
        record.path.empty()) {
        setBodyText(kNoCriteriaBody);
        return;
    }
    Json::Value body(Json::objectValue);
    if (!record.parentId.empty()) body["parentId"] = record.parentId;
    body["fileStatus"] = record.fileStatus.empty() ? std::string("NORMAL") : record.fileStatus;
    body["fileType"] = record.fileType.empty() ? std::string("ALL") : record.fileType;
    if (!record.path.empty()) body["path"] = record.path;
    body["recursive"] = record.recursive;
    setJsonBody(body);
}
