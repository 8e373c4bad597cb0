// File endpoints: information and access rights of single files, stars, recent files and last
// access, search by name, local action reports, shared folders with their change lists, web links
// and shares of single files. Everything is answered from the users' drive trees (DriveService.h)
// and the family's own state: stars, accesses, shared folders, links and shares.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "AccountService.h"
#include "DriveService.h"
#include "DriveSim.h"
#include "Families.h"
#include "FileService.h"
#include "MemberCheck.h"

namespace drivesim {
namespace files {
namespace {

// Only entries whose fileStatus equals this string count as live; every other status is skipped by
// the listings below.
const char kNormal[] = "NORMAL";
// Recent-list cap for a user who has not yet sent a positive maxRecentItemCount.
constexpr int32_t kDefaultRecentItems = 100;
// Share-list page size used when the request's c is 0 or less.
constexpr int32_t kDefaultPageSize = 20;
// Share n (counted from 0) gets id kFirstShareId + n and group id kFirstGroupId + n, so the first
// share is 7000000000 with group 9000000000.
constexpr int64_t kFirstShareId = 7000000000LL;  // share and group ids need 64 bits
constexpr int64_t kFirstGroupId = 9000000000LL;

// One sharing of an owner's folder: members reach the source folder's subtree through id.
// shareFolder keeps at most one record per owner and source pair and adds members to it.
struct SharedFolder {
    std::string id;  // the folder as members see it
    std::string ownerId;
    std::string sourceId;  // the folder in the owner's drive
    // The owner is matched through ownerId, not through this set.
    std::set<std::string> members;
    bool readOnly = false;
    bool allShare = false;
};

// One recorded use: a use with a fileId is matched by that id, and a use without one by its
// taskId.
struct Access {
    std::string fileId;  // "" for a task without a file
    std::string taskId;
    // Stored as sent and echoed back as lastAccessTime; the list's order comes from the order of
    // requests, not from this value.
    int64_t accessTime = 0;
    int32_t position = 0;
};

// A file sent to one recipient. shareFile fills it, and shareList and shareGet read it.
struct Share {
    int64_t id = 0;
    std::string ownerId;
    std::string recipientId;
    std::string fileId;
    std::string originalName;  // the file's name when it was shared
    int64_t groupId = 0;
    // Reported as the group's nmc; shareGet sets it to 0 when the recipient reads the share.
    int32_t newMessages = 0;
};

// Per-user records of this family; State::users[] creates an empty one on a user's first request.
struct User {
    std::map<std::string, int64_t> stars;  // fileId -> when starred (milliseconds)
    std::vector<Access> recent;            // newest first
    int32_t maxRecent = kDefaultRecentItems;
    // Local action reports in arrival order, as localAction stores them and localActions returns
    // them.
    std::vector<Json::Value> actions;
};

// Handlers reach this only through withState, and the public functions at the end lock mutex
// themselves.
struct State {
    std::mutex mutex;
    std::map<std::string, User> users;
    std::vector<SharedFolder> folders;
    std::vector<Share> shares;
    std::map<std::string, std::string> links;  // fileId -> web link
    // Counters behind new ids: folders "SF1", "SF2" and so on; shares counted from 0 and offset by
    // kFirstShareId; links counted from 1 and offset by 100000.
    int64_t nextFolder = 1;
    int64_t nextShare = 0;
    int64_t nextLink = 1;
};

std::shared_ptr<State> state(Service& service) { return service.extension<State>(); }

int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Seconds since the epoch, cut to 32 bits; star results use this unit for their times.
int32_t nowSeconds() { return static_cast<int32_t>(nowMillis() / 1000); }

// Gives "First Last" when both names are set, otherwise whichever one is set, and "" when neither
// is.
std::string fullName(Service& service, const std::string& userId) {
    const account::Profile p = account::profile(service, userId);
    if (p.firstName.empty()) return p.lastName;
    return p.lastName.empty() ? p.firstName : p.firstName + " " + p.lastName;
}

// "" when obj[key] is an integer of up to 64 bits, else the reason.
std::string wideInteger(const Json::Value& obj, const char* key, const std::string& where = "body") {
    // A missing member and a member of the wrong type give different reasons. where prefixes the
    // reason, e.g. "folderList[2] member \"revision\" must be an integer".
    if (!obj.isObject() || !obj.isMember(key))
        return where + " member \"" + key + "\" is missing (must be an integer)";
    if (!obj[key].isInt64()) return where + " member \"" + key + "\" must be an integer";
    return "";
}

// "" when obj[key] is an array whose every element is an object, else the reason.
std::string objectArray(const Json::Value& obj, const char* key) {
    // An empty array passes. A value that is not an array and an array with a non-object element
    // get the same reason.
    const std::string name = std::string("body member \"") + key + "\"";
    if (!obj.isObject() || !obj.isMember(key)) return name + " is missing (must be an array of objects)";
    if (!obj[key].isArray()) return name + " must be an array of objects";
    for (const Json::Value& e : obj[key])
        if (!e.isObject()) return name + " must be an array of objects";
    return "";
}

// Names an array element in reasons: where("updateList", 3) gives "updateList[3]".
std::string where(const char* list, Json::ArrayIndex i) {
    return std::string(list) + "[" + std::to_string(i) + "]";
}

// A user's drive as a map from fileId to the entry.
struct Tree {
    // Keyed by fileId, so every loop over it runs in fileId order.
    std::map<std::string, Json::Value> byId;

