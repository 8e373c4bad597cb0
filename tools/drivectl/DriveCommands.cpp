// ls and sync: the drive commands on top of the list and sync kinds.
#include <algorithm>
#include <iterator>

#include "Commands.h"
#include "Events.h"
#include "Terminal.h"

namespace drivectl {
namespace {

// Remembers the drive revision of a sync, so that the next sync asks for the changes made
// since (only sync moves this mark: a listing does not deliver changes). The session file is
// updated only while it still holds the session this command ran with.
void rememberRevision(Context& context, int64_t revision) {
    if (revision <= 0 || !context.session.signedIn()) return;
    std::string error;
    if (!context.updateSessionRevision(revision, error))
        context.err << "drivectl: warning: " << error << "\n";
}

// Writes the event's response record as the library's JSON view writes it (responseText), with
// its array `key` written in batches of elements: no JSON tree or text of the whole answer exists
// at any time. The record is left as it was.
template <class Record, class Item>
void writeResponse(std::ostream& out, ST_NETWORK_EVENT& event, std::vector<Item> Record::*member,
                   const std::string& key) {
    constexpr size_t kBatch = 1000;
    Record& record = *static_cast<Record*>(event.pResponse);
    std::vector<Item> items;
    items.swap(record.*member);
    std::string text = responseText(event);  // with the array empty
    const std::string emptyArray = "\n  \"" + key + "\" : []";
    const std::string arrayStart = "\n  \"" + key + "\" : \n  [";  // a filled array's opening
    const size_t at = text.find(emptyArray);
    if (items.empty() || at == std::string::npos) {
        items.swap(record.*member);
        if (at == std::string::npos) text = responseText(event);
        out << text << "\n";
        return;
    }
    out.write(text.data(), static_cast<std::streamsize>(at));
    out << arrayStart;
    Record batch;
    for (size_t from = 0; from < items.size(); from += kBatch) {
        const size_t to = std::min(items.size(), from + kBatch);
        (batch.*member)
            .assign(std::make_move_iterator(items.begin() + from),
                    std::make_move_iterator(items.begin() + to));
        std::string part = drivenet::recordToJson(event.NetEventType, drivenet::RecordSide::Response, &batch);
        std::move((batch.*member).begin(), (batch.*member).end(), items.begin() + from);
        // The elements: between the array's opening and its closing line, both at the top level's
        // indentation (element text is indented deeper and holds no raw line feed).
        const size_t begin = part.find(arrayStart) + arrayStart.size();
        const size_t end = part.find("\n  ]", begin);
        part.erase(end);
        part.erase(0, begin);
        escapeDelete(part);
        if (from > 0) out << ",";
        out << part;
    }
    out << "\n  ]";
    out.write(text.data() + at + emptyArray.size(),
              static_cast<std::streamsize>(text.size() - at - emptyArray.size()));
    out << "\n";
    items.swap(record.*member);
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

bool listFolder(Context& context, const std::string& parentId, std::unique_ptr<ST_NETWORK_EVENT>& event) {
    Json::Value request(Json::objectValue);
    if (!parentId.empty()) request["parentId"] = parentId;
    bool ok = context.runEvent(NET_EVENT_LIST, request, event);
    if (!event) return false;
    if (!ok || !event->pResponse) {
        context.reportFailure("listing", *event);
        return false;
    }
    return true;
}

const ST_NET_RESPONSE_LIST& listOf(const ST_NETWORK_EVENT& event) {
    return *static_cast<const ST_NET_RESPONSE_LIST*>(event.pResponse);
}

// The listing and the sync answer are printed from the records as they are: a large answer is
// not copied again (no JSON tree of it, no table of it in memory).
int runList(Context& context, const std::string& parentId) {
    std::unique_ptr<ST_NETWORK_EVENT> event;
    if (!listFolder(context, parentId, event)) return kExitFailed;
    if (context.options.json) {
        writeResponse(context.out, *event, &ST_NET_RESPONSE_LIST::files, "files");
        return kExitOk;
    }
    const std::vector<ST_NET_DRIVE_FILE>& files = listOf(*event).files;
    TableWriter table(context.out, {"NAME", "TYPE", "SIZE", "MODIFIED"});
    auto row = [](const ST_NET_DRIVE_FILE& file) {
        const bool isFile = file.fileType == "FILE";
        return std::vector<std::string>{file.fileName, file.fileType, isFile ? formatSize(file.size) : "",
                                        formatTime(file.lastModified)};
    };
    for (const ST_NET_DRIVE_FILE& file : files) table.measure(row(file));
    table.printHeader();
    for (const ST_NET_DRIVE_FILE& file : files) table.print(row(file));
    context.out << files.size() << " item(s)\n";
    return kExitOk;
}

int runSync(Context& context, const std::string& changesFile) {
    Json::Value request;
    if (!readChanges(context, changesFile, request)) return kExitUsage;
    std::unique_ptr<ST_NETWORK_EVENT> event;
    bool ok = context.runEvent(NET_EVENT_SYNC, request, event);
    if (!event) return kExitUsage;
    request = Json::Value();
    if (!ok || !event->pResponse) {
        context.reportFailure("sync", *event);
        return kExitFailed;
    }
    const ST_NET_RESPONSE_SYNC& response = *static_cast<const ST_NET_RESPONSE_SYNC*>(event->pResponse);
    rememberRevision(context, response.revision);
    if (context.options.json) {
        writeResponse(context.out, *event, &ST_NET_RESPONSE_SYNC::events, "events");
        return kExitOk;
    }
    context.out << "Sent " << response.results.size() << " change(s), drive revision " << response.revision
                << "\n";
    if (!response.results.empty()) {
        TableWriter table(context.out, {"EVENT", "TYPE", "RESULT", "FILE ID"});
        auto row = [](const ST_NET_SYNC_RESULT& result) {
            return std::vector<std::string>{result.eventId, result.eventType,
                                            std::to_string(result.resultCode), result.fileId};
        };
        for (const ST_NET_SYNC_RESULT& result : response.results) table.measure(row(result));
        table.printHeader();
        for (const ST_NET_SYNC_RESULT& result : response.results) table.print(row(result));
    }
    context.out << response.events.size() << " change(s) made elsewhere\n";
    if (!response.events.empty()) {
        TableWriter table(context.out, {"TYPE", "NAME", "FILE ID", "PATH"});
        auto row = [](const ST_NET_DRIVE_EVENT& change) {
            return std::vector<std::string>{change.eventType, change.name, change.fileId, change.path};
        };
        for (const ST_NET_DRIVE_EVENT& change : response.events) table.measure(row(change));
        table.printHeader();
        for (const ST_NET_DRIVE_EVENT& change : response.events) table.print(row(change));
    }
    return kExitOk;
}

}  // namespace drivectl
