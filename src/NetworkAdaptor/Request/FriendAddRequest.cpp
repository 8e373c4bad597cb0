#include "NetworkAdaptor/Request/FriendAddRequest.h"

Json::Value CFriendAddRequest::buildBody(const ST_NET_REQUEST_FRIEND_ADD& record) {
    Json::Value body(Json::objectValue);
    body["r"] = record.r;
    Json::Value& friends = body["l"] = Json::Value(Json::arrayValue);
    for (const ST_NET_FRIEND& f : record.l) {
        Json::Value entry(Json::objectValue);
        entry["n"] = f.n;
        entry["e"] = f.e;
        friends.append(entry);
    }
    return body;
}