    const Json::Value* find(const std::string& id) const {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : &it->second;
    }
    // fileStatus must be exactly "NORMAL"; a missing fileStatus reads as "" and does not count as
    // live.
    bool live(const Json::Value& f) const { return f["fileStatus"].asString() == kNormal; }
    // Whether id is ancestor or lies below it.
    bool inside(std::string id, const std::string& ancestor) const {
        // Walks up the parentId links one step per loop. The cap of byId.size() + 1 steps ends the
        // walk even if the parent links form a loop. An id absent from the tree stops with false,
        // an empty parentId ends the walk, and ancestor itself counts as inside. Example: for a
        // file under folder B under the root, inside(file, root) is true at the third step.
        for (size_t depth = 0; depth <= byId.size() && !id.empty(); ++depth) {
            if (id == ancestor) return true;
            const Json::Value* f = find(id);
            if (!f) return false;
            id = (*f)["parentId"].asString();
        }
        return false;
    }
    // A linear scan in fileId order: the first live entry whose path matches wins, and entries
    // that are not live are passed over even when their path matches.
    const Json::Value* byPath(const std::string& path) const {
        for (const auto& entry : byId)
            if (live(entry.second) && entry.second["path"].asString() == path) return &entry.second;
        return nullptr;
    }
    // Sums size over live entries whose fileType is "FILE"; folders and entries that are not live
    // add nothing.
    int64_t usage() const {
        int64_t sum = 0;
        for (const auto& entry : byId)
            if (live(entry.second) && entry.second["fileType"].asString() == "FILE")
                sum += entry.second["size"].asInt64();
        return sum;
    }
};

// Moves each entry out of the list that drive::files returns and keys it by fileId; a repeated
// fileId keeps the later entry.
Tree tree(Service& service, const std::string& userId) {
    Tree t;
    for (Json::Value& f : drive::files(service, userId)) {
        const std::string id = f["fileId"].asString();
        t.byId[id] = std::move(f);
    }
    return t;
}

// A file as one user reaches it: in their own drive or through a folder shared with them.
struct Located {
    Json::Value file;  // null when the user cannot reach it
    // The user whose drive holds the entry: userId for the user's own files, the folder owner for
    // files reached through a share.
    std::string ownerId;
    const SharedFolder* folder = nullptr;  // the shared folder it lies in, or is

