// ls and sync: the drive commands on top of the list and sync kinds.
#include "Commands.h"
#include "Events.h"
#include "Terminal.h"

namespace drivectl {
namespace {

std::string field(const Json::Value& object, const char* key) {
    const Json::Value& value = object[key];
    return value.isConvertibleTo(Json::stringValue) ? value.asString() : std::string();
}

int64_t number(const Json::Value& object, const char* key) {
    const Json::Value& value = object[key];
    return value.isIntegral() ? value.asInt64() : 0;
}

// Remembers the drive revision of a sync, so that the next sync asks for the changes made
// since (only sync moves this mark: a listing does not deliver changes).
void rememberRevision(Context& context, const Json::Value& response) {
    int64_t revision = number(response, "revision");
    if (revision <= 0 || !context.session.signedIn()) return;
    context.session.revision = revision;
    std::string error;
    if (!context.saveSession(error)) context.err << "drivectl: warning: " << error << "\n";
}

// The local changes: an array of change objects, or the whole sync request object.
bool readChanges(Context& context, const std::string& path, Json::Value& request) {
    std::string text, error;
    if (!readInput(path, text, error)) {
        context.err << "drivectl: " << error << "\n";
        return false;
    }
    Json::Value changes = parseJson(text);
    if (changes.isArray()) {
        request = Json::Value(Json::objectValue);
        request["events"] = changes;
    } else if (changes.isObject()) {
        request = changes;
    } else {
        context.err << "drivectl: " << path
                    << " holds neither a JSON array of changes nor a sync request object\n";
        return false;
    }
    if (!request.isMember("revision") && context.session.revision > 0) {
        request["revision"] = std::to_string(context.session.revision);
    }
    return true;
}

}  // namespace

bool listFolder(Context& context, const std::string& parentId, bool recursive, Json::Value& response) {
    Json::Value request(Json::objectValue);
    if (!parentId.empty()) request["parentId"] = parentId;
    if (recursive) request["recursive"] = true;
    std::unique_ptr<ST_NETWORK_EVENT> event;
    bool ok = context.runEvent(NET_EVENT_LIST, request, event);
    if (!event) return false;
    if (!ok) {
        context.reportFailure("listing", *event);
        return false;
    }
    response = responseJson(*event);
    return true;
}

int runList(Context& context, const std::string& parentId) {
    Json::Value response;
    if (!listFolder(context, parentId, false, response)) return kExitFailed;
    if (context.options.json) {
        context.printJson(response);
        return kExitOk;
    }
    std::vector<std::vector<std::string>> table = {{"NAME", "TYPE", "SIZE", "MODIFIED"}};
    for (const Json::Value& file : response["files"]) {
        bool isFile = field(file, "fileType") == "FILE";
        table.push_back({field(file, "fileName"), field(file, "fileType"),
                         isFile ? formatSize(number(file, "size")) : "",
                         formatTime(number(file, "lastModified"))});
    }
    printTable(context.out, table);
    context.out << response["files"].size() << " item(s)\n";
    return kExitOk;
}

int runSync(Context& context, const std::string& changesFile) {
    Json::Value request;
    if (!readChanges(context, changesFile, request)) return kExitUsage;
    std::unique_ptr<ST_NETWORK_EVENT> event;
    bool ok = context.runEvent(NET_EVENT_SYNC, request, event);
    if (!event) return kExitUsage;
    if (!ok) {
        context.reportFailure("sync", *event);
        return kExitFailed;
    }
    Json::Value response = responseJson(*event);
    rememberRevision(context, response);
    if (context.options.json) {
        context.printJson(response);
        return kExitOk;
    }
    context.out << "Sent " << response["results"].size() << " change(s), drive revision "
                << number(response, "revision") << "\n";
    if (!response["results"].empty()) {
        std::vector<std::vector<std::string>> table = {{"EVENT", "TYPE", "RESULT", "FILE ID"}};
        for (const Json::Value& result : response["results"]) {
            table.push_back({field(result, "eventId"), field(result, "eventType"),
                             std::to_string(number(result, "resultCode")), field(result, "fileId")});
        }
        printTable(context.out, table);
    }
    context.out << response["events"].size() << " change(s) made elsewhere\n";
    if (!response["events"].empty()) {
        std::vector<std::vector<std::string>> table = {{"TYPE", "NAME", "FILE ID", "PATH"}};
        for (const Json::Value& change : response["events"]) {
            table.push_back({field(change, "eventType"), field(change, "name"), field(change, "fileId"),
                             field(change, "path")});
        }
        printTable(context.out, table);
    }
    return kExitOk;
}

}  // namespace drivectl
