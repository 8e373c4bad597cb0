// Drive tree, list and sync endpoints. Each user has one tree; every applied change raises
// the drive's revision by one and is logged with the device that made it, so a sync returns
// the changes other devices made since the revision the client names. A change that gives a file
// more bytes than one upload body carries gets an upload identifier for a divided upload.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <vector>

#include "AccountService.h"
#include "DriveService.h"
#include "DriveSim.h"
#include "Families.h"
#include "MemberCheck.h"
#include "TransferService.h"

namespace drivesim {
namespace drive {
namespace {

// Node statuses; a trashed node stays in the map with kTrash and is skipped by every lookup that
// asks for live entries.
const char kNormal[] = "NORMAL";
const char kTrash[] = "TRASH";
// The origin remoteChange logs under, so a sync from any device whose name differs from it
// receives those changes.
const char kRemoteDevice[] = "remote-device";

// File ids are unique across the service (and the process), so an id names one entry even where
// one user reaches another's files (shared folders).
std::atomic<int64_t> g_nextFileId{1};

// A tree entry. fileId is "F" plus uniqueId for created nodes; the root keeps uniqueId 0 and an
// empty parentId, which ends the upward walks. fileRevision is 1 for a created file and rises by
// one per UPDATE; folders keep 0.
struct Node {
    std::string fileId;
    std::string parentId;
    std::string name;
    std::string fileType;  // "FILE" or "DIR"
    std::string md5;
    std::string status = kNormal;
    int64_t size = 0;
    int64_t lastModified = 0;
    int64_t lastRevision = 0;  // the drive revision of the node's last change
    int64_t fileRevision = 0;  // the content version of a file
    int64_t deletedTime = 0;
    int64_t uniqueId = 0;
};

// event is built when the change is applied, so later renames or moves do not alter what the log
// reports for earlier revisions.
struct LogEntry {
    int64_t revision = 0;
    std::string origin;  // the device that made the change
    Json::Value event;
};

// Per-user tree, revision counter and append-only change log. nodes is ordered by fileId as
// strings, so listings come back in that order ("F10" sorts before "F2").
struct Drive {
    std::map<std::string, Node> nodes;
    int64_t revision = 0;
    std::vector<LogEntry> log;

