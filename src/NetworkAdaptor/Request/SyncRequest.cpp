#include "NetworkAdaptor/Request/SyncRequest.h"

#include <ctime>

#include "NetworkAdaptor/Request/DriveFileParse.h"
#include "platform/Platform.h"

namespace {

std::string today() {
    struct tm local {};
    char text[32] = {0};
    if (!platform::localTime(std::time(nullptr), &local)) return std::string();
    platform::formatTimeC(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

bool namesExistingFile(const std::string& eventType) {
    static const char* const types[] = {"UPDATE", "RENAME", "FILEMOVE", "DIRMOVE", "SETMD5"};
    for (const char* type : types)
        if (eventType == type) return true;
    return false;
}

void putIfSet(Json::Value& out, const char* key, const std::string& value) {
    if (!value.empty()) out[key] = value;
}

// Positive numbers travel as decimal strings; the others are left out.
void putIfPositive(Json::Value& out, const char* key, int64_t value) {
    if (value > 0) out[key] = std::to_string(value);
}

void readResult(const Json::Value& element, ST_NET_SYNC_RESULT& result) {
    recordjson::readLenient(element, result);
    result.time = jsonread::i32(element, "time");
    result.revision = jsonread::i32(element, "revision");
    result.srcRevision = jsonread::i32(element, "srcRevision");
    result.revisionLastModified = jsonread::i32(element, "revisionLastModified");
    result.fileRevision = jsonread::i32(element, "fileRevision");
}

}  // namespace

bool CSyncRequest::isSent(const ST_NET_SYNC_EVENT& event) {
    if (!namesExistingFile(event.eventType)) return true;
    if (event.fileId.empty()) return false;
    if (event.lastRevision != 0) return true;
    return event.hide == "RELEASE";
}

Json::Value CSyncRequest::eventJson(const ST_NET_SYNC_EVENT& event) {
    Json::Value out(Json::objectValue);
    out["eventId"] = event.eventId;
    putIfSet(out, "fileId", event.fileId);
    putIfSet(out, "parentId", event.parentId);
    putIfSet(out, "name", event.name);
    putIfSet(out, "fileType", event.fileType);
    putIfSet(out, "hide", event.hide);
    putIfSet(out, "path", event.path);
    putIfSet(out, "eventType", event.eventType);
    putIfSet(out, "md5", event.md5);
    putIfPositive(out, "lastRevision", event.lastRevision);
    putIfPositive(out, "lastModified", event.lastModified);
    putIfPositive(out, "size", event.size);
    if (event.partial) out["partial"] = true;
    out["modified"] = event.modified ? "true" : "false";
    out["recursive"] = event.recursive ? "true" : "false";
    return out;
}

Json::Value CSyncRequest::buildBody(const ST_NET_REQUEST_SYNC& record) {
    Json::Value body(Json::objectValue);
    putIfSet(body, "revision", record.revision);
    putIfSet(body, "driveId", record.driveId);
    body["date"] = today();
    Json::Value& events = body["eventList"] = Json::Value(Json::arrayValue);
    for (const ST_NET_SYNC_EVENT& event : record.events)
        if (isSent(event)) events.append(eventJson(event));
    return body;
}

void CSyncRequest::readMore(const Json::Value& root, ST_NET_RESPONSE_SYNC& response) {
    response.revision = jsonread::i32(root, "revision");
    drivefile::readContentUsage(root, response);
    response.results.clear();
    jsonread::records(root, "resultList", response.results, readResult);
    response.events.clear();
    jsonread::records(
        root, "eventList", response.events,
        [](const Json::Value& e, ST_NET_DRIVE_EVENT& event) { recordjson::readLenient(e, event); });
}
