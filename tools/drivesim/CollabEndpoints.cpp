// Collaboration endpoints: co-working sessions (on files of the owner's drive) and their notices,
// friends, team queries, message groups and the single sign-on lookup. Each user's state starts
// from the fixture described in CollabService.h the first time the user calls one of these.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "AccountService.h"
#include "CollabService.h"
#include "DriveService.h"
#include "DriveSim.h"
#include "Families.h"
#include "MemberCheck.h"

namespace drivesim {
namespace collab {
namespace {

// Used by page whenever the request's count is 0 or less.
constexpr int32_t kDefaultPageSize = 20;
constexpr int32_t kPlanTime = 1700000000;  // when the colleague opened the session

struct Person {
    std::string id;
    std::string name;
    std::string email;
};

// One invited person of a session. create sets member only when the entry resolved to a user id,
// and only members receive invitation notices. The fixture's attendee has authority 2.
struct Attendee {
    Person who;
    int32_t authority = 0;
    bool member = false;  // has an account
};

// A snapshot of a drive file taken when a session opens; later drive changes do not update it.
// lastModified is in seconds, whereas the drive reports milliseconds.
struct WorkFile {
    std::string id;
    std::string name;
    std::string path;
    std::string parentId;
    int32_t lastModified = 0;
    int32_t revision = 0;
    int32_t countWebview = 0;
    int32_t countComments = 0;
    int64_t size = 0;
};

// A co-working session, kept in State::works under its id 'W<n>'. The owner is never among the
// attendees, so counts and attendee lists exclude the owner.
struct Work {
    std::string id;
    Person owner;
    WorkFile file;
    int32_t createTime = 0;
    int32_t updateTime = 0;
    int32_t publicAuthority = 0;
    bool customMode = false;
    std::set<std::string> favoriteOf;
    std::vector<Attendee> attendees;

