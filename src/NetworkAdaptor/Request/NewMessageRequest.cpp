/*
 * Builds the poll body from the record's wire fields, then overwrites "maxt": for example, 0 or -5
 * becomes 1.
 */
#include "NetworkAdaptor/Request/NewMessageRequest.h"

Json::Value CNewMessageRequest::buildBody(const ST_NET_REQUEST_NEW_MESSAGE& record) {
    Json::Value body = recordjson::toWire(record);
    body["maxt"] = static_cast<Json::Int64>(record.maxt > 0 ? record.maxt : 1);
    return body;
}