    // Tests reachability only: a Located whose file is not live still converts to true.
    explicit operator bool() const { return !file.isNull(); }
};

// Ownership does not count here; only ids in members pass.
bool isMember(const SharedFolder& f, const std::string& userId) { return f.members.count(userId) > 0; }

// The shared folder that id names for the user: the folder as members see it, or the owner's
// source folder.
const SharedFolder* sharedFolder(const State& st, const std::string& userId, const std::string& id) {
    // Scans folders in order and returns the first match. A member finds a folder only by its
    // shared id; the owner finds it by its shared id or by the source folder's id.
    for (const SharedFolder& f : st.folders) {
        if (f.id == id && (isMember(f, userId) || f.ownerId == userId)) return &f;
        if (f.ownerId == userId && f.sourceId == id) return &f;
    }
    return nullptr;
}

// The owner's own entry for the source folder, marked shared and given the owner's name; null when
// drive::file finds no source.
Json::Value sourceView(Service& service, const SharedFolder& f) {
    Json::Value out = drive::file(service, f.ownerId, f.sourceId);
    if (out.isNull()) return out;
    out["shared"] = true;
    out["ownerName"] = fullName(service, f.ownerId);
    return out;
}

// The shared folder as its members see it: a folder of their root that refers to the source.
Json::Value sharedView(Service& service, const SharedFolder& f) {
    // Keeps the source's name and other fields but moves the entry under the member's root. For
    // example, a source at "/work/plans" shows as fileId "SF1" with path "/plans" and referenceId
    // set to the source's id.
    Json::Value out = sourceView(service, f);
    if (out.isNull()) return out;
    out["fileId"] = f.id;
    out["parentId"] = drive::kRootId;
    out["path"] = "/" + out["fileName"].asString();
    out["referenceId"] = f.sourceId;
    out["teamFile"] = f.allShare;
    return out;
}

// Resolves fileId for userId: the user's own drive first, then the folders shared with the user.
// The result's folder points into st.folders, so a Located must not be kept past a change to that
// vector.
Located locate(const State& st, Service& service, const std::string& userId, const std::string& fileId) {
    Located at;
    // An empty id is not looked up and yields an unreachable Located.
    if (fileId.empty()) return at;
    at.file = drive::file(service, userId, fileId);
    if (at) {
        at.ownerId = userId;
        const Tree own = tree(service, userId);
        // Every matching folder overwrites at.folder, so when shared sources are nested the last
        // one in folders wins.
        for (const SharedFolder& f : st.folders)
            if (f.ownerId == userId && own.inside(fileId, f.sourceId)) at.folder = &f;
        return at;
    }
    // Member folders are tried in folders order and the first that reaches the id returns. The
    // shared id itself gives the sharedView; an id inside the source gives the owner's entry.
    for (const SharedFolder& f : st.folders) {
        if (!isMember(f, userId)) continue;
        if (f.id == fileId) {
            at.file = sharedView(service, f);
        } else if (tree(service, f.ownerId).inside(fileId, f.sourceId)) {
            at.file = drive::file(service, f.ownerId, fileId);
        }
        if (at) {
            at.ownerId = f.ownerId;
            at.folder = &f;
            return at;
        }
    }
    return at;
}

// The file as answers describe it to the user: with their star, its link, its sharing and owner.
Json::Value describe(State& st, Service& service, const std::string& userId, const Located& at) {
    // Copies the entry and overlays the user's view: starredTime is the star's time in
    // milliseconds, or 0 without a star. shared and teamFile come from at.folder rather than from
    // the entry. st.users[userId] creates an empty User for a user who has none.
    Json::Value f = at.file;
    const std::string id = f["fileId"].asString();
    const User& user = st.users[userId];
    auto star = user.stars.find(id);
    f["starred"] = star != user.stars.end();
    f["starredTime"] = static_cast<Json::Int64>(star != user.stars.end() ? star->second : 0);
    f["weblinkcreated"] = st.links.count(id) > 0;
    f["shared"] = at.folder != nullptr;
    f["teamFile"] = at.folder && at.folder->allShare;
    f["ownerName"] = fullName(service, at.ownerId);
    return f;
}

// Both views of one shared folder: the owner's source and the members' folder under the root.
Json::Value folderPair(Service& service, const SharedFolder& f) {
    Json::Value out(Json::objectValue);
    out["sourceFolder"] = sourceView(service, f);
    out["sharedFolder"] = sharedView(service, f);
    return out;
}

// Usage fields of userId's own drive, placed at the top level of the shared-folder answers;
// scannerUsage and teamUsage are fixed at 0.
Json::Value usage(Service& service, const std::string& userId) {
    Json::Value out(Json::objectValue);
    out["driveUsage"] = static_cast<Json::Int64>(tree(service, userId).usage());
    out["scannerUsage"] = 0;
    out["teamUsage"] = 0;
    out["userCapacity"] = static_cast<Json::Int64>(drive::kUserCapacity);
    return out;
}

// One per-item outcome; code 0 with "success" marks an item that was applied.
Json::Value fileResult(int code, const std::string& msg, const std::string& fileId) {
    Json::Value out(Json::objectValue);
    out["resultCode"] = code;
    out["resultMsg"] = msg;
    out["fileId"] = fileId;
    return out;
}

// Each char is cast to unsigned char first, which keeps std::tolower defined for bytes above 127.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ---- endpoints ----------------------------------------------------------------------------

using Handler4 = std::function<Reply(State&, Service&, const Request&)>;

// Runs f under the family's lock (the drive's and the accounts' locks are taken inside it, never
// the other way round).
Reply withState(Service& service, const Request& request, const Handler4& f) {
    // The lock covers the whole handler, including its drive and account calls, so handlers that
    // share this State run one at a time.
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    return f(*st, service, request);
}

// The entry a file-information request names: by fileId; else by path and name (the entry
// called name in the folder at path, or the entry at path when it is called name); else by path
// alone or by name in the root. fileType, when sent, must match.
Reply fileInfo(State& st, Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    for (const char* key : {"fileId", "path", "name", "fileType"})
        if (check.has(key)) check.nonEmpty(key);
    if (!check.ok()) return Reply::error(400, check.reason());
    const std::string fileId = b.get("fileId", "").asString();
    const std::string path = b.get("path", "").asString();
    const std::string name = b.get("name", "").asString();
    const std::string type = b.get("fileType", "").asString();
    // A request naming none of fileId, path or name gets kNothingNamed as a result, not a 400.
    if (fileId.empty() && path.empty() && name.empty())
        return Reply::result(kNothingNamed, "the request names no file");

    Located at;
    // A fileId decides alone when it is sent; path and name are then ignored.
    if (!fileId.empty()) {
        at = locate(st, service, request.userId, fileId);
    } else {
        const Tree own = tree(service, request.userId);
        const Json::Value* found = nullptr;
        // Path and name search only the user's own tree, and the entry found still goes through
        // locate so its shared folder is filled in. Example: path "/docs" with name "a.txt" tries
        // "/docs/a.txt", then the entry at "/docs" if that entry is itself called "a.txt". Path
        // "/" tries "/a.txt".
        if (!path.empty() && !name.empty()) {
            found = own.byPath((path == "/" ? "" : path) + "/" + name);
            const Json::Value* atPath = found ? nullptr : own.byPath(path);
            if (atPath && (*atPath)["fileName"].asString() == name) found = atPath;
        } else {
            // With only one of the two: path alone is looked up as sent, and name alone as "/" +
            // name in the root.
            found = own.byPath(path.empty() ? "/" + name : path);
        }
        if (found) at = locate(st, service, request.userId, (*found)["fileId"].asString());
    }
    // A fileType that does not match is answered as if the file were absent.
    if (!at || (!type.empty() && at.file["fileType"].asString() != type))
        return Reply::result(drive::kFileNotFound, "no such file");
    Json::Value extra(Json::objectValue);
    extra["file"] = describe(st, service, request.userId, at);
    // sharedFolderInfo appears only for a file that lies in a shared folder or is one.
    if (at.folder) extra["sharedFolderInfo"] = folderPair(service, *at.folder);
    return Reply::ok(extra);
}

// All flags are false for a file the user cannot reach. isMyFile needs the user to own the file,
// and read-only is reported only to users other than the owner.
Reply authority(State& st, Service& service, const Request& request) {
    MemberCheck check(request.json);
    check.nonEmpty("fileId");
    if (!check.ok()) return Reply::error(400, check.reason());
    const std::string fileId = request.json["fileId"].asString();
    const Located at = locate(st, service, request.userId, fileId);
    const bool mine = at && at.ownerId == request.userId;
    Json::Value extra(Json::objectValue);
    extra["fileId"] = fileId;
    extra["isMyFile"] = mine;
    extra["isMyTeamFile"] = at && at.folder && at.folder->allShare;
    extra["isAccessableFile"] = static_cast<bool>(at);
    extra["isSharedReadOnlyFile"] = at && !mine && at.folder && at.folder->readOnly;
    return Reply::ok(extra);
}

// Whether the storage that holds the file is full: type 1 for the user's own storage, 2 for the
// storage of the owner who shares it.
Reply exceededStorage(State& st, Service& service, const Request& request) {
    // Usage is summed over the owner's drive, so a member learns about the owner's storage. Only
    // usage strictly above drive::kUserCapacity counts as full, and a storage that is not full
    // reports type 0.
    MemberCheck check(request.json);
    check.nonEmpty("fileId");
    if (!check.ok()) return Reply::error(400, check.reason());
    const Located at = locate(st, service, request.userId, request.json["fileId"].asString());
    if (!at) return Reply::result(drive::kFileNotFound, "no such file");
    const bool exceeded = tree(service, at.ownerId).usage() > drive::kUserCapacity;
    Json::Value extra(Json::objectValue);
    extra["isExceeded"] = exceeded;
    extra["exceededStorageType"] = !exceeded ? 0 : at.ownerId == request.userId ? 1 : 2;
    return Reply::ok(extra);
}

// Checks one recentItemList element; accessTime is checked last and must be a 64-bit integer.
std::string checkAccessItem(const Json::Value& item, Json::ArrayIndex i) {
    const std::string at = where("recentItemList", i);
    MemberCheck check(item, at);
    for (const char* key : {"fileId", "taskId"})
        if (check.has(key)) check.nonEmpty(key);
    check.integer("position").boolean("eliminatedFromRecentList").boolean("ignoreUpdatingViewCount");
    if (!check.ok()) return check.reason();
    return wideInteger(item, "accessTime", at);
}

// Records uses of files and tasks, newest first; a use that eliminates its file removes it.
Reply setLastAccess(State& st, Service& service, const Request& request) {
    // Every element is validated before anything changes, so one bad element rejects the whole
    // request with a 400 and leaves the list as it was.
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.integer("maxRecentItemCount");
    std::string reason = check.ok() ? objectArray(b, "recentItemList") : check.reason();
    for (Json::ArrayIndex i = 0; reason.empty() && i < b["recentItemList"].size(); ++i)
        reason = checkAccessItem(b["recentItemList"][i], i);
    if (!reason.empty()) return Reply::error(400, reason);

    User& user = st.users[request.userId];
    // A maxRecentItemCount of 0 or less, or none at all, keeps the previous cap.
    if (b["maxRecentItemCount"].asInt() > 0) user.maxRecent = b["maxRecentItemCount"].asInt();
    Json::Value results(Json::arrayValue);
    for (const Json::Value& item : b["recentItemList"]) {
        Access use{item.get("fileId", "").asString(), item.get("taskId", "").asString(),
                   item["accessTime"].asInt64(), item["position"].asInt()};
        // Items that name nothing, or name an unreachable file, get their own result code and
        // leave the list alone; the other items succeed.
        if (use.fileId.empty() && use.taskId.empty()) {
            results.append(fileResult(kNothingNamed, "the item names no file or task", ""));
            continue;
        }
        if (!use.fileId.empty() && !locate(st, service, request.userId, use.fileId)) {
            results.append(fileResult(drive::kFileNotFound, "no such file", use.fileId));
            continue;
        }
        // A use with a fileId replaces the earlier use of that file, whatever its task. A use
        // without a file replaces the earlier file-less use with the same taskId.
        auto same = [&](const Access& a) {
            return use.fileId.empty() ? a.fileId.empty() && a.taskId == use.taskId : a.fileId == use.fileId;
        };
        // Removing and then inserting at the front moves a repeated use to the top; with
        // eliminatedFromRecentList set, the use is only removed. Items apply in request order, so
        // the last item ends up first.
        user.recent.erase(std::remove_if(user.recent.begin(), user.recent.end(), same), user.recent.end());
        if (!item["eliminatedFromRecentList"].asBool()) user.recent.insert(user.recent.begin(), use);
        results.append(fileResult(0, "success", use.fileId));
    }
    // The cap applies once, after all items. Example: cap 2, list [A, B], items C then A: after C
    // the list is [C, A, B], after A it is [A, C, B], and trimming leaves [A, C].
    if (user.recent.size() > static_cast<size_t>(user.maxRecent)) user.recent.resize(user.maxRecent);
    Json::Value extra(Json::objectValue);
    extra["resultResponseList"] = results;
    return Reply::ok(extra);
}

// The recently used files (those of one folder when parentId is sent), newest first, with the
// shared folders they lie in. Uses of tasks without a file are listed when "wendaris" is set.
Reply recentList(State& st, Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    if (check.has("parentId")) check.nonEmpty("parentId");
    check.boolean("wendaris");
    if (!check.ok()) return Reply::error(400, check.reason());
    const std::string parentId = b.get("parentId", "").asString();
    const bool tasks = b["wendaris"].asBool();

    Json::Value list(Json::arrayValue);
    Json::Value folders(Json::arrayValue);
    std::set<std::string> foldersSeen;
    // Uses whose file is no longer reachable or live are skipped here but stay in the stored list.
    const std::vector<Access> recent = st.users[request.userId].recent;
    for (const Access& use : recent) {
        Json::Value entry(Json::objectValue);
        entry["taskId"] = use.taskId;
        entry["lastAccessTime"] = static_cast<Json::Int64>(use.accessTime);
        if (use.fileId.empty()) {
            // A use without a file is listed only when wendaris is set and no parentId filter is
            // given.
            if (!tasks || !parentId.empty()) continue;
            entry["myFile"] = true;
            list.append(entry);
            continue;
        }
        const Located at = locate(st, service, request.userId, use.fileId);
        if (!at || at.file["fileStatus"].asString() != kNormal) continue;
        if (!parentId.empty() && at.file["parentId"].asString() != parentId) continue;
        const account::Profile owner = account::profile(service, at.ownerId);
        entry["fileId"] = use.fileId;
        entry["fileName"] = at.file["fileName"];
        entry["parentId"] = at.file["parentId"];
        entry["firstName"] = owner.firstName;
        entry["lastName"] = owner.lastName;
        // lastModified and lastRevision are cut to 32-bit ints, lastModified after division by
        // 1000.
        entry["lastModified"] = static_cast<Json::Int>(at.file["lastModified"].asInt64() / 1000);
        entry["lastRevision"] = static_cast<Json::Int>(at.file["lastRevision"].asInt64());
        entry["thumbnailModifiedTime"] = 0;
        entry["thumbnailSize"] = 0;
        entry["pinup"] = false;
        entry["shared"] = at.folder != nullptr;
        entry["starred"] = st.users[request.userId].stars.count(use.fileId) > 0;
        entry["myFile"] = at.ownerId == request.userId;
        entry["file"] = describe(st, service, request.userId, at);
        list.append(entry);
        // foldersSeen keeps each shared folder to one entry in sharedFolderInfos, however many
        // listed files lie in it.
        if (at.folder && foldersSeen.insert(at.folder->id).second)
            folders.append(folderPair(service, *at.folder));
    }
    Json::Value extra(Json::objectValue);
    extra["recentList"] = list;
    extra["sharedFolderInfos"] = folders;
    return Reply::ok(extra);
}

// An empty type or "ALL" matches every entry.
bool typeMatches(const std::string& wanted, const Json::Value& f) {
    return wanted.empty() || wanted == "ALL" || f["fileType"].asString() == wanted;
}

// Live entries whose names contain the keyword (letter case aside): under parentId (a folder of
// the user's or a folder shared with them), else anywhere in the user's drive and, with
// isIncludeSharedFile, in the folders shared with them. In path order.
Reply searchFileName(State& st, Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.str("keyword").str("parentId").str("fileType").boolean("isIncludeSharedFile");
    if (!check.ok()) return Reply::error(400, check.reason());
    // The keyword is lowered once here and each name is lowered before the substring test, so
    // "Plan" finds "MyPLANS.doc".
    const std::string keyword = lower(b["keyword"].asString());
    const std::string parentId = b["parentId"].asString();
    const std::string type = b["fileType"].asString();
    // fileType is checked before the keyword, so a bad type gets a 400 even when the keyword is
    // empty.
    if (type != "" && type != "ALL" && type != "FILE" && type != "DIR")
        return Reply::error(400, "fileType must be ALL, FILE or DIR");
    if (keyword.empty()) return Reply::result(kEmptyKeyword, "the keyword is empty");

    // (owner, folder to search under) pairs.
    std::vector<std::pair<std::string, std::string>> scopes;
    // Without parentId the scopes are the user's root, plus the source folder of each folder
    // shared with the user when isIncludeSharedFile is true.
    if (parentId.empty()) {
        scopes.emplace_back(request.userId, drive::kRootId);
        if (b["isIncludeSharedFile"].asBool())
            for (const SharedFolder& f : st.folders)
                if (isMember(f, request.userId)) scopes.emplace_back(f.ownerId, f.sourceId);
    } else if (const SharedFolder* f = sharedFolder(st, request.userId, parentId)) {
        scopes.emplace_back(f->ownerId, f->sourceId);
    } else {
        // Any other parentId must be a reachable entry of fileType "DIR"; it is searched in the
        // drive of whoever owns it.
        const Located at = locate(st, service, request.userId, parentId);
        if (!at || at.file["fileType"].asString() != "DIR")
            return Reply::result(drive::kFileNotFound, "no such folder");
        scopes.emplace_back(at.ownerId, parentId);
    }
    // The key path + "\n" + id sorts results by path, breaks ties by id, and lets an entry reached
    // through two scopes appear once.
    std::map<std::string, Json::Value> found;  // by path, then id
    for (const auto& scope : scopes) {
        const Tree t = tree(service, scope.first);
        for (const auto& entry : t.byId) {
            const Json::Value& f = entry.second;
            // The scope folder is not itself a result. In a root scope every entry of the tree
            // qualifies without the ancestry walk.
            if (entry.first == scope.second || !t.live(f) || !typeMatches(type, f)) continue;
            if (lower(f["fileName"].asString()).find(keyword) == std::string::npos) continue;
            if (scope.second != drive::kRootId && !t.inside(entry.first, scope.second)) continue;
            // locate drops entries the user cannot reach and supplies the owner and shared folder
            // that describe needs.
            const Located at = locate(st, service, request.userId, entry.first);
            if (at)
                found[f["path"].asString() + "\n" + entry.first] = describe(st, service, request.userId, at);
        }
    }
    Json::Value list(Json::arrayValue);
    for (auto& entry : found) list.append(entry.second);
    Json::Value extra(Json::objectValue);
    extra["list"] = list;
    return Reply::ok(extra);
}

// The starred files the user still reaches, newest star first.
Reply starList(State& st, Service& service, const Request& request) {
    // Pairs of (negated star time, fileId) sort newest first, with ties broken by fileId; e.g.
    // stars on a at 100 and b at 300 list b, then a. Stars on files that are no longer reachable
    // or live stay stored but are not listed.
    const User& user = st.users[request.userId];
    std::vector<std::pair<int64_t, std::string>> order;
    for (const auto& star : user.stars) order.emplace_back(-star.second, star.first);
    std::sort(order.begin(), order.end());
    Json::Value list(Json::arrayValue);
    for (const auto& entry : order) {
        const Located at = locate(st, service, request.userId, entry.second);
        if (at && at.file["fileStatus"].asString() == kNormal)
            list.append(describe(st, service, request.userId, at));
    }
    Json::Value extra(Json::objectValue);
    extra["list"] = list;
    return Reply::ok(extra);
}

// Sets ("true") or clears ("false") stars; one outcome per entry, timed in seconds.
Reply starUpdate(State& st, Service& service, const Request& request) {
    // All entries are validated before any star changes. Any star string other than "true" clears
    // the star.
    const Json::Value& b = request.json;
    std::string reason = objectArray(b, "updateList");
    for (Json::ArrayIndex i = 0; reason.empty() && i < b["updateList"].size(); ++i) {
        MemberCheck check(b["updateList"][i], where("updateList", i));
        check.nonEmpty("fileId").flagString("star").boolean("isShared");
        reason = check.reason();
    }
    if (!reason.empty()) return Reply::error(400, reason);

    User& user = st.users[request.userId];
    Json::Value results(Json::arrayValue);
    for (const Json::Value& entry : b["updateList"]) {
        const std::string fileId = entry["fileId"].asString();
        const bool star = entry["star"].asString() == "true";
        Json::Value result = fileResult(0, "success", fileId);
        result["eventType"] = "STAR";
        const Located at = locate(st, service, request.userId, fileId);
        // An unreachable file gets a non-zero result code and its star stays as it was. Clearing a
        // star that was never set still succeeds.
        if (!at) {
            result["resultCode"] = drive::kFileNotFound;
            result["resultMsg"] = "no such file";
            results.append(result);
            continue;
        }
        // Stars are stored in milliseconds, which starList returns as starredTime, while these
        // results report seconds.
        if (star)
            user.stars[fileId] = nowMillis();
        else
            user.stars.erase(fileId);
        result["parentId"] = at.file["parentId"];
        result["fileType"] = at.file["fileType"];
        result["targetName"] = at.file["fileName"];
        result["star"] = star;
        result["lastModified"] = nowSeconds();
        result["time"] = nowSeconds();
        // revision is the owner's drive revision, so a file in a shared folder reports the owner's
        // counter.
        result["revision"] = static_cast<Json::Int>(drive::revision(service, at.ownerId));
        results.append(result);
    }
    Json::Value extra(Json::objectValue);
    extra["resultList"] = results;
    return Reply::ok(extra);
}

// Shared by the view, edit and saveas endpoints; action names which one. Reports are only stored,
// and localActions reads them back.
Reply localAction(State& st, const Request& request, const char* action) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.str("ext").integer("operatedTime");
    std::string reason = check.ok() ? wideInteger(b, "size") : check.reason();
    if (!reason.empty()) return Reply::error(400, reason);
    Json::Value report(Json::objectValue);
    report["action"] = action;
    report["ext"] = b["ext"];
    report["size"] = b["size"];
    report["operatedTime"] = b["operatedTime"];
    st.users[request.userId].actions.push_back(report);
    return Reply::ok();
}

// The changes made in each shared folder since the revision the client names.
Reply sharedDirEvents(State& st, Service& service, const Request& request) {
    // Each folder entry is checked before any answer is built, and its revision must be a 64-bit
    // integer.
    const Json::Value& b = request.json;
    std::string reason = objectArray(b, "folderList");
    for (Json::ArrayIndex i = 0; reason.empty() && i < b["folderList"].size(); ++i) {
        const Json::Value& folder = b["folderList"][i];
        MemberCheck check(folder, where("folderList", i));
        check.nonEmpty("folderId");
        reason = check.ok() ? wideInteger(folder, "revision", where("folderList", i)) : check.reason();
    }
    if (!reason.empty()) return Reply::error(400, reason);

    // The answer starts from the requesting user's usage fields and adds list to them.
    Json::Value extra = usage(service, request.userId);
    Json::Value& list = extra["list"] = Json::Value(Json::arrayValue);
    for (const Json::Value& asked : b["folderList"]) {
        const std::string folderId = asked["folderId"].asString();
        Json::Value entry(Json::objectValue);
        entry["resultCode"] = 0;
        entry["resultMsg"] = "success";
        entry["folderId"] = folderId;
        // A folder that is unknown to the user, or whose source is gone, gets kFileNotFound for
        // that entry only; the other entries still answer.
        const SharedFolder* f = sharedFolder(st, request.userId, folderId);
        const Json::Value source = f ? drive::file(service, f->ownerId, f->sourceId) : Json::Value();
        if (source.isNull()) {
            entry["resultCode"] = drive::kFileNotFound;
            entry["resultMsg"] = "no such shared folder";
            list.append(entry);
            continue;
        }
        // The trailing slash keeps only changes below the folder: with prefix "/docs/", "/docs/a"
        // is kept, while "/docs" itself and "/docsx/b" are not.
        const std::string prefix = source["path"].asString() + "/";
        entry["referenceId"] = f->sourceId;
        // The revision and the changes come from the owner's drive, so the paths in eventList are
        // the owner's paths.
        entry["revision"] = static_cast<Json::Int>(drive::revision(service, f->ownerId));
        Json::Value& events = entry["eventList"] = Json::Value(Json::arrayValue);
        for (const Json::Value& e : drive::changesSince(service, f->ownerId, asked["revision"].asInt64()))
            if (e["path"].asString().compare(0, prefix.size(), prefix) == 0) events.append(e);
        list.append(entry);
    }
    return Reply::ok(extra);
}

// The shared folders the user follows: those named (by folderId, else by the path members see),
// or every folder shared with the user when none is named.
Reply sharedDirList(State& st, Service& service, const Request& request) {
    // All validation, including the ALL/FILE/DIR and NORMAL/TRASH values, runs before any lookup.
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.str("fileType").str("fileStatus").flagString("recursive");
    std::string reason = check.ok() ? objectArray(b, "folderList") : check.reason();
    for (Json::ArrayIndex i = 0; reason.empty() && i < b["folderList"].size(); ++i) {
        MemberCheck item(b["folderList"][i], where("folderList", i));
        item.str("folderId").str("path");
        reason = item.reason();
    }
    const std::string type = b.get("fileType", "").asString();
    const std::string status = b.get("fileStatus", "").asString();
    if (reason.empty() && type != "" && type != "ALL" && type != "FILE" && type != "DIR")
        reason = "fileType must be ALL, FILE or DIR";
    if (reason.empty() && status != "" && status != kNormal && status != "TRASH")
        reason = "fileStatus must be NORMAL or TRASH";
    if (!reason.empty()) return Reply::error(400, reason);

    std::vector<const SharedFolder*> chosen;
    std::vector<bool> unknown;
    // An empty folderList selects every folder shared with the user, and none of them is unknown;
    // a missing folderList has already failed objectArray.
    if (b["folderList"].empty()) {
        for (const SharedFolder& f : st.folders)
            if (isMember(f, request.userId)) chosen.push_back(&f), unknown.push_back(false);
    } else {
        for (const Json::Value& asked : b["folderList"]) {
            const SharedFolder* found = nullptr;
            // A non-empty folderId resolves through sharedFolder. Otherwise the path is compared
            // with each member folder's sharedView path, such as "/plans", and the last match
            // wins.
            if (!asked["folderId"].asString().empty()) {
                found = sharedFolder(st, request.userId, asked["folderId"].asString());
            } else {
                for (const SharedFolder& f : st.folders)
                    if (isMember(f, request.userId) && sharedView(service, f)["path"] == asked["path"])
                        found = &f;
            }
            // chosen and unknown stay index-aligned with the answer list, one slot per folder
            // asked for, so a miss keeps its place.
            chosen.push_back(found);
            unknown.push_back(!found);
        }
    }
    Json::Value extra = usage(service, request.userId);
    Json::Value& list = extra["list"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < chosen.size(); ++i) {
        Json::Value entry(Json::objectValue);
        const Json::Value view = chosen[i] ? sharedView(service, *chosen[i]) : Json::Value();
        // A folder whose source is gone answers not found, even when it was found by id.
        if (unknown[i] || view.isNull()) {
            entry["resultCode"] = drive::kFileNotFound;
            entry["resultMsg"] = "no such shared folder";
            list.append(entry);
            continue;
        }
        // The Located is built by hand from the sharedView, so describe reports shared as true and
        // the folder's allShare as teamFile.
        Located at;
        at.file = view;
        at.ownerId = chosen[i]->ownerId;
        at.folder = chosen[i];
        entry["resultCode"] = 0;
        entry["resultMsg"] = "success";
        entry["revision"] = static_cast<Json::Int>(drive::revision(service, chosen[i]->ownerId));
        entry["folderInfo"] = describe(st, service, request.userId, at);
        list.append(entry);
    }
    return Reply::ok(extra);
}

// The team information of the named ids that are shared folders; other ids are left out.
Reply shareDirInfo(State& st, Service& service, const Request& request) {
    // Each id resolves through sharedFolder, so an owner may also name the source folder; fileId
    // echoes the id as sent.
    MemberCheck check(request.json);
    check.stringArray("fileIds");
    if (!check.ok()) return Reply::error(400, check.reason());
    Json::Value folders(Json::arrayValue);
    for (const Json::Value& id : request.json["fileIds"]) {
        const SharedFolder* f = sharedFolder(st, request.userId, id.asString());
        const Json::Value source = f ? drive::file(service, f->ownerId, f->sourceId) : Json::Value();
        // Ids that are not shared folders, or whose source is gone, are dropped without a
        // placeholder, so the answer can be shorter than fileIds.
        if (source.isNull()) continue;
        const account::Profile owner = account::profile(service, f->ownerId);
        Json::Value entry(Json::objectValue);
        entry["fileId"] = id;
        entry["name"] = source["fileName"];
        entry["createUser"] = fullName(service, f->ownerId);
        entry["createUserEmail"] = owner.email;
        entry["createUserId"] = f->ownerId;
        entry["isAllShare"] = f->allShare;
        folders.append(entry);
    }
    Json::Value extra(Json::objectValue);
    extra["teamShareFolders"] = folders;
    return Reply::ok(extra);
}

// A web link per named file the user reaches (the same link again for a file that has one);
// files the user cannot reach are left out.
Reply weblinkCreate(State& st, Service& service, const Request& request) {
    // Links are keyed by fileId and never removed, so a second request returns the first URL.
    // Example: the first link made uses nextLink 1 and ends in "/link/wl100001".
    MemberCheck check(request.json);
    check.stringArray("fileIdList");
    if (!check.ok()) return Reply::error(400, check.reason());
    Json::Value list(Json::arrayValue);
    for (const Json::Value& id : request.json["fileIdList"]) {
        const std::string fileId = id.asString();
        // Unreachable ids are dropped without an entry.
        if (!locate(st, service, request.userId, fileId)) continue;
        // operator[] inserts an empty URL for a new file, and the next line fills it.
        std::string& url = st.links[fileId];
        if (url.empty()) url = service.baseUrl() + "/link/wl" + std::to_string(100000 + st.nextLink++);
        Json::Value entry(Json::objectValue);
        entry["fileId"] = fileId;
        entry["url"] = url;
        list.append(entry);
    }
    Json::Value extra(Json::objectValue);
    extra["list"] = list;
    return Reply::ok(extra);
}

Json::Value groupJson(const Share& share) {
    Json::Value group(Json::objectValue);
    group["id"] = static_cast<Json::Int64>(share.groupId);
    group["nmc"] = share.newMessages;
    return group;
}

// A share in its compact form; null when its file is gone.
Json::Value shareJson(Service& service, const Share& share) {
    // The file is read from the owner's drive at answer time, so n shows the current name while on
    // keeps the name from when the file was shared. lr and lm are cut to 32 bits, lm after
    // division by 1000.
    const Json::Value file = drive::file(service, share.ownerId, share.fileId);
    if (file.isNull() || file["fileStatus"].asString() != kNormal) return Json::Value();
    Json::Value out(Json::objectValue);
    out["id"] = static_cast<Json::Int64>(share.id);
    out["ti"] = 1;
    out["p"] = false;
    Json::Value& owner = out["o"];
    owner["id"] = share.ownerId;
    owner["an"] = fullName(service, share.ownerId);
    owner["e"] = account::profile(service, share.ownerId).email;
    owner["it"] = 1;
    owner["af"] = false;
    Json::Value& f = out["f"];
    f["id"] = share.fileId;
    f["n"] = file["fileName"];
    f["on"] = share.originalName;
    f["lr"] = static_cast<Json::Int>(file["lastRevision"].asInt64());
    f["lm"] = static_cast<Json::Int>(file["lastModified"].asInt64() / 1000);
    f["s"] = file["size"];
    f["sid"] = static_cast<Json::Int64>(share.id);
    // gl holds exactly the share's own group.
    out["gl"].append(groupJson(share));
    return out;
}

// The shares the user received: o 0 newest first, otherwise oldest first; page p (from 1) of c
// shares (20 when c is 0 or less). The top-level groups are those with new messages.
Reply shareList(State& st, Service& service, const Request& request) {
    // Missing o, p and c read as 0, which means newest first, page 1 and 20 shares per page.
    MemberCheck check(request.json);
    check.integer("o").integer("p").integer("c");
    if (!check.ok()) return Reply::error(400, check.reason());
    // A page of 0 or less is treated as page 1.
    const int32_t page = std::max(1, request.json["p"].asInt());
    const int32_t count = request.json["c"].asInt() > 0 ? request.json["c"].asInt() : kDefaultPageSize;
    std::vector<Json::Value> received;
    Json::Value groups(Json::arrayValue);
    for (const Share& share : st.shares) {
        if (share.recipientId != request.userId) continue;
        Json::Value json = shareJson(service, share);
        if (json.isNull()) continue;
        received.push_back(json);
        // gl collects every received share that has new messages, not just those on the page.
        if (share.newMessages > 0) groups.append(groupJson(share));
    }
    // st.shares is in creation order, so reversing it gives newest first.
    if (request.json["o"].asInt() == 0) std::reverse(received.begin(), received.end());
    // Example: with 45 live shares and c 20, p 3 gives first 40 and lists items 40 to 44 with hm
    // false; p 2 lists items 20 to 39 with hm true, since 45 > 40.
    const size_t first = static_cast<size_t>(page - 1) * static_cast<size_t>(count);
    Json::Value list(Json::arrayValue);
    for (size_t i = first; i < received.size() && i < first + static_cast<size_t>(count); ++i)
        list.append(received[i]);
    Json::Value extra(Json::objectValue);
    extra["hm"] = received.size() > first + static_cast<size_t>(count);
    extra["sl"] = list;
    extra["gl"] = groups;
    return Reply::ok(extra);
}

// One share by its id and file; the recipient's reading takes its new messages as read.
Reply shareGet(State& st, Service& service, const Request& request) {
    // Both id and fid must match, and only the recipient or the owner may read the share;
    // otherwise the answer is kNoSuchShare.
    MemberCheck check(request.json);
    check.nonEmpty("fid");
    std::string reason = check.ok() ? wideInteger(request.json, "id") : check.reason();
    if (!reason.empty()) return Reply::error(400, reason);
    for (Share& share : st.shares) {
        if (share.id != request.json["id"].asInt64() || share.fileId != request.json["fid"].asString())
            continue;
        if (share.recipientId != request.userId && share.ownerId != request.userId) continue;
        Json::Value json = shareJson(service, share);
        // A share whose file is gone or not live stops the search and is answered as missing.
        if (json.isNull()) break;
        // Only the recipient's read clears the new-message count; a read by the owner leaves it.
        if (share.recipientId == request.userId) share.newMessages = 0;
        Json::Value extra(Json::objectValue);
        extra["s"] = json;
        return Reply::ok(extra);
    }
    return Reply::result(kNoSuchShare, "no such share");
}

}  // namespace

// Callable from outside the handlers and takes the family lock itself. A second call for the same
// owner and source only adds the member: it keeps the first call's readOnly and allShare and
// returns the existing id. The first folder gets "SF1".
std::string shareFolder(Service& service, const std::string& ownerId, const std::string& folderId,
                        const std::string& memberId, bool readOnly, bool allShare) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    for (SharedFolder& f : st->folders) {
        if (f.ownerId == ownerId && f.sourceId == folderId) {
            f.members.insert(memberId);
            return f.id;
        }
    }
    SharedFolder f;
    f.id = "SF" + std::to_string(st->nextFolder++);
    f.ownerId = ownerId;
    f.sourceId = folderId;
    f.members.insert(memberId);
    f.readOnly = readOnly;
    f.allShare = allShare;
    st->folders.push_back(f);
    return f.id;
}

