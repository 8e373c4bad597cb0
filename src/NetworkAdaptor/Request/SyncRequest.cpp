/*
 * Builds the sync body from the batch's revision and drive id, today's local date and the change
 * events isSent accepts.
 */
#include "NetworkAdaptor/Request/SyncRequest.h"

#include <ctime>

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

}  // namespace

// The five existing-file types need a fileId and then a non-zero lastRevision or hide "RELEASE";
// e.g. a RENAME with lastRevision 0 goes only when released. Other types always go.
bool CSyncRequest::isSent(const ST_NET_SYNC_EVENT& event) {
    if (!namesExistingFile(event.eventType)) return true;
    if (event.fileId.empty()) return false;
    if (event.lastRevision != 0) return true;
    return event.hide == "RELEASE";
}

Json::Value CSyncRequest::eventJson(const ST_NET_SYNC_EVENT& event) { return recordjson::toWire(event); }

Json::Value CSyncRequest::buildBody(const ST_NET_REQUEST_SYNC& record) {
    // The batch's own fields, then the changes that go to the service.
    ST_NET_REQUEST_SYNC batch;
    batch.revision = record.revision;
    batch.driveId = record.driveId;
    Json::Value body = recordjson::toWire(batch);
    body["date"] = today();
    Json::Value& events = body["eventList"];
    for (const ST_NET_SYNC_EVENT& event : record.events)
        if (isSent(event)) events.append(eventJson(event));
    return body;
}