    // Every drive starts with a root folder, which CREATE falls back to when parentId is empty.
    Drive() {
        Node& root = nodes[kRootId];
        root.fileId = kRootId;
        root.fileType = "DIR";
    }
    Node* find(const std::string& id) {
        auto it = nodes.find(id);
        return it == nodes.end() ? nullptr : &it->second;
    }
    // Linear scan that ignores trashed nodes and the root, so a name freed by a delete can be
    // reused in the same folder.
    Node* liveChild(const std::string& parentId, const std::string& name) {
        for (auto& entry : nodes)
            if (entry.second.parentId == parentId && entry.second.name == name &&
                entry.second.status == kNormal && entry.first != kRootId)
                return &entry.second;
        return nullptr;
    }
    // Walks from id up through parents and counts a node as inside itself. A parent that is
    // missing from the map ends the walk with false.
    bool isInside(std::string id, const std::string& ancestor) {
        for (Node* n = find(id); n; n = n->parentId.empty() ? nullptr : find(n->parentId))
            if (n->fileId == ancestor) return true;
        return false;
    }
    // Built recursively from the parent's path. Example: "a" under the root gives "/" + "" + "a" =
    // "/a"; "b" under it gives "/a" + "/" + "b" = "/a/b". A node whose parent is missing is placed
    // under "/".
    std::string path(const Node& node) {
        if (node.fileId == kRootId) return "/";
        Node* parent = find(node.parentId);
        std::string base = parent ? path(*parent) : "/";
        return base + (base == "/" ? "" : "/") + node.name;
    }
    // Computes each live node's path in turn and returns the first match; trashed nodes with the
    // same path are not considered.
    Node* byPath(const std::string& wanted) {
        for (auto& entry : nodes)
            if (entry.second.status == kNormal && path(entry.second) == wanted) return &entry.second;
        return nullptr;
    }
    // Sums file sizes only; folders add nothing. Called with kNormal for drive usage and kTrash
    // for trash usage.
    int64_t usage(const char* status) const {
        int64_t sum = 0;
        for (const auto& entry : nodes)
            if (entry.second.status == status && entry.second.fileType == "FILE") sum += entry.second.size;
        return sum;
    }
};

// One lock for every user's drive in this service.
struct State {
    std::mutex mutex;
    std::map<std::string, Drive> drives;  // by userId
};

std::shared_ptr<State> state(Service& service) { return service.extension<State>(); }

int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// lastModifiedRevision repeats lastRevision; ownerName, hide and shared are fixed values not
// stored on the node.
Json::Value fileJson(Drive& d, const Node& n) {
    Json::Value out(Json::objectValue);
    out["fileId"] = n.fileId;
    out["parentId"] = n.parentId;
    out["fileName"] = n.name;
    out["fileType"] = n.fileType;
    out["path"] = d.path(n);
    out["md5"] = n.md5;
    out["ownerName"] = "";
    out["lastRevision"] = static_cast<Json::Int64>(n.lastRevision);
    out["lastModified"] = static_cast<Json::Int64>(n.lastModified);
    out["lastModifiedRevision"] = static_cast<Json::Int64>(n.lastRevision);
    out["fileRevision"] = static_cast<Json::Int64>(n.fileRevision);
    out["deletedTime"] = static_cast<Json::Int64>(n.deletedTime);
    out["size"] = static_cast<Json::Int64>(n.size);
    out["fileStatus"] = n.status;
    out["hide"] = false;
    out["shared"] = false;
    return out;
}

// eventId and lastRevision take the drive revision at call time; apply calls this after
// incrementing it, so both name the change's own revision. hide is sent as the string "false"
// here, unlike fileJson's boolean.
Json::Value eventJson(Drive& d, const Node& n, const std::string& eventType, const std::string& userId,
                      bool modified) {
    Json::Value out(Json::objectValue);
    out["eventId"] = "S" + std::to_string(d.revision);
    out["eventType"] = eventType;
    out["fileId"] = n.fileId;
    out["parentId"] = n.parentId;
    out["name"] = n.name;
    out["fileType"] = n.fileType;
    out["path"] = d.path(n);
    out["md5"] = n.md5;
    out["fileStatus"] = n.status;
    out["userId"] = userId;
    out["hide"] = "false";
    out["lastRevision"] = static_cast<Json::Int64>(d.revision);
    out["fileRevision"] = static_cast<Json::Int64>(n.fileRevision);
    out["size"] = static_cast<Json::Int64>(n.size);
    out["lastModified"] = static_cast<Json::Int64>(n.lastModified);
    out["uniqueId"] = static_cast<Json::Int64>(n.uniqueId);
    Node* parent = d.find(n.parentId);
    // 0 when the parent is not in the map.
    out["parentUniqueId"] = static_cast<Json::Int64>(parent ? parent->uniqueId : 0);
    out["modified"] = modified;
    // Marks folder deletes and folder moves as affecting the whole subtree.
    out["recursive"] = n.fileType == "DIR" && (eventType == "DELETE" || eventType == "DIRMOVE");
    return out;
}

// Echoes the change's own eventType, eventId and fileId; apply overwrites fileId with the node's
// real id on success, which a CREATE needs since it sends none.
Json::Value outcome(const Change& c, int code, const std::string& msg) {
    Json::Value out(Json::objectValue);
    out["resultCode"] = code;
    out["resultMsg"] = msg;
    out["eventType"] = c.eventType;
    out["eventId"] = c.eventId;
    out["fileId"] = c.fileId;
    return out;
}

// Moves a node and everything under it to the trash.
void trash(Drive& d, const std::string& id, int64_t when) {
    // Each live node at or under id is trashed, the node itself included because isInside counts
    // it. Children already in the trash keep their earlier deletedTime.
    for (auto& entry : d.nodes) {
        Node& n = entry.second;
        if (n.status == kNormal && d.isInside(n.fileId, id)) {
            n.status = kTrash;
            n.deletedTime = when;
            // apply has already raised the revision, so this stamps the delete's own revision.
            n.lastRevision = d.revision;
        }
    }
}

// Checks a change against the tree; 0 or the result code that refuses it (msg set).
int refusal(Drive& d, const Change& c, std::string* msg) {
    // Records the message and returns the code, so each check below refuses in one line; the first
    // failing check decides which code the client sees.
    auto fail = [&](int code, const char* text) {
        *msg = text;
        return code;
    };
    static const std::vector<std::string> types = {"CREATE",  "UPDATE", "RENAME", "FILEMOVE",
                                                   "DIRMOVE", "SETMD5", "DELETE"};
    if (std::find(types.begin(), types.end(), c.eventType) == types.end())
        return fail(kUnknownEventType, "unknown event type");
    // CREATE is checked on its own because no node exists yet; an empty parentId means the root.
    if (c.eventType == "CREATE") {
        Node* parent = d.find(c.parentId.empty() ? kRootId : c.parentId);
        if (!parent || parent->status != kNormal || parent->fileType != "DIR")
            return fail(kInvalidTarget, "the parent folder does not exist");
        if (c.name.empty() || c.name.find('/') != std::string::npos)
            return fail(kInvalidChange, "invalid name");
        if (c.fileType != "FILE" && c.fileType != "DIR")
            return fail(kInvalidChange, "fileType must be FILE or DIR");
        if (d.liveChild(parent->fileId, c.name)) return fail(kNameExists, "the name exists in the folder");
        return 0;
    }
    Node* n = d.find(c.fileId);
    // The root itself can never be changed.
    if (!n || n->status != kNormal || n->fileId == kRootId) return fail(kFileNotFound, "no such file");
    // A lastRevision of 0 skips the conflict check. Example: a node last changed at revision 7 and
    // a change naming 5 gets kRevisionConflict; naming 7 proceeds.
    if (c.lastRevision != 0 && c.lastRevision != n->lastRevision)
        return fail(kRevisionConflict, "the file changed since the given revision");
    if ((c.eventType == "UPDATE" || c.eventType == "SETMD5" || c.eventType == "FILEMOVE") &&
        n->fileType != "FILE")
        return fail(kInvalidChange, "the change applies to files only");
    if (c.eventType == "DIRMOVE" && n->fileType != "DIR")
        return fail(kInvalidChange, "the change applies to folders only");
    if (c.eventType == "RENAME") {
        if (c.name.empty() || c.name.find('/') != std::string::npos)
            return fail(kInvalidChange, "invalid name");
        Node* other = d.liveChild(n->parentId, c.name);
        if (other && other != n) return fail(kNameExists, "the name exists in the folder");
    }
    if (c.eventType == "FILEMOVE" || c.eventType == "DIRMOVE") {
        Node* target = d.find(c.parentId);
        // The isInside test refuses a move into the moved node or any of its descendants. Example:
        // moving /a into /a/b checks isInside(b, a), which is true.
        if (!target || target->status != kNormal || target->fileType != "DIR" ||
            d.isInside(target->fileId, n->fileId))
            return fail(kInvalidTarget, "invalid target folder");
        // Looks up the node's own name in the target. A move into the folder the node is already
        // in finds the node itself there and is refused with kNameExists.
        if (d.liveChild(target->fileId, n->name)) return fail(kNameExists, "the name exists in the folder");
    }
    return 0;
}

// Applies one change for a device; the sync's result entry for it.
Json::Value apply(Drive& d, const std::string& userId, const Change& c, const std::string& origin) {
    // A refused change returns its outcome before the revision is raised, so it adds no log entry
    // and uses no revision.
    std::string msg;
    if (int code = refusal(d, c, &msg)) return outcome(c, code, msg);
    const int64_t now = nowMillis();
    // Each accepted change raises the revision by exactly one, SETMD5 and RENAME included.
    ++d.revision;
    Node* n = nullptr;
    bool contentChanged = false;
    if (c.eventType == "CREATE") {
        // The process-wide counter makes ids unique across users and services.
        const int64_t id = g_nextFileId++;
        n = &d.nodes["F" + std::to_string(id)];
        n->fileId = "F" + std::to_string(id);
        n->uniqueId = id;
        n->parentId = c.parentId.empty() ? kRootId : c.parentId;
        n->name = c.name;
        n->fileType = c.fileType;
        n->md5 = c.md5;
        n->size = c.size;
        // A lastModified of 0 from the client means the time of applying.
        n->lastModified = c.lastModified ? c.lastModified : now;
        n->fileRevision = c.fileType == "FILE" ? 1 : 0;
        contentChanged = true;
    } else {
        n = d.find(c.fileId);
        if (c.eventType == "UPDATE") {
            n->md5 = c.md5;
            n->size = c.size;
            n->lastModified = c.lastModified ? c.lastModified : now;
            ++n->fileRevision;
            contentChanged = true;
        } else if (c.eventType == "SETMD5") {
            n->md5 = c.md5;
        } else if (c.eventType == "RENAME") {
            n->name = c.name;
        } else if (c.eventType == "FILEMOVE" || c.eventType == "DIRMOVE") {
            n->parentId = c.parentId;
        } else if (c.eventType == "DELETE") {
            // Trashes the whole subtree; n then reports TRASH in the outcome and the event.
            trash(d, n->fileId, now);
        }
    }
    n->lastRevision = d.revision;
    // contentChanged is true only for CREATE and UPDATE, and becomes the event's "modified" flag.
    d.log.push_back(LogEntry{d.revision, origin, eventJson(d, *n, c.eventType, userId, contentChanged)});
    Json::Value out = outcome(c, 0, "success");
    out["fileId"] = n->fileId;
    out["parentId"] = n->parentId;
    out["fileType"] = n->fileType;
    out["fileStatus"] = n->status;
    out["targetName"] = n->name;
    out["md5"] = n->md5;
    out["revision"] = static_cast<Json::Int>(d.revision);
    out["fileRevision"] = static_cast<Json::Int>(n->fileRevision);
    out["size"] = static_cast<Json::Int64>(n->size);
    out["lastModified"] = static_cast<Json::Int64>(n->lastModified);
    // Seconds since the epoch, kept below 2000000000 by the modulo.
    out["time"] = static_cast<Json::Int>((now / 1000) % 2000000000);
    out["recursive"] = n->fileType == "DIR" && c.eventType == "DELETE";
    return out;
}

// Usage figures are summed from the tree on each call; the team, scanner and view figures are
// fixed.
Json::Value storage(Drive& d) {
    Json::Value out(Json::objectValue);
    out["teamUsage"] = 0;
    out["userCapacity"] = static_cast<Json::Int64>(kUserCapacity);
    out["revision"] = static_cast<Json::Int>(d.revision);
    out["driveUsage"] = static_cast<Json::Int64>(d.usage(kNormal));
    out["scannerUsage"] = 0;
    out["trashcanUsage"] = static_cast<Json::Int64>(d.usage(kTrash));
    Json::Value& content = out["contentUsageInfo"];
    content["currentUsage"] = static_cast<Json::Int64>(d.usage(kNormal));
    content["limitUsage"] = static_cast<Json::Int64>(kUserCapacity);
    content["nextResetTime"] = static_cast<Json::Int64>(0);
    content["viewCount"] = 0;
    return out;
}

// The entries under a folder with the status and type asked for (the whole subtree when
// recursive), in fileId order.
Json::Value listing(Drive& d, const Node& folder, const std::string& status, const std::string& type,
                    bool recursive) {
    // recursive asks isInside(n.parentId, folder), so any descendant qualifies; otherwise only
    // direct children. The root and the folder itself are left out, and status must match exactly.
    Json::Value list(Json::arrayValue);
    for (auto& entry : d.nodes) {
        Node& n = entry.second;
        if (n.fileId == kRootId || n.fileId == folder.fileId) continue;
        bool under = recursive ? d.isInside(n.parentId, folder.fileId) : n.parentId == folder.fileId;
        if (under && n.status == status && (type == "ALL" || type == n.fileType)) list.append(fileJson(d, n));
    }
    return list;
}

// ---- endpoints ----------------------------------------------------------------------------

using Handler3 = std::function<Reply(Drive&, const Request&)>;

// Runs f on the signed-in user's drive under the family's lock.
Reply withDrive(Service& service, const Request& request, const Handler3& f) {
    // operator[] creates a drive holding only the root for a user seen for the first time; the
    // lock is held while f runs, so each handler sees and changes one consistent tree.
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    return f(st->drives[request.userId], request);
}

// The folder a list names: parentId, else path, else the root. Null when unknown.
Node* listedFolder(Drive& d, const Json::Value& b) {
    // parentId wins over path, and the root is used when neither is given; anything that is not a
    // live folder gives null.
    std::string parentId = b.get("parentId", "").asString();
    std::string path = b.get("path", "").asString();
    Node* folder = !parentId.empty() ? d.find(parentId) : !path.empty() ? d.byPath(path) : d.find(kRootId);
    return folder && folder->fileType == "DIR" && folder->status == kNormal ? folder : nullptr;
}

// allRequired checks the five criteria members for the restoration list. Otherwise an empty or
// non-object body goes straight to the value checks with the defaults NORMAL and ALL, while a
// non-empty body is checked by member presence and type.
std::string checkCriteria(const Json::Value& b, bool allRequired) {
    MemberCheck check(b);
    if (allRequired) {
        check.str("parentId").str("fileType").str("path").str("fileStatus").boolean("recursive");
    } else if (b.isObject() && !b.empty()) {
        check.nonEmpty("parentId").nonEmpty("path");
        MemberCheck required(b);
        required.str("parentId", false)
            .str("path", false)
            .nonEmpty("fileStatus")
            .nonEmpty("fileType")
            .boolean("recursive");
        if (!required.ok()) return required.reason();
        // parentId and path may be absent, but when present they must not be empty.
        for (const char* key : {"parentId", "path"})
            if (b.isMember(key) && b[key].asString().empty())
                return std::string("body member \"") + key + "\" must not be sent empty";
        return "";
    }
    if (!check.ok()) return check.reason();
    std::string status = b.get("fileStatus", kNormal).asString();
    std::string type = b.get("fileType", "ALL").asString();
    if (!status.empty() && status != kNormal && status != kTrash) return "fileStatus must be NORMAL or TRASH";
    if (!type.empty() && type != "ALL" && type != "FILE" && type != "DIR")
        return "fileType must be ALL, FILE or DIR";
    return "";
}

Reply list(Drive& d, const Request& request) {
    // A body that is not an object is treated as empty, which lists the root's live entries of
    // every type, non-recursively.
    const Json::Value body = request.json.isObject() ? request.json : Json::Value(Json::objectValue);
    std::string reason = checkCriteria(body, false);
    if (!reason.empty()) return Reply::error(400, reason);
    Node* folder = listedFolder(d, body);
    if (!folder) return Reply::result(kFileNotFound, "no such folder");
    Json::Value extra = storage(d);
    extra["parentId"] = folder->fileId;
    extra["directoryInfo"] = fileJson(d, *folder);
    extra["list"] = listing(d, *folder, body.get("fileStatus", kNormal).asString(),
                            body.get("fileType", "ALL").asString(), body.get("recursive", false).asBool());
    return Reply::ok(extra);
}

Reply listRestore(Drive& d, const Request& request) {
    const Json::Value& b = request.json;
    std::string reason = checkCriteria(b, true);
    if (!reason.empty()) return Reply::error(400, reason);
    Node* folder = listedFolder(d, b);
    if (!folder) return Reply::result(kFileNotFound, "no such folder");
    // An empty fileStatus falls back to NORMAL and an empty fileType to ALL.
    std::string status = b["fileStatus"].asString().empty() ? kNormal : b["fileStatus"].asString();
    std::string type = b["fileType"].asString().empty() ? "ALL" : b["fileType"].asString();
    Json::Value extra(Json::objectValue);
    extra["parentId"] = folder->fileId;
    extra["revision"] = static_cast<Json::Int>(d.revision);
    extra["list"] = listing(d, *folder, status, type, b["recursive"].asBool());
    return Reply::ok(extra);
}

// The change an event of the sync body describes; "" or the reason it is malformed.
std::string readChange(const Json::Value& e, size_t index, Change* c) {
    // Reasons name the event by its position in eventList, so a client can see which entry was
    // rejected.
    MemberCheck check(e, "eventList[" + std::to_string(index) + "]");
    check.str("eventId");
    for (const char* key : {"fileId", "parentId", "name", "fileType", "hide", "path", "eventType", "md5"})
        if (check.has(key)) check.nonEmpty(key);
    for (const char* key : {"lastRevision", "lastModified", "size"}) check.positiveNumberString(key, false);
    check.flagString("modified").flagString("recursive").boolean("partial", false);
    // partial is accepted only as true; false is refused, not ignored.
    if (check.ok() && check.has("partial") && !e["partial"].asBool()) return "partial is sent only as true";
    if (!check.ok()) return check.reason();
    auto text = [&](const char* key) { return e.get(key, "").asString(); };
    // Numbers arrive as strings that have already passed the number check; an absent member
    // becomes 0, which refusal and apply read as not given.
    auto number = [&](const char* key) { return e.isMember(key) ? std::stoll(e[key].asString()) : 0; };
    *c = Change{text("eventType"),      text("eventId"),  text("fileId"), text("parentId"),
                text("name"),           text("fileType"), text("md5"),    number("lastRevision"),
                number("lastModified"), number("size")};
    return "";
}

// revision is optional but, when sent, must be 1 to 18 digits; date must have the YYYY-MM-DD form,
// with only the digit pattern checked, not the calendar.
std::string checkSyncBody(const Json::Value& b) {
    MemberCheck check(b);
    check.str("revision", false).nonEmpty("date").str("driveId", false);
    if (!check.ok()) return check.reason();
    if (!b.isMember("eventList") || !b["eventList"].isArray())
        return "body member \"eventList\" must be an array";
    if (b.isMember("revision") && !std::regex_match(b["revision"].asString(), std::regex("[0-9]{1,18}")))
        return "body member \"revision\" must hold a decimal revision";
    if (!std::regex_match(b["date"].asString(), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")))
        return "body member \"date\" must be YYYY-MM-DD";
    return "";
}

Reply sync(Service& service, const Request& request) {
    const Json::Value& b = request.json;
    std::string reason = checkSyncBody(b);
    // Every event is read before any is applied, so one malformed entry rejects the whole request
    // with 400 and leaves the tree untouched.
    std::vector<Change> changes(b.isObject() && b["eventList"].isArray() ? b["eventList"].size() : 0);
    for (size_t i = 0; reason.empty() && i < changes.size(); ++i)
        reason = readChange(b["eventList"][static_cast<Json::ArrayIndex>(i)], i, &changes[i]);
    if (!reason.empty()) return Reply::error(400, reason);
    auto sid = request.cookies.find("SID");
    // The device name is looked up from the session before the drive lock is taken; a session with
    // no device syncs as "unknown-device".
    std::string device = account::sessionDevice(service, sid == request.cookies.end() ? "" : sid->second);
    if (device.empty()) device = "unknown-device";
    const account::Profile who = account::profile(service, request.userId);
    const int64_t deviceCount = static_cast<int64_t>(account::deviceNames(service, request.userId).size());
    // Without a revision, since is 0 and the answer holds every logged change from other devices.
    const int64_t since = b.isMember("revision") ? std::stoll(b["revision"].asString()) : 0;
    return withDrive(service, request, [&](Drive& d, const Request&) {
        Json::Value extra = storage(d);
        Json::Value& results = extra["resultList"] = Json::Value(Json::arrayValue);
        for (const Change& c : changes) {
            // Changes apply in request order and a refused one does not stop the rest; each gets
            // its own entry in resultList.
            Json::Value result = apply(d, request.userId, c, device);
            // New content too large for one body: the upload goes divided under this identifier.
            if (result["resultCode"].asInt() == 0 && result["fileType"].asString() == "FILE" &&
                (c.eventType == "CREATE" || c.eventType == "UPDATE") && c.size > transfer::kChunkBytes)
                result["uploadId"] =
                    transfer::issueUploadId(service, request.userId, result["fileId"].asString());
            results.append(result);
        }
        Json::Value& events = extra["eventList"] = Json::Value(Json::arrayValue);
        // Returns changes after since that other devices made. Example: log revisions 3 (remote),
        // 5 (phone) and 6 (this device) with since 4 answer revision 5 only; this request's own
        // changes are not echoed back.
        for (const LogEntry& entry : d.log)
            if (entry.revision > since && entry.origin != device) events.append(entry.event);
        extra["revision"] = static_cast<Json::Int>(d.revision);
        extra["firstName"] = who.firstName;
        extra["lastName"] = who.lastName;
        extra["fullName"] = who.firstName + " " + who.lastName;
        extra["deviceCount"] = static_cast<Json::Int>(deviceCount);
        extra["noticeCount"] = 0;
        return Reply::ok(extra);
    });
}

}  // namespace

// Applies a change under kRemoteDevice, so it reaches devices on their next sync like a change
// from another device.
Json::Value remoteChange(Service& service, const std::string& userId, const Change& change) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    return apply(st->drives[userId], userId, change, kRemoteDevice);
}

// The caller chooses the origin; a device syncing under that same name will not receive the
// resulting events.
Json::Value applyChange(Service& service, const std::string& userId, const Change& change,
                        const std::string& origin) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    return apply(st->drives[userId], userId, change, origin);
}

// A user with no drive yet gets one created and answers 0.
int64_t revision(Service& service, const std::string& userId) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    return st->drives[userId].revision;
}

// Finds trashed nodes too; an unknown id answers a null Json::Value, which callers test with
// isObject.
Json::Value file(Service& service, const std::string& userId, const std::string& fileId) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    Drive& d = st->drives[userId];
    Node* n = d.find(fileId);
    return n ? fileJson(d, *n) : Json::Value();
}

