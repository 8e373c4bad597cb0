#include "Faults.h"

#include "Checks.h"
#include "Http.h"

namespace drivesim {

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

bool writeAnswer(wire::Conn& conn, const Answer& answer, const wire::StopSignal& stop) {
    const Reply& reply = answer.reply;
    Fault::Kind kind = answer.hasFault ? answer.fault.kind : Fault::Kind::Status;
    bool cut = answer.hasFault && (kind == Fault::Kind::StallMidBody || kind == Fault::Kind::ResetMidBody ||
                                   kind == Fault::Kind::TruncateBody);
    if (answer.hasFault && kind == Fault::Kind::Delay && !stop.sleepFor(answer.fault.delayMs)) return false;
    if (answer.hasFault && kind == Fault::Kind::Interim100 && !conn.writeAll("HTTP/1.1 100 Continue\r\n\r\n"))
        return false;
    std::string head = http::responseHead(reply.status, reply.contentType, reply.body.size(), reply.headers,
                                          answer.close || cut);
    if (!cut) {
        bool sent = conn.writeAll(head + reply.body);
        if (!sent || answer.close) {
            if (sent) conn.closeOrderly();
            return false;
        }
        return true;
    }
    if (!conn.writeAll(head + reply.body.substr(0, reply.body.size() / 2))) return false;
    if (kind == Fault::Kind::ResetMidBody) {
        conn.reset();
        return false;
    }
    if (kind == Fault::Kind::StallMidBody) stop.sleepFor(answer.fault.delayMs);
    conn.closeOrderly();
    return false;
}

}  // namespace drivesim