    // This is the only access test for sessions and is shared by available, get, list and
    // copyFile. A linear scan of attendees is enough for the small lists here.
    bool visibleTo(const std::string& userId) const {
        if (owner.id == userId) return true;
        for (const Attendee& a : attendees)
            if (a.who.id == userId) return true;
        return false;
    }
};

// One entry of a user's notice history. attendance is copied from the session when the notice is
// made, so later changes to the session leave it as it was. The file details are looked up afresh
// from workId each time the notice is rendered.
struct Notice {
    std::string id;
    std::string type;  // "INVITE", "COMMENT", ...
    std::string workId;
    std::string comment;
    std::string idComment;
    int32_t time = 0;
    bool read = false;
    Person from;
    std::vector<Person> attendance;
};

// revision lets friendList return only the entries added or changed after the client's last known
// revision.
struct Friend {
    std::string n, e, uid;
    bool sh = false;
    int32_t lst = 0;
    int64_t revision = 0;  // the friend list's revision that added or changed it
};

// nmc counts new messages. unreadCount sums it, and messageGroups hides groups whose nmc is 0
// unless 'i' is set.
struct Group {
    int64_t id = 0;
    int32_t nmc = 0;
    int64_t time = 0;  // milliseconds of the latest message
};

// The collab state of one user. seeded ensures the fixture is added once per user id, whichever
// endpoint is called first.
struct User {
    bool seeded = false;
    std::vector<Notice> notices;  // oldest first
    std::vector<Friend> friends;
    int64_t friendRevision = 0;
    std::vector<Group> groups;
};

// Shared by every collab endpoint of one Service and guarded by mutex, which withState holds for
// the whole handler. works is common to all users, and visibleTo decides who sees which session.
// nextWork and nextNotice only grow, so ids are not reused even after notices are cleared.
struct State {
    std::mutex mutex;
    std::map<std::string, User> users;
    std::map<std::string, Work> works;  // by id
    int64_t nextWork = 1;
    int64_t nextNotice = 1;
};

std::shared_ptr<State> state(Service& service) { return service.extension<State>(); }

// Seconds since the epoch, narrowed to 32 bits to match the int32_t times of sessions and notices.
int32_t nowSeconds() {
    return static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

Person person(Service& service, const std::string& userId) {
    // The colleague comes from constants, without consulting accounts.
    if (userId == kColleagueId) return Person{kColleagueId, kColleagueName, kColleagueEmail};
    const account::Profile p = account::profile(service, userId);
    // A blank joins the names only when both are present: 'Ann' and 'Lee' give 'Ann Lee', while
    // 'Ann' and '' give 'Ann'. An unknown id yields an empty name and email.
    std::string name = p.firstName + (p.firstName.empty() || p.lastName.empty() ? "" : " ") + p.lastName;
    return Person{userId, name, p.email};
}

// The number in a user id ("U1000001" -> 1000001).
int64_t userNumber(const std::string& userId) {
    // Every digit is taken in order and other characters are skipped, so 'A1B2' gives 12. Digits
    // stop counting once n reaches 10^11, which keeps n within twelve digits and far from int64
    // overflow.
    int64_t n = 0;
    for (char c : userId)
        if (c >= '0' && c <= '9' && n < 100000000000LL) n = n * 10 + (c - '0');
    return n;
}

// "" when obj[key] is an integer of up to 64 bits, else the reason.
std::string wideInteger(const Json::Value& obj, const char* key) {
    // A missing member, or a body that is not an object, gives the 'missing' reason. Any other
    // non-integer gives 'must be an integer'.
    if (!obj.isObject() || !obj.isMember(key))
        return std::string("body member \"") + key + "\" is missing (must be an integer)";
    if (!obj[key].isInt64()) return std::string("body member \"") + key + "\" must be an integer";
    return "";
}

// One counter serves all users, so notice ids are unique across the whole state.
std::string newNoticeId(State& st) { return "N" + std::to_string(st.nextNotice++); }

Notice notice(State& st, const Work& work, const Person& from, const char* type, int32_t time) {
    // The notice is built but not stored; the caller picks whose history receives it. attendance
    // lists the owner first, then each attendee in order.
    Notice n;
    n.id = newNoticeId(st);
    n.type = type;
    n.workId = work.id;
    n.time = time;
    n.from = from;
    n.attendance.push_back(work.owner);
    for (const Attendee& a : work.attendees) n.attendance.push_back(a.who);
    return n;
}

// The user's state, with the fixture on first use.
User& user(State& st, Service& service, const std::string& userId) {
    // operator[] creates an empty, unseeded User the first time an id is seen. Seeding also adds a
    // session to the shared works map, so every newly seen user gets a distinct colleague-owned
    // session with that user as its only attendee.
    User& u = st.users[userId];
    if (u.seeded) return u;
    u.seeded = true;
    const Person me = person(service, userId);
    const Person colleague = person(service, kColleagueId);

    // nextWork is read for the key and then read and incremented for the id, so the two match.
    // With nextWork at 3, both are 'W3' and nextWork becomes 4.
    Work& work = st.works["W" + std::to_string(st.nextWork)];
    work.id = "W" + std::to_string(st.nextWork++);
    work.owner = colleague;
    // The file id reuses the session number: session 'W3' is on file 'CF3'. It has parent 'CD1',
    // revision 3, 12 web views and 1 comment.
    work.file = WorkFile{"CF" + work.id.substr(1),
                         kPlanName,
                         std::string("/Plans/") + kPlanName,
                         "CD1",
                         kPlanTime,
                         3,
                         12,
                         1,
                         kPlanSize};
    work.createTime = kPlanTime;
    work.updateTime = kPlanTime + 600;
    work.publicAuthority = 1;
    work.attendees.push_back(Attendee{me, 2, true});

    // The invitation takes the next notice id and the comment the one after, so they come in that
    // order, oldest first.
    u.notices.push_back(notice(st, work, colleague, "INVITE", kPlanTime));
    Notice comment = notice(st, work, colleague, "COMMENT", kPlanTime + 600);
    comment.comment = "Please check the budget table.";
    // The comment id reuses the notice number: notice 'N8' carries comment 'CM8'.
    comment.idComment = "CM" + comment.id.substr(1);
    u.notices.push_back(comment);

    // The second friend has an empty uid, like an address without an account. friendRevision is
    // set to the highest fixture revision, so the next friendAdd assigns 3.
    u.friends.push_back(Friend{kColleagueName, kColleagueEmail, kColleagueId, true, kPlanTime, 1});
    u.friends.push_back(Friend{"Leo Grant", "leo.grant@example.com", "", false, kPlanTime + 300, 2});
    u.friendRevision = 2;
    // Group times are milliseconds, the fixture's seconds times 1000. The second group has no new
    // messages, so messageGroups shows it only when 'i' is set.
    u.groups.push_back(Group{8000000001LL, 2, int64_t(kPlanTime + 700) * 1000});
    u.groups.push_back(Group{8000000002LL, 0, int64_t(kPlanTime - 10000) * 1000});
    return u;
}

Json::Value personJson(const Person& p) {
    Json::Value out(Json::objectValue);
    out["id"] = p.id;
    out["name"] = p.name;
    out["email"] = p.email;
    return out;
}

// isFavorite depends on the asking user. isShared is true when anyone attends or publicAuthority
// is above 0. The file's own id is also sent as originalId, and referenceId is always empty.
Json::Value workJson(const Work& w, const std::string& userId) {
    Json::Value out(Json::objectValue);
    out["id"] = w.id;
    out["createTime"] = w.createTime;
    out["updateTime"] = w.updateTime;
    out["attendeeCount"] = static_cast<Json::Int>(w.attendees.size());
    out["publicAuthority"] = w.publicAuthority;
    out["shareDeniedReason"] = 0;
    out["isCustomMode"] = w.customMode;
    out["isFavorite"] = w.favoriteOf.count(userId) > 0;
    out["isShared"] = !w.attendees.empty() || w.publicAuthority > 0;
    out["owner"] = personJson(w.owner);
    Json::Value& f = out["fileInfo"];
    f["id"] = w.file.id;
    f["name"] = w.file.name;
    f["originalId"] = w.file.id;
    f["path"] = w.file.path;
    f["parentId"] = w.file.parentId;
    f["referenceId"] = "";
    f["lastModified"] = w.file.lastModified;
    f["revision"] = w.file.revision;
    f["countWebview"] = w.file.countWebview;
    f["countComments"] = w.file.countComments;
    f["size"] = static_cast<Json::Int64>(w.file.size);
    return out;
}

Json::Value noticeJson(const State& st, const Notice& n) {
    Json::Value out(Json::objectValue);
    out["type"] = n.type;
    out["idNotice"] = n.id;
    out["workId"] = n.workId;
    out["comment"] = n.comment;
    out["idComment"] = n.idComment;
    out["time"] = n.time;
    out["readNotice"] = n.read;
    out["user"] = personJson(n.from);
    // fileInfo is written only while the session is still in works; otherwise the member is absent
    // from the notice.
    auto work = st.works.find(n.workId);
    if (work != st.works.end()) {
        const Work& w = work->second;
        Json::Value& f = out["fileInfo"];
        f["id"] = w.file.id;
        f["name"] = w.file.name;
        f["ownerId"] = w.owner.id;
        f["referenceId"] = "";
        f["lastModified"] = w.file.lastModified;
        f["revision"] = w.file.revision;
        f["countWebview"] = w.file.countWebview;
        f["size"] = static_cast<Json::Int64>(w.file.size);
    }
    // Assigning an array first makes the member render as [] rather than null even when the list
    // is empty.
    Json::Value& attendance = out["attendance"] = Json::Value(Json::arrayValue);
    for (const Person& p : n.attendance) attendance.append(personJson(p));
    return out;
}

Json::Value memberJson(const std::string& userId, const std::string& email, int32_t authority) {
    Json::Value out(Json::objectValue);
    out["userId"] = userId;
    out["email"] = email;
    out["authority"] = authority;
    return out;
}

// A live file of the user's drive, or null.
Json::Value liveFile(Service& service, const std::string& userId, const std::string& fileId) {
    // Only entries with fileStatus NORMAL and fileType FILE count. Folders and entries in any
    // other state come back as null, just like unknown ids.
    Json::Value f = drive::file(service, userId, fileId);
    if (f.isNull() || f["fileStatus"].asString() != "NORMAL" || f["fileType"].asString() != "FILE")
        return Json::Value();
    return f;
}

// Only sessions the user owns count here. create uses this to refuse a second session on a file,
// and webLink uses it to reuse an existing one.
Work* ownWorkOn(State& st, const std::string& userId, const std::string& fileId) {
    for (auto& entry : st.works)
        if (entry.second.owner.id == userId && entry.second.file.id == fileId) return &entry.second;
    return nullptr;
}

Work& openWork(State& st, Service& service, const std::string& userId, const Json::Value& file) {
    // Uses the fixture's id scheme, so key and id match. The snapshot converts the drive's
    // lastModified from milliseconds to seconds, so 5000123 becomes 5000.
    Work& w = st.works["W" + std::to_string(st.nextWork)];
    w.id = "W" + std::to_string(st.nextWork++);
    w.owner = person(service, userId);
    w.file.id = file["fileId"].asString();
    w.file.name = file["fileName"].asString();
    w.file.path = file["path"].asString();
    w.file.parentId = file["parentId"].asString();
    w.file.lastModified = static_cast<int32_t>(file["lastModified"].asInt64() / 1000);
    w.file.revision = static_cast<int32_t>(file["lastRevision"].asInt64());
    w.file.size = file["size"].asInt64();
    w.createTime = w.updateTime = nowSeconds();
    return w;
}

// Pages count from 1, and a page number of 0 or less is treated as 1. A count of 0 or less uses
// kDefaultPageSize. With 45 items and count 20, page 2 takes items 20 to 39 with more true, page 3
// takes 40 to 44 with more false, and page 4 is empty.
template <class T>
void page(const std::vector<T>& all, int32_t pageNumber, int32_t count, std::vector<T>& out, bool* more) {
    const size_t size = count > 0 ? static_cast<size_t>(count) : static_cast<size_t>(kDefaultPageSize);
    const size_t first = static_cast<size_t>(std::max(1, pageNumber) - 1) * size;
    for (size_t i = first; i < all.size() && i < first + size; ++i) out.push_back(all[i]);
    if (more) *more = all.size() > first + size;
}

// ---- endpoints ----------------------------------------------------------------------------

using Handler4 = std::function<Reply(State&, Service&, const Request&)>;

// Runs f under the family's lock (the drive's and the accounts' locks are taken inside it).
Reply withState(Service& service, const Request& request, const Handler4& f) {
    // The caller is seeded before the handler runs. So every handler sees a ready user, and even
    // handlers that never read user state create the fixture on the first call.
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    user(*st, service, request.userId);
    return f(*st, service, request);
}

// The argument is evaluated twice, so it is only given a plain MemberCheck variable. A failed
// check becomes a 400 reply carrying its reason.
#define DN_CHECK(check)                                                \
    do {                                                               \
        if (!(check).ok()) return Reply::error(400, (check).reason()); \
    } while (0)

// A session can be opened on a live file of the user's drive, or joined on a session's file.
Reply available(State& st, Service& service, const Request& request) {
    MemberCheck check(request.json);
    check.nonEmpty("fileId");
    DN_CHECK(check);
    const std::string fileId = request.json["fileId"].asString();
    // The answer is true when the file is live on the caller's drive, or when any visible session
    // is on a file with this id. The session need not be the caller's own, so a fixture file the
    // caller was invited to counts.
    bool yes = !liveFile(service, request.userId, fileId).isNull();
    for (const auto& entry : st.works)
        if (entry.second.file.id == fileId && entry.second.visibleTo(request.userId)) yes = true;
    Json::Value extra(Json::objectValue);
    extra["available"] = yes;
    return Reply::ok(extra);
}

// Opens a session on a live file of the user's drive and invites the listed people; each
// invited account gets an invitation notice. Invalid, own and repeated addresses are refused.
Reply create(State& st, Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.nonEmpty("fileId").str("message").integer("publicAuthority").boolean("isCustomMode");
    DN_CHECK(check);
    // Every list entry is checked before anything changes, so a malformed entry leaves no
    // half-made session behind.
    if (!b["attendanceList"].isArray())
        return Reply::error(400, "body member \"attendanceList\" must be an array");
    for (Json::ArrayIndex i = 0; i < b["attendanceList"].size(); ++i) {
        MemberCheck item(b["attendanceList"][i], "attendanceList[" + std::to_string(i) + "]");
        item.str("userId").str("email").integer("authority");
        DN_CHECK(item);
    }
    const Json::Value file = liveFile(service, request.userId, b["fileId"].asString());
    if (file.isNull()) return Reply::result(drive::kFileNotFound, "no such file");
    // The lookup uses the id from the drive record, and only the caller's own sessions block a new
    // one.
    if (ownWorkOn(st, request.userId, file["fileId"].asString()))
        return Reply::result(kWorkExists, "a session is open on the file");

    Work& work = openWork(st, service, request.userId, file);
    work.publicAuthority = b["publicAuthority"].asInt();
    work.customMode = b["isCustomMode"].asBool();
    const Person owner = work.owner;
    Json::Value denied(Json::arrayValue);
    int32_t firstReason = 0;
    std::vector<std::string> invited;
    for (const Json::Value& e : b["attendanceList"]) {
        const std::string email = e["email"].asString();
        std::string userId = e["userId"].asString();
        // An entry without a userId is looked up by address. When the address has no account, the
        // userId stays empty and the person is invited by address alone.
        if (userId.empty() && !email.empty()) userId = account::userIdOf(service, email);
        int32_t reason = 0;
        // Reasons are tested in this order: no account and no '@', then the owner's own id or
        // address, then a repeat. The repeat key is the user id, or the address when there is
        // none. So one account named once by id and once by its address counts as a repeat.
        if (userId.empty() && email.find('@') == std::string::npos)
            reason = kInvalidAddress;
        else if (userId == owner.id || email == owner.email)
            reason = kSelfInvitation;
        else if (std::find(invited.begin(), invited.end(), userId.empty() ? email : userId) != invited.end())
            reason = kInvitedTwice;
        if (reason) {
            // The denied entry echoes the request's userId rather than the looked-up one.
            // deniedReason reports only the first reason met.
            denied.append(memberJson(e["userId"].asString(), email, e["authority"].asInt()));
            if (!firstReason) firstReason = reason;
            continue;
        }
        invited.push_back(userId.empty() ? email : userId);
        // Without an account, the address fills both the name and the email.
        Person who = userId.empty() ? Person{"", email, email} : person(service, userId);
        if (who.email.empty()) who.email = email;
        work.attendees.push_back(Attendee{who, e["authority"].asInt(), !userId.empty()});
    }
    // Only attendees with accounts get notices, each with its own notice id and the message as its
    // comment. user() may seed an invitee here, which inserts into st.works. Because that is a
    // std::map, the insert leaves the work reference valid.
    for (const Attendee& a : work.attendees) {
        if (!a.member) continue;
        Notice n = notice(st, work, owner, "INVITE", work.createTime);
        n.comment = b["message"].asString();
        user(st, service, a.who.id).notices.push_back(n);
    }
    Json::Value extra(Json::objectValue);
    extra["id"] = work.id;
    extra["createTime"] = work.createTime;
    extra["deniedReason"] = firstReason;
    extra["deniedList"] = denied;
    return Reply::ok(extra);
}

// A session the user owns or attends, by workId or else by its file.
Reply get(State& st, Service&, const Request& request) {
    MemberCheck check(request.json);
    check.str("fileId").str("workId");
    DN_CHECK(check);
    const std::string workId = request.json["workId"].asString();
    const std::string fileId = request.json["fileId"].asString();
    const Work* found = nullptr;
    for (const auto& entry : st.works) {
        const Work& w = entry.second;
        if (!w.visibleTo(request.userId)) continue;
        // workId wins when given. With only fileId, several visible sessions may share the file,
        // and the loop keeps the last match in key order. Key order is string order, so 'W10'
        // comes before 'W2'. With neither id, nothing matches.
        if (workId.empty() ? (!fileId.empty() && w.file.id == fileId) : w.id == workId) found = &w;
    }
    if (!found) return Reply::result(kNoSuchWork, "no such session");
    Json::Value extra(Json::objectValue);
    extra["work"] = workJson(*found, request.userId);
    Json::Value& list = extra["attendanceList"] = Json::Value(Json::arrayValue);
    // Only attendees are listed; the owner appears in work.owner.
    for (const Attendee& a : found->attendees) {
        Json::Value entry(Json::objectValue);
        entry["userId"] = a.who.id;
        entry["username"] = a.who.name;
        entry["email"] = a.who.email;
        entry["authority"] = a.authority;
        entry["member"] = a.member;
        list.append(entry);
    }
    return Reply::ok(extra);
}

// The sessions the user owns or attends, updated between earlyTime and lateTime (each when
// above 0), sorted by "createTime", "updateTime" or "name" (update time when none is named).
Reply list(State& st, Service&, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.str("sort")
        .integer("page")
        .integer("count")
        .integer("earlyTime")
        .integer("lateTime")
        .boolean("desc");
    DN_CHECK(check);
    const std::string sort = b["sort"].asString();
    // An empty sort passes and falls to update time in key below.
    if (sort != "" && sort != "createTime" && sort != "updateTime" && sort != "name")
        return Reply::error(400, "sort must be createTime, updateTime or name");
    const int32_t early = b["earlyTime"].asInt(), late = b["lateTime"].asInt();
    std::vector<const Work*> works;
    for (const auto& entry : st.works) {
        const Work& w = entry.second;
        // Both bounds are inclusive; a value of 0 or less leaves that side open.
        if (w.visibleTo(request.userId) && (early <= 0 || w.updateTime >= early) &&
            (late <= 0 || w.updateTime <= late))
            works.push_back(&w);
    }
    // Times are zero-padded to ten digits so that string order equals numeric order: 999 becomes
    // '0000000999', which sorts before '0000001000'. Names compare by bytes, so upper case sorts
    // before lower case.
    auto key = [&](const Work* w) {
        if (sort == "name") return w->file.name;
        char text[16];
        std::snprintf(text, sizeof text, "%010d", sort == "createTime" ? w->createTime : w->updateTime);
        return std::string(text);
    };
    // stable_sort keeps the map's id order among equal keys. desc reverses the whole result, so
    // ties then come in reverse id order too.
    std::stable_sort(works.begin(), works.end(),
                     [&](const Work* a, const Work* c) { return key(a) < key(c); });
    if (b["desc"].asBool()) std::reverse(works.begin(), works.end());
    std::vector<const Work*> shown;
    // No more flag is requested, so this reply carries no hasMore member.
    page(works, b["page"].asInt(), b["count"].asInt(), shown, nullptr);
    Json::Value extra(Json::objectValue);
    extra["requestTime"] = nowSeconds();
    Json::Value& out = extra["workList"] = Json::Value(Json::arrayValue);
    for (const Work* w : shown) out.append(workJson(*w, request.userId));
    return Reply::ok(extra);
}

// The notices, newest first, between earlyTime and lateTime (each when above 0).
Reply noticeList(State& st, Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.integer("page").integer("count").integer("earlyTime").integer("lateTime");
    DN_CHECK(check);
    const int32_t early = b["earlyTime"].asInt(), late = b["lateTime"].asInt();
    std::vector<const Notice*> notices;
    const User& u = user(st, service, request.userId);
    // Notices are appended as they are made, so walking from the back gives the most recently
    // added first. Time bounds are inclusive.
    for (auto it = u.notices.rbegin(); it != u.notices.rend(); ++it)
        if ((early <= 0 || it->time >= early) && (late <= 0 || it->time <= late)) notices.push_back(&*it);
    std::vector<const Notice*> shown;
    bool more = false;
    page(notices, b["page"].asInt(), b["count"].asInt(), shown, &more);
    Json::Value extra(Json::objectValue);
    extra["requestTime"] = nowSeconds();
    extra["hasMore"] = more;
    Json::Value& out = extra["historyList"] = Json::Value(Json::arrayValue);
    for (const Notice* n : shown) out.append(noticeJson(st, *n));
    return Reply::ok(extra);
}

Reply noticeStatus(State& st, Service& service, const Request& request) {
    MemberCheck check(request.json);
    check.nonEmpty("noticeId");
    DN_CHECK(check);
    // Only the caller's own history is searched, so another user's notice id reads as unknown.
    for (const Notice& n : user(st, service, request.userId).notices) {
        if (n.id != request.json["noticeId"].asString()) continue;
        Json::Value extra(Json::objectValue);
        extra["notice"] = noticeJson(st, n);
        return Reply::ok(extra);
    }
    return Reply::result(kNoSuchNotice, "no such notice");
}

// Removes (clear) or marks read (readmark) every notice, or those listed.
Reply noticeChange(State& st, Service& service, const Request& request, bool clear) {
    // clear and readmark differ only in member names. With the all flag set, the id list is
    // ignored, and unknown ids are skipped without error. clear removes entries for good, while
    // readmark keeps them and sets read.
    const char* all = clear ? "isClearAll" : "isReadAll";
    const char* ids = clear ? "listNoticeId" : "idList";
    MemberCheck check(request.json);
    check.boolean(all).stringArray(ids);
    DN_CHECK(check);
    std::set<std::string> named;
    for (const Json::Value& id : request.json[ids]) named.insert(id.asString());
    const bool every = request.json[all].asBool();
    std::vector<Notice>& notices = user(st, service, request.userId).notices;
    if (clear) {
        notices.erase(std::remove_if(notices.begin(), notices.end(),
                                     [&](const Notice& n) { return every || named.count(n.id); }),
                      notices.end());
    } else {
        for (Notice& n : notices)
            if (every || named.count(n.id)) n.read = true;
    }
    return Reply::ok();
}

Reply unreadCount(State& st, Service& service, const Request& request) {
    // Any member at all is refused. newMessageCount sums nmc over every group, regardless of time.
    if (!request.json.isObject() || !request.json.empty())
        return Reply::error(400, "body must be an empty JSON object");
    const User& u = user(st, service, request.userId);
    int32_t unread = 0, messages = 0;
    for (const Notice& n : u.notices) unread += n.read ? 0 : 1;
    for (const Group& g : u.groups) messages += g.nmc;
    Json::Value extra(Json::objectValue);
    extra["unreadCount"] = unread;
    extra["newMessageCount"] = messages;
    return Reply::ok(extra);
}

// The user's session on a file of theirs, opened when there is none, with its link settings;
// removeAllUser takes every attendee out of it.
Reply webLink(State& st, Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.nonEmpty("fileId").integer("publicAuthority").boolean("isCustomMode").boolean("removeAllUser");
    DN_CHECK(check);
    // An existing own session is reused without checking that its file is still live. Only when
    // none exists must the file be live to open one.
    Work* work = ownWorkOn(st, request.userId, b["fileId"].asString());
    if (!work) {
        const Json::Value file = liveFile(service, request.userId, b["fileId"].asString());
        if (file.isNull()) return Reply::result(drive::kFileNotFound, "no such file");
        work = &openWork(st, service, request.userId, file);
    }
    // The link settings are overwritten on every call, and updateTime moves to now even when
    // nothing changed.
    work->publicAuthority = b["publicAuthority"].asInt();
    work->customMode = b["isCustomMode"].asBool();
    // Clearing attendees sends no notice and leaves their existing notices in place.
    if (b["removeAllUser"].asBool()) work->attendees.clear();
    work->updateTime = nowSeconds();
    Json::Value extra(Json::objectValue);
    extra["id"] = work->id;
    extra["createTime"] = work->createTime;
    return Reply::ok(extra);
}

// Copies a session's file into a folder of the user's drive (the root when folderId is empty),
// under fileName or the file's own name. The copy is the service's change: the user's next sync
// brings it.
Reply copyFile(State& st, Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.nonEmpty("id").str("fileId").str("folderId").str("fileName");
    DN_CHECK(check);
    // The session is found by its id. A non-empty fileId must match the session's file, and an
    // empty one skips that test.
    auto found = st.works.find(b["id"].asString());
    if (found == st.works.end() || !found->second.visibleTo(request.userId) ||
        (!b["fileId"].asString().empty() && b["fileId"].asString() != found->second.file.id))
        return Reply::result(kNoSuchWork, "no such session");
    const WorkFile& source = found->second.file;
    // Size and time come from the session's snapshot, not the live drive file, and lastModified
    // goes back to milliseconds. A failure from remoteChange is passed on with its own code and
    // message.
    drive::Change copy;
    copy.eventType = "CREATE";
    copy.eventId = "cowork-copy";
    copy.parentId = b["folderId"].asString();
    copy.name = b["fileName"].asString().empty() ? source.name : b["fileName"].asString();
    copy.fileType = "FILE";
    copy.size = source.size;
    copy.lastModified = int64_t(source.lastModified) * 1000;
    const Json::Value made = drive::remoteChange(service, request.userId, copy);
    if (made["resultCode"].asInt() != 0)
        return Reply::result(made["resultCode"].asInt(), made["resultMsg"].asString());
    Json::Value extra(Json::objectValue);
    Json::Value& info = extra["fileInfo"];
    info["id"] = made["fileId"];
    info["name"] = copy.name;
    info["size"] = static_cast<Json::Int64>(source.size);
    info["lastModified"] = source.lastModified;
    info["revision"] = static_cast<Json::Int64>(made["revision"].asInt64());
    return Reply::ok(extra);
}

Reply friendRevision(State& st, Service& service, const Request& request) {
    const User& u = user(st, service, request.userId);
    Json::Value extra(Json::objectValue);
    // Both values are narrowed to Json::Int in the reply.
    extra["r"] = static_cast<Json::Int>(u.friendRevision);
    extra["c"] = static_cast<Json::Int>(u.friends.size());
    return Reply::ok(extra);
}

Json::Value friendJson(const Friend& f) {
    Json::Value out(Json::objectValue);
    out["n"] = f.n;
    out["e"] = f.e;
    out["uid"] = f.uid;
    out["sh"] = f.sh;
    out["lst"] = f.lst;
    return out;
}

// The friends added or changed after revision r, page p (from 1) of c (all when c is 0 or less).
Reply friendList(State& st, Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.integer("p").integer("c");
    DN_CHECK(check);
    const std::string reason = wideInteger(b, "r");
    if (!reason.empty()) return Reply::error(400, reason);
    std::vector<Friend> changed;
    // Only entries with a revision above r are returned. With the fixture and r at 1, only the
    // second friend comes back. Paging applies only when c is above 0.
    for (const Friend& f : user(st, service, request.userId).friends)
        if (f.revision > b["r"].asInt64()) changed.push_back(f);
    std::vector<Friend> shown;
    if (b["c"].asInt() > 0)
        page(changed, b["p"].asInt(), b["c"].asInt(), shown, nullptr);
    else
        shown = changed;
    Json::Value extra(Json::objectValue);
    Json::Value& l = extra["l"] = Json::Value(Json::arrayValue);
    for (const Friend& f : shown) l.append(friendJson(f));
    return Reply::ok(extra);
}

// Adds friends by name and address (each entry holds exactly "n" and "e"); addresses without
// "@" and friends already listed are skipped. The answer lists those added.
Reply friendAdd(State& st, Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.integer("r");
    DN_CHECK(check);
    if (!b["l"].isArray()) return Reply::error(400, "body member \"l\" must be an array");
    for (Json::ArrayIndex i = 0; i < b["l"].size(); ++i) {
        const std::string at = "l[" + std::to_string(i) + "]";
        MemberCheck item(b["l"][i], at);
        item.str("n").str("e");
        DN_CHECK(item);
        // size() counts object members, so a third member is refused even next to a valid n and e.
        // All entries are checked before any is added.
        if (b["l"][i].size() != 2) return Reply::error(400, at + " must hold only \"n\" and \"e\"");
    }
    User& u = user(st, service, request.userId);
    Json::Value extra(Json::objectValue);
    Json::Value& added = extra["l"] = Json::Value(Json::arrayValue);
    for (const Json::Value& e : b["l"]) {
        const std::string email = e["e"].asString();
        // Duplicates compare addresses exactly, case included, against both existing friends and
        // those added earlier in the same request. Each added friend takes the next revision: from
        // 2, two additions get 3 and 4, and the reply's r is 4. uid is empty when the address has
        // no account.
        if (email.find('@') == std::string::npos) continue;
        if (std::any_of(u.friends.begin(), u.friends.end(), [&](const Friend& f) { return f.e == email; }))
            continue;
        Friend f{e["n"].asString(), email, account::userIdOf(service, email), false, nowSeconds(),
                 ++u.friendRevision};
        u.friends.push_back(f);
        added.append(friendJson(f));
    }
    extra["r"] = static_cast<Json::Int>(u.friendRevision);
    return Reply::ok(extra);
}

Reply friendAttribute(State&, Service&, const Request&) {
    Json::Value extra(Json::objectValue);
    extra["mc"] = kMaxFriends;
    extra["mrd"] = kMaxRequestsPerDay;
    extra["mcpp"] = kMaxFriendsPerPage;
    return Reply::ok(extra);
}

// 0 when every named entry is a live entry of the user's drive; 1 when none is named; 2 when one
// is unknown.
Reply availableShare(State&, Service& service, const Request& request) {
    MemberCheck check(request.json);
    check.stringArray("fileIds");
    DN_CHECK(check);
    // Any id that is missing or not NORMAL sets reason 2. Unlike liveFile, folders count as live
    // here.
    int32_t reason = request.json["fileIds"].empty() ? 1 : 0;
    for (const Json::Value& id : request.json["fileIds"]) {
        const Json::Value f = drive::file(service, request.userId, id.asString());
        if (f.isNull() || f["fileStatus"].asString() != "NORMAL") reason = 2;
    }
    Json::Value extra(Json::objectValue);
    extra["reason"] = reason;
    return Reply::ok(extra);
}

Json::Value teamMember(Service& service, const std::string& userId, int32_t level, int64_t id) {
    const Person p = person(service, userId);
    Json::Value out(Json::objectValue);
    out["email"] = p.email;
    out["fullName"] = p.name;
    out["level"] = level;
    out["id"] = static_cast<Json::Int64>(id);
    out["userId"] = static_cast<Json::Int64>(userNumber(userId));
    out["driveUsage"] = 0;
    out["scannerUsage"] = 0;
    out["userCapacity"] = static_cast<Json::Int64>(drive::kUserCapacity);
    out["timeLastLogin"] = static_cast<Json::Int64>(int64_t(kPlanTime) * 1000);
    out["approvedTime"] = static_cast<Json::Int64>(int64_t(kPlanTime - 86400) * 1000);
    out["invitedTime"] = static_cast<Json::Int64>(int64_t(kPlanTime - 90000) * 1000);
    out["approved"] = true;
    out["deleted"] = false;
    return out;
}

// The user's team (the colleague's too), which holds the files of the user's drive; the team
// folder of a file is the folder under the root that holds it.
Reply externalShareInfo(State&, Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.nonEmpty("fileId").boolean("includeMyTeamMembers").boolean("includeTeamFolderInfo");
    DN_CHECK(check);
    Json::Value file = drive::file(service, request.userId, b["fileId"].asString());
    if (file.isNull() || file["fileStatus"].asString() != "NORMAL")
        return Reply::result(drive::kFileNotFound, "no such file");
    // The team block is built from constants, then copied into myTeam. Members are appended to the
    // copy only, so fileOwnerTeam never lists members.
    Json::Value team(Json::objectValue);
    team["teamName"] = "Blue Harbor";
    team["paidLicenseCount"] = 10;
    team["useLicenseCount"] = 2;
    team["teamId"] = static_cast<Json::Int64>(5000000001LL);
    team["teamCapacity"] = static_cast<Json::Int64>(int64_t(1) << 40);
    team["registTime"] = static_cast<Json::Int64>(int64_t(kPlanTime - 100000) * 1000);
    team["isExternalShared"] = true;
    Json::Value info(Json::objectValue);
    info["isTeamFile"] = true;
    info["fileOwnerTeam"] = team;
    Json::Value mine = team;
    if (b["includeMyTeamMembers"].asBool()) {
        mine["teamMembers"].append(teamMember(service, request.userId, 1, 6000000001LL));
        mine["teamMembers"].append(teamMember(service, kColleagueId, 2, 6000000002LL));
    }
    info["myTeam"] = mine;
    if (b["includeTeamFolderInfo"].asBool()) {
        // Climbs parent by parent until the entry's parent is the root, so the entry reached sits
        // directly under the root. A file directly in the root stops at itself, which is a FILE,
        // so no teamFolder is written. A missing parent ends the climb with null.
        while (!file.isNull() && file["parentId"].asString() != drive::kRootId)
            file = drive::file(service, request.userId, file["parentId"].asString());
        if (!file.isNull() && file["fileType"].asString() == "DIR") {
            const Person me = person(service, request.userId);
            Json::Value& folder = info["teamFolder"];
            folder["fileId"] = file["fileId"];
            folder["name"] = file["fileName"];
            folder["createUser"] = me.name;
            folder["createUserEmail"] = me.email;
            folder["createUserId"] = request.userId;
            folder["isAllShare"] = false;
        }
    }
    Json::Value extra(Json::objectValue);
    extra["externalShareInfo"] = info;
    return Reply::ok(extra);
}

// Always the same constant answer, whatever the caller or body.
Reply leaveInfo(State&, Service&, const Request&) {
    Json::Value extra(Json::objectValue);
    extra["teamName"] = "Northwind Studio";
    extra["leaveTime"] = kPlanTime - 2000000;
    extra["type"] = 1;
    extra["hasLeaveInfo"] = true;
    return Reply::ok(extra);
}

// Message groups, newest first: those whose latest message is not before mint (when above 0)
// and not after maxt (1 stands for no upper end; the client never sends less); only those with
// new messages unless "i" is set. Page p (from 1) of c groups.
Reply messageGroups(State& st, Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.integer("p").integer("c").boolean("i");
    DN_CHECK(check);
    // Both times are read as 64-bit values because group times are milliseconds, which exceed 32
    // bits.
    std::string reason = wideInteger(b, "maxt");
    if (reason.empty()) reason = wideInteger(b, "mint");
    if (reason.empty() && b["maxt"].asInt64() < 1) reason = "body member \"maxt\" must be 1 or more";
    if (!reason.empty()) return Reply::error(400, reason);
    const int64_t maxt = b["maxt"].asInt64(), mint = b["mint"].asInt64();
    std::vector<Group> groups;
    for (const Group& g : user(st, service, request.userId).groups)
        if ((mint <= 0 || g.time >= mint) && (maxt == 1 || g.time <= maxt) && (b["i"].asBool() || g.nmc > 0))
            groups.push_back(g);
    // Sorted newest first. std::sort is not stable, so groups with equal times may come in any
    // order.
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& c) { return a.time > c.time; });
    std::vector<Group> shown;
    bool more = false;
    page(groups, b["p"].asInt(), b["c"].asInt(), shown, &more);
    Json::Value extra(Json::objectValue);
    extra["hm"] = more;
    Json::Value& gl = extra["gl"] = Json::Value(Json::arrayValue);
    for (const Group& g : shown) {
        Json::Value entry(Json::objectValue);
        entry["id"] = static_cast<Json::Int64>(g.id);
        entry["nmc"] = g.nmc;
        gl.append(entry);
    }
    return Reply::ok(extra);
}

// Answered before sign-in: the metadata id of the address's domain when it has single sign-on.
Reply ssoMetadata(const Request& request) {
    // This takes no State and is registered without withState, so it neither locks nor seeds any
    // user.
    MemberCheck check(request.json);
    check.nonEmpty("email");
    DN_CHECK(check);
    const std::string email = request.json["email"].asString();
    const size_t at = email.find('@');
    // The address splits at its first '@', and an empty part on either side is refused. 'a@b@c'
    // compares 'b@c' against kSsoDomain exactly, case included.
    if (at == std::string::npos || at == 0 || at + 1 == email.size())
        return Reply::error(400, "body member \"email\" must be an e-mail address");
    if (email.substr(at + 1) != kSsoDomain)
        return Reply::result(kNoSingleSignOn, "the domain has no single sign-on");
    Json::Value extra(Json::objectValue);
    extra["metadataId"] = kSsoMetadataId;
    return Reply::ok(extra);
}

#undef DN_CHECK

}  // namespace
}  // namespace collab