// Every node but the root, trashed ones included, in fileId order.
std::vector<Json::Value> files(Service& service, const std::string& userId) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    Drive& d = st->drives[userId];
    std::vector<Json::Value> out;
    for (auto& entry : d.nodes)
        if (entry.first != kRootId) out.push_back(fileJson(d, entry.second));
    return out;
}

// Unlike sync, includes changes from every origin.
std::vector<Json::Value> changesSince(Service& service, const std::string& userId, int64_t since) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    std::vector<Json::Value> out;
    for (const LogEntry& entry : st->drives[userId].log)
        if (entry.revision > since) out.push_back(entry.event);
    return out;
}

// Only live entries match; "" when none does.
std::string findChild(Service& service, const std::string& userId, const std::string& parentId,
                      const std::string& name) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    Node* n = st->drives[userId].liveChild(parentId, name);
    return n ? n->fileId : std::string();
}

}  // namespace drive

void registerDriveEndpoints(Service& service) {
    using namespace drive;
    Service* s = &service;
    const EndpointOptions json{BodyKind::Json, true};
    const EndpointOptions none{BodyKind::None, true};
    // onDrive runs only during registration; the endpoint it adds captures the Service pointer and
    // the handler, and wraps each call in withDrive so the handler runs under the lock.
    auto onDrive = [&](const char* method, const char* path, EndpointOptions options,
                       Reply (*f)(Drive&, const Request&)) {
        service.addEndpoint(method, path, options, [s, f](const Request& r) { return withDrive(*s, r, f); });
    };
    onDrive("POST", "/api/1/drive/list", json, list);
    onDrive("POST", "/api/1/drive/listforclientrestoration", json, listRestore);
    onDrive("POST", "/api/1/drive/lastrevision", none, [](Drive& d, const Request&) {
        Json::Value extra(Json::objectValue);
        extra["revision"] = static_cast<Json::Int>(d.revision);
        return Reply::ok(extra);
    });
    onDrive("GET", "/api/1/drive/initializedriveinfo", none, [](Drive& d, const Request&) {
        Json::Value extra(Json::objectValue);
        extra["revision"] = static_cast<Json::Int>(d.revision);
        extra["userCapacity"] = static_cast<Json::Int64>(kUserCapacity);
        extra["driveUsage"] = static_cast<Json::Int64>(d.usage(kNormal));
        return Reply::ok(extra);
    });
    // sync is registered directly rather than through onDrive because it calls the account and
    // transfer families before taking the drive lock itself.
    service.addEndpoint("POST", "/api/1/drive/sync", json, [s](const Request& r) { return sync(*s, r); });
}

}  // namespace drivesim
