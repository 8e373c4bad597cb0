// Request accessors and the answers endpoints build.
#include "Checks.h"
#include "DriveSim.h"

namespace drivesim {

// Returns the value of the first header whose name matches case-insensitively, or "" when none
// does, so an absent header and an empty one look alike; hasHeader tells them apart.
std::string Request::header(const std::string& name) const {
    for (const auto& h : headers)
        if (checks::iequals(h.first, name)) return h.second;
    return "";
}

bool Request::hasHeader(const std::string& name) const {
    for (const auto& h : headers)
        if (checks::iequals(h.first, name)) return true;
    return false;
}

// Splits the body on '&' and compares each URL-decoded name; a pair without '=' yields "", so for
// "a=1&b" formField("b") is "" and formField("a") is "1". Only the first pair with that name
// counts.
std::string Request::formField(const std::string& name) const {
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t end = body.find('&', pos);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(pos, end - pos);
        size_t eq = pair.find('=');
        if (checks::urlDecode(pair.substr(0, eq), true) == name)
            return eq == std::string::npos ? "" : checks::urlDecode(pair.substr(eq + 1), true);
        pos = end + 1;
    }
    return "";
}

Reply Reply::json(const Json::Value& value, int status) {
    Reply reply;
    reply.status = status;
    Json::StreamWriterBuilder writer;
    // Empty indentation makes the writer emit compact JSON on one line.
    writer["indentation"] = "";
    reply.body = Json::writeString(writer, value);
    return reply;
}

Reply Reply::result(int code, const std::string& msg, const Json::Value& extra) {
    Json::Value root(Json::objectValue);
    root["resultCode"] = code;
    root["resultMsg"] = msg;
    // Members of extra are copied after resultCode and resultMsg, so an extra member of either
    // name replaces them.
    if (extra.isObject())
        for (const auto& name : extra.getMemberNames()) root[name] = extra[name];
    return json(root);
}

Reply Reply::ok(const Json::Value& extra) { return result(0, "success", extra); }

Reply Reply::error(int status, const std::string& reason) {
    Reply reply;
    reply.status = status;
    reply.body = reason;
    reply.contentType = "text/plain; charset=utf-8";
    return reply;
}

Reply Reply::file(const std::string& path, int64_t offset, int64_t length, const std::string& contentType) {
    Reply reply;
    reply.contentType = contentType;
    reply.bodyFile = path;
    reply.bodyFileOffset = offset;
    reply.bodyFileLength = length;
    return reply;
}

}  // namespace drivesim
