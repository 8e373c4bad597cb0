/*
 * Builds the URL-encoded form body for a social sign-in from the merge record and sets it as the
 * request's body text.
 */
#include "NetworkAdaptor/Request/AccountMergeRequest.h"

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "drivenet/NetworkInterface.h"

using DataConvertor::percentEncode;

namespace {

// The scopes of the providers the service knows, already in form encoding; null for others.
const char* knownScope(const std::string& provider) {
    // A search through a small fixed table. Any other provider, an empty name included, yields
    // null.
    static const struct {
        const char* provider;
        const char* scope;
    } scopes[] = {
        {"google",
         "https://www.googleapis.com/auth/userinfo.email%20"
         "https://www.googleapis.com/auth/userinfo.profile%20"
         "https://www.googleapis.com/auth/plus.me"},
        {"facebook", "email,publish_stream,offline_access"},
        {"wechat", "snsapi_login"},
        {"qq", "get_user_info"},
        {"weibo", "undefined"},
    };
    for (const auto& entry : scopes)
        if (provider == entry.provider) return entry.scope;
    return nullptr;
}

}  // namespace

std::string CAccountMergeRequest::formBody(const ST_NET_REQUEST_ACCOUNT_MERGE& record) {
    const char* scope = knownScope(record.provider);
    // A known scope is inserted as it stands because it is already encoded; only the record's own
    // scope goes through percentEncode.
    std::string body = "scope=" + (scope ? std::string(scope) : percentEncode(record.scope));
    body += "&autologin=false";
    // An empty password leaves the field out. Otherwise the field carries the digest, not the
    // password. The device name is always sent, even when empty.
    if (!record.password.empty()) body += "&password=" + CNetworkInterface::getSHA256(record.password);
    body += "&deviceName=" + percentEncode(record.deviceName);
    return body;
}

void CAccountMergeRequest::makeRequestBody() {
    setBodyText(formBody(requestRecord<ST_NET_REQUEST_ACCOUNT_MERGE>()));
}
