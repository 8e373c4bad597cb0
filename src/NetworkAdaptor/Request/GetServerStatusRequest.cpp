#include "NetworkAdaptor/Request/GetServerStatusRequest.h"

#include "NetworkInterface/JsonRead.h"
#include "drivenet/records/ServiceRecords.h"

void CGetServerStatusRequest::parseResponse(const Json::Value& root) {
    CHTTPRequest::parseResponse(root);
    ST_NET_RESPONSE_GET_SERVER_STATUS& status = attachResponse<ST_NET_RESPONSE_GET_SERVER_STATUS>();
    status.startTime = jsonread::i32(root, "startTime");
    status.endTime = jsonread::i32(root, "endTime");
}
