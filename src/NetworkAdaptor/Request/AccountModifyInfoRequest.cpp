/*
 * Builds the JSON body for an account change. The record's type picks which fields go in, and
 * every password is hashed with SHA-256 before it is sent.
 */
#include "NetworkAdaptor/Request/AccountModifyInfoRequest.h"

#include "drivenet/NetworkInterface.h"

Json::Value CAccountModifyInfoRequest::buildBody(const ST_NET_REQUEST_ACCOUNT_MODIFY_INFO& record) {
    auto hash = [](const std::string& text) { return CNetworkInterface::getSHA256(text); };
    const std::string& type = record.type;
    Json::Value body(Json::objectValue);
    body["type"] = type;
    // An unknown type yields a body that holds only "type".
    if (type == "NAME") {
        body["firstName"] = record.firstName;
        body["lastName"] = record.lastName;
        body["password"] = hash(record.password);
    } else if (type == "PASSWORD") {
        body["oldPassword"] = hash(record.oldPassword);
        body["newPassword"] = hash(record.newPassword);
        body["logoutOtherDevices"] = "false";
    } else if (type == "EMAILRECEIVE") {
        // Flags go out as the strings "true" and "false", not as JSON booleans.
        body["emailReceive"] = record.emailReceive ? "true" : "false";
    } else if (type == "EMAIL") {
        body["email"] = record.email;
        // The EMAIL change sends the record's password under the key newPassword.
        body["newPassword"] = hash(record.password);
    } else if (type == "SETPASSWORD") {
        body["newPassword"] = hash(record.newPassword);
    } else if (type == "LOCALE") {
        body["locale"] = record.locale;
    } else if (type == "EMAILANDPASSWORD") {
        body["email"] = record.email;
        body["newPassword"] = hash(record.newPassword);
    }
    return body;
}
