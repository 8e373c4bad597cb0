/*
 * Rewrites an answer's reply to match its injected fault. faultNeedsNormalAnswer separates the
 * kinds that build a fresh reply (Status, NonJson, JsonArray) from the others, which start from
 * the endpoint's own reply. applyFault then edits answer->reply in place, using withWrongTypes for
 * the WrongTypes kind, and statusText gives the reason phrase for a status code.
 */
#include "Faults.h"

#include "Checks.h"

namespace drivesim {

// Every kind not listed here returns true, including kinds that applyFault leaves unchanged.
bool faultNeedsNormalAnswer(Fault::Kind kind) {
    switch (kind) {
        case Fault::Kind::Status:
        case Fault::Kind::NonJson:
        case Fault::Kind::JsonArray:
            return false;
        default:
            return true;
    }
}

// Only top-level members change, and a root that is not an object comes back as it was; for
// example {"n": 5, "ok": true} becomes {"n": "not a number", "ok": "yes"}.
Json::Value withWrongTypes(const Json::Value& root) {
    if (!root.isObject()) return root;
    Json::Value out(Json::objectValue);
    for (const auto& name : root.getMemberNames()) {
        const Json::Value& v = root[name];
        switch (v.type()) {
            case Json::stringValue:
                out[name] = 12345;
                break;
            case Json::intValue:
            case Json::uintValue:
            case Json::realValue:
                out[name] = "not a number";
                break;
            case Json::booleanValue:
                out[name] = "yes";
                break;
            case Json::arrayValue:
                out[name]["unexpected"] = "object";
                break;
            case Json::objectValue:
                out[name] = Json::Value(Json::arrayValue);
                out[name].append(1);
                break;
            case Json::nullValue:
                out[name] = "null";
                break;
        }
    }
    return out;
}

void applyFault(Answer* answer) {
    Reply& reply = answer->reply;
    switch (answer->fault.kind) {
        case Fault::Kind::Status:
            reply = Reply();
            reply.status = answer->fault.status;
            break;
        case Fault::Kind::NonJson:
            reply = Reply();
            reply.body = "<html><body>this answer is not JSON</body></html>";
            reply.contentType = "text/html";
            break;
        case Fault::Kind::JsonArray:
            reply = Reply();
            reply.body = "[1, 2]";
            break;
        // Status and headers are saved before Reply::json rebuilds the reply and restored after
        // it, so the body is the part that changes; a body that does not parse as JSON is left
        // untouched.
        case Fault::Kind::WrongTypes: {
            Json::Value root;
            if (checks::parseJson(reply.body, &root)) {
                auto headers = reply.headers;
                int status = reply.status;
                reply = Reply::json(withWrongTypes(root), status);
                reply.headers = headers;
            }
            break;
        }
        case Fault::Kind::WrongContentType:
            reply.contentType = "text/plain";
            break;
        default:
            break;
    }
}

// Codes outside this list get the generic phrase "Status".
std::string statusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace drivesim