// The file is read before the family lock is taken. A missing file still records the share, with
// an empty originalName.
int64_t shareFile(Service& service, const std::string& ownerId, const std::string& fileId,
                  const std::string& recipientId, int32_t newMessages) {
    const Json::Value file = drive::file(service, ownerId, fileId);
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    Share share;
    const int64_t n = st->nextShare++;
    share.id = kFirstShareId + n;
    share.groupId = kFirstGroupId + n;
    share.ownerId = ownerId;
    share.recipientId = recipientId;
    share.fileId = fileId;
    share.originalName = file.isNull() ? std::string() : file["fileName"].asString();
    share.newMessages = newMessages;
    st->shares.push_back(share);
    return share.id;
}

// Same order as starList (newest star first, ties by fileId), but lists every stored star,
// reachable or not.
std::vector<std::string> stars(Service& service, const std::string& userId) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    std::vector<std::pair<int64_t, std::string>> order;
    for (const auto& star : st->users[userId].stars) order.emplace_back(-star.second, star.first);
    std::sort(order.begin(), order.end());
    std::vector<std::string> out;
    for (const auto& entry : order) out.push_back(entry.second);
    return out;
}

// Returns a copy of the list, taken under the lock.
std::vector<Json::Value> localActions(Service& service, const std::string& userId) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    return st->users[userId].actions;
}

}  // namespace files