void registerCollabEndpoints(Service& service) {
    using namespace collab;
    Service* s = &service;
    // Every endpoint here is a POST. All of them use true as the second option; only the single
    // sign-on lookup is registered with false.
    const EndpointOptions json{BodyKind::Json, true};
    const EndpointOptions none{BodyKind::None, true};
    // The handler captures the Service pointer rather than this frame's reference, so it stays
    // valid after registration returns, as long as the Service lives.
    auto on = [&](const char* path, EndpointOptions options, Reply (*f)(State&, Service&, const Request&)) {
        service.addEndpoint("POST", path, options, [s, f](const Request& r) { return withState(*s, r, f); });
    };
    on("/api/1/cowork/available", json, available);
    on("/api/1/cowork/create", json, create);
    on("/api/1/cowork/get", json, get);
    on("/api/1/cowork/list", json, list);
    on("/api/1/cowork/notice/list", json, noticeList);
    on("/api/1/cowork/notice/status", json, noticeStatus);
    // The capture-free lambdas convert to the plain function pointer that on expects, fixing clear
    // to true or false.
    on("/api/1/cowork/notice/clear", json,
       [](State& st, Service& sv, const Request& r) { return noticeChange(st, sv, r, true); });
    on("/api/1/cowork/notice/readmark", json,
       [](State& st, Service& sv, const Request& r) { return noticeChange(st, sv, r, false); });
    on("/api/1/cowork/notice/unreadcount", json, unreadCount);
    on("/api/1/cowork/weblink", json, webLink);
    on("/api/1/cowork/copy/file", json, copyFile);
    on("/api/1.1/friend/revision", none, friendRevision);
    on("/api/1.1/friend/list", json, friendList);
    on("/api/1.1/friend/add", json, friendAdd);
    on("/api/1.1/friend/attribute", none, friendAttribute);
    on("/api/2/team/availableshare", json, availableShare);
    on("/api/2/team/externalshare/info", json, externalShareInfo);
    on("/api/2/team/leave/info", none, leaveInfo);
    on("/api/1/msg/groups", json, messageGroups);
    service.addEndpoint("POST", "/api/2/team/sso/metadata/id", EndpointOptions{BodyKind::Json, false},
                        ssoMetadata);
}

}  // namespace drivesim
