/*
 * `isAutoLogin` is sent only for kind `NET_EVENT_OTL_CREATE`; `isPcWebview` is sent for every
 * kind.
 */
#include "NetworkAdaptor/Request/CreateOTLRequest.h"

Json::Value CCreateOTLRequest::buildBody(const ST_NET_REQUEST_CREATE_OTL& record) {
    Json::Value body(Json::objectValue);
    if (m_pNetEvent->NetEventType == NET_EVENT_OTL_CREATE) body["isAutoLogin"] = record.autoLogin;
    body["isPcWebview"] = record.pcWebview;
    return body;
}