// Every handler is wrapped in withState, and the lambdas hold a pointer to service, so service
// must outlive its endpoints. on captures by reference and is used only during this call.
void registerFileEndpoints(Service& service) {
    using namespace files;
    Service* s = &service;
    const EndpointOptions json{BodyKind::Json, true};
    auto on = [&](const char* method, const char* path, EndpointOptions options,
                  Reply (*f)(State&, Service&, const Request&)) {
        service.addEndpoint(method, path, options, [s, f](const Request& r) { return withState(*s, r, f); });
    };
    on("POST", "/api/1/drive/fileinfo", json, fileInfo);
    on("POST", "/api/2/drive/file/authority", json, authority);
    on("POST", "/api/2/account/exceededstorage/info", json, exceededStorage);
    on("POST", "/api/1/drive/setlastaccess", json, setLastAccess);
    on("POST", "/api/1/drive/recentlistv2", json, recentList);
    on("POST", "/api/1/drive/search/filename", json, searchFileName);
    // The star list is a GET with BodyKind::None; every other endpoint here takes a JSON body.
    on("GET", "/api/2/drive/star/list", EndpointOptions{BodyKind::None, true}, starList);
    on("POST", "/api/2/drive/star/update", json, starUpdate);
    on("POST", "/api/1/drive/sharedfolder/eventlist", json, sharedDirEvents);
    on("POST", "/api/1/drive/sharedfolder/list", json, sharedDirList);
    on("POST", "/api/1/team/sharefolder/info", json, shareDirInfo);
    on("POST", "/api/1/drive/weblink/create", json, weblinkCreate);
    on("POST", "/api/1/shares", json, shareList);
    on("POST", "/api/1/shares/get", json, shareGet);
    const std::pair<const char*, const char*> actions[] = {{"/api/2/drive/action/local/view", "view"},
                                                           {"/api/2/drive/action/local/edit", "edit"},
                                                           {"/api/2/drive/action/local/saveas", "saveas"}};
    // The three local action paths share localAction. name points at a string literal, so
    // capturing the pointer stays valid.
    for (const auto& action : actions) {
        const char* name = action.second;
        service.addEndpoint("POST", action.first, json, [s, name](const Request& r) {
            return withState(
                *s, r, [name](State& st, Service&, const Request& q) { return localAction(st, q, name); });
        });
    }
}

}  // namespace drivesim
