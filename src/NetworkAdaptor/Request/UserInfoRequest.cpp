/*
 * Builds the account-information request's JSON object body from its record; the portrait key is
 * always present.
 */
#include "NetworkAdaptor/Request/UserInfoRequest.h"

Json::Value CUserInfoRequest::buildBody(const ST_NET_REQUEST_USER_INFO& record) {
    Json::Value body(Json::objectValue);
    body["portrait"] = record.portrait;
    // An empty string counts as not given, so the key is left out rather than sent as "".
    if (!record.surveyDescription.empty()) body["surveyDescription"] = record.surveyDescription;
    if (!record.manufacturerId.empty()) body["manufacturerId"] = record.manufacturerId;
    return body;
}
