// Service information, logging, analysis and partner sign-in endpoints.
#include <openssl/rand.h>

#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "Checks.h"
#include "DriveSim.h"
#include "Families.h"
#include "ServiceInfo.h"
#include "Shape.h"

namespace drivesim {
namespace info {
namespace {

using shape::Is;

// A fixed cap that usageGet reports as "limitUsage"; usageAdd never compares the running total
// against it, so the total can exceed it.
const int64_t kUsageLimit = 10737418240LL;  // 10 GiB
// Reported unchanged as "nextResetTime"; no code here clears the counters when that moment passes.
const int32_t kUsageResetTime = 1700086400;
// The collector splits its body on this two-character separator and then skips two characters past
// each match, so its length must stay 2.
const char kBatchSeparator[] = "\r\n";

struct Version {
    std::string current;
    std::string minimum;
};

struct Usage {
    int32_t viewCount = 0;
    int64_t currentUsage = 0;
};

// Holds every piece of state this family keeps for a service. The one mutex guards all the
// members, and each handler and test call below holds it while it reads or writes any of them.
struct State {
    std::mutex mutex;
    std::map<std::string, Version> versions;           // by application type
    std::map<std::string, std::string> partnerTokens;  // token -> name id
    std::map<std::string, Usage> usage;                // by userId
    std::vector<Json::Value> logEntries;
    std::map<std::string, std::vector<Json::Value>> syncLogs;  // by userId
    std::vector<Json::Value> reviews;
    int launches = 0;

    // Seeds PC_WINDOWS so clientVersion always finds an entry. setVersion only overwrites entries
    // and nothing removes them, so that seed is never lost.
    State() { versions["PC_WINDOWS"] = Version{"3.2.0", "3.0.0"}; }
};

// Every handler and every test call reaches the shared State through this helper, so what a test
// arranges is what the endpoints see.
std::shared_ptr<State> state(Service& service) { return service.extension<State>(); }

// Malformed input gets HTTP 400 with the reason text. A well-formed request the service rejects
// uses Reply::result instead, as cognitoId does.
Reply refuse(const std::string& reason) { return Reply::error(400, reason); }

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each byte becomes two lowercase hex digits, high half first, so 16 bytes give 32 characters. If
// RAND_bytes fails, the result is the same length but made of '0' characters.
std::string randomHex(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return std::string(bytes * 2, '0');
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char b : raw) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Compares dotted versions number by number ("3.10.0" is newer than "3.9.1").
int compareVersions(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    // A string that runs out of parts reads as 0 from then on, so "3.0" equals "3.0.0". Tracing
    // it: 3 equals 3, then 0 equals 0, then x fails to read and gives 0 while y reads its last 0.
    // A part that is not a number also counts as 0 through strtol.
    while (x.good() || y.good()) {
        long p = 0, q = 0;
        std::string part;
        if (std::getline(x, part, '.')) p = std::strtol(part.c_str(), nullptr, 10);
        if (std::getline(y, part, '.')) q = std::strtol(part.c_str(), nullptr, 10);
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

// Every element of a list member has the shape `check` accepts.
template <class Check>
std::string eachElement(const Json::Value& list, const std::string& where, Check check) {
    // Stops at the first bad element and returns its reason, located by index such as
    // "actionList[2]", or an empty string when all elements pass.
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        std::string reason = check(list[i], where + "[" + std::to_string(i) + "]");
        if (!reason.empty()) return reason;
    }
    return "";
}

// ---- service information ------------------------------------------------------------------

Reply announcements(Service&, const Request& request) {
    std::string reason = shape::check(request.json, "body",
                                      {{"date", Is::String},
                                       {"language", Is::String},
                                       {"clientType", Is::String},
                                       {"osType", Is::String},
                                       {"version", Is::Int32},
                                       {"isPush", Is::Bool}});
    if (!reason.empty()) return refuse(reason);
    struct Entry {
        const char* language;
        int id;
        int type;
        const char* title;
        const char* text;
    };
    static const Entry entries[] = {
        {"en", 1, 0, "Maintenance", "The service is down for maintenance on Sunday."},
        {"en", 2, 1, "New templates", "Twelve new document templates are available."},
        {"ko", 3, 0, "Maintenance (ko)", "Maintenance notice."},
    };
    Json::Value list(Json::arrayValue);
    for (const Entry& e : entries) {
        // Only the language member selects entries; date, clientType, osType, version and isPush
        // are checked for shape but do not filter. A language with no entry gives an empty list
        // rather than an error.
        if (request.json["language"].asString() != e.language) continue;
        Json::Value item(Json::objectValue);
        item["startDate"] = "2026-01-01";
        item["endDate"] = "2026-12-31";
        item["startTime"] = "00:00";
        item["endTime"] = "23:59";
        item["announcement"] = e.text;
        item["title"] = e.title;
        item["id"] = e.id;
        item["type"] = e.type;
        list.append(item);
    }
    Json::Value extra(Json::objectValue);
    extra["list"] = list;
    return Reply::ok(extra);
}

Reply versionGet(Service& service, const Request& request) {
    std::string reason =
        shape::check(request.json, "body", {{"applicationType", Is::NonEmpty}, {"version", Is::NonEmpty}});
    if (!reason.empty()) return refuse(reason);
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    Json::Value extra(Json::objectValue);
    auto it = st->versions.find(request.json["applicationType"].asString());
    const std::string asked = request.json["version"].asString();
    // An application type the service does not manage needs no update and has no version.
    extra["updateRequired"] = it != st->versions.end() && compareVersions(asked, it->second.minimum) < 0;
    extra["isUpdateRequired"] = it != st->versions.end() && compareVersions(asked, it->second.current) < 0;
    // The version object is present only for a managed application type; an unknown type gets both
    // flags false and no "version" member.
    if (it != st->versions.end()) {
        Json::Value& v = extra["version"];
        v["currentVersion"] = it->second.current;
        v["minimumVersion"] = it->second.minimum;
        v["appmarketURL"] = "https://www.drivenet.example/download";
        v["appmarketVersion"] = it->second.current;
        v["releaseNoteEN"] = "Faster sync.";
        v["releaseNoteKO"] = "Faster sync (ko).";
        v["releaseNoteptBR"] = "Faster sync (pt-BR).";
        v["releaseNotezhCN"] = "Faster sync (zh-CN).";
    }
    return Reply::ok(extra);
}

Reply clientVersion(Service& service, const Request&) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    Json::Value extra(Json::objectValue);
    // operator[] cannot insert here in practice, because the constructor seeds this key.
    extra["version"] = st->versions["PC_WINDOWS"].current;
    extra["url"] = "https://www.drivenet.example/download";
    return Reply::ok(extra);
}

Reply promotion(Service&, const Request& request) {
    std::string reason = shape::check(request.json, "body", {{"type", Is::String}, {"platform", Is::String}});
    if (!reason.empty()) return refuse(reason);
    Json::Value extra(Json::objectValue);
    // Only type "INVITE" gets a running promotion. Within it, agentLogin is true only when
    // platform is "PC".
    const bool running = request.json["type"].asString() == "INVITE";
    extra["status"] = running ? "ONGOING" : "NONE";
    if (running) {
        extra["eventType"] = "REFERRAL";
        extra["link"] = "https://www.drivenet.example/promotion/invite";
        extra["prize"] = 500;
        extra["timeRegist"] = 1700000000;
        extra["timeUpdate"] = 1700500000;
        extra["totalAmount"] = 100000;
        extra["maxPrize"] = 5000;
        extra["agentLogin"] = request.json["platform"].asString() == "PC";
    }
    return Reply::ok(extra);
}

Reply businessModels(Service&, const Request&) {
    Json::Value models(Json::arrayValue);
    // Two fixed models are returned, for levels 0 and 1. Level 1 uses -1 for maxViewCount and a
    // larger maxUsageSize. No per-user state is read.
    for (int level : {0, 1}) {
        Json::Value m(Json::objectValue);
        m["userLevel"] = level;
        m["totalDeviceLimit"] = level ? 10 : 3;
        m["mobileDeviceLimit"] = level ? 5 : 2;
        m["pcDeviceLimit"] = level ? 5 : 1;
        m["maxViewCount"] = level ? -1 : 30;
        m["userStatus"] = 1;
        m["maxUsageSize"] = static_cast<Json::Int64>(level ? 107374182400LL : 5368709120LL);
        models.append(m);
    }
    Json::Value extra(Json::objectValue);
    extra["businessModels"] = models;
    return Reply::ok(extra);
}

// ---- reports ------------------------------------------------------------------------------

Reply review(Service& service, const Request& request) {
    std::string reason = shape::check(request.json, "body", {{"review", Is::String}, {"point", Is::Number}});
    const Json::Value& point = request.json["point"];
    // A point from 0 to 5 comes as a real number; the client sends any other as the integer 5.
    const bool realInRange = shape::fits(point, Is::Real) && point.asDouble() >= 0 && point.asDouble() <= 5;
    const bool outOfRange = shape::fits(point, Is::Int32) && point.asInt() == 5;
    if (reason.empty() && !realInRange && !outOfRange)
        reason = "body member \"point\" must be a real number from 0 to 5, or the integer 5";
    if (!reason.empty()) return refuse(reason);
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    // The whole request body is kept as the review, in arrival order; nothing here reads the
    // reviews back.
    st->reviews.push_back(request.json);
    return Reply::ok();
}

std::string usageAction(const Json::Value& action, const std::string& where) {
    return shape::check(action, where,
                        {{"editorId", Is::String},
                         {"fileId", Is::String},
                         {"ext", Is::String},
                         {"actionType", Is::String},
                         {"documentPosition", Is::String},
                         {"externalCloudType", Is::String},
                         {"fileName", Is::String},
                         {"size", Is::Int64},
                         {"editTime", Is::Int64},
                         {"offline", Is::Bool},
                         {"userId", Is::String}});
}

Reply usageAdd(Service& service, const Request& request) {
    std::string reason =
        shape::check(request.json, "body", {{"requestTime", Is::Int64}, {"actionList", Is::Array}});
    // Every action is validated before the lock is taken, so a single bad element refuses the
    // request and no counts change.
    if (reason.empty()) reason = eachElement(request.json["actionList"], "actionList", usageAction);
    if (!reason.empty()) return refuse(reason);
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    // Totals are keyed by the signed-in user, not by each action's own userId member. The first
    // request from a user creates a zeroed entry.
    Usage& usage = st->usage[request.userId];
    for (const Json::Value& action : request.json["actionList"]) {
        // Only VIEW actions add to viewCount, but every action's size adds to currentUsage. Two
        // actions, VIEW of 100 and EDIT of 50, give a viewCount of 1 and a usage of 150.
        if (action["actionType"].asString() == "VIEW") ++usage.viewCount;
        usage.currentUsage += action["size"].asInt64();
    }
    return Reply::ok();
}

Reply usageGet(Service& service, const Request& request) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    // operator[] inserts a zeroed entry for a user who never added usage, so such a user reads 0
    // views and 0 bytes rather than an error.
    const Usage& usage = st->usage[request.userId];
    Json::Value extra(Json::objectValue);
    extra["userId"] = request.userId;
    extra["nextResetTime"] = kUsageResetTime;
    extra["viewCount"] = usage.viewCount;
    extra["currentUsage"] = static_cast<Json::Int64>(usage.currentUsage);
    extra["limitUsage"] = static_cast<Json::Int64>(kUsageLimit);
    return Reply::ok(extra);
}

// ---- client logging (log host) ------------------------------------------------------------

std::string logEntry(const Json::Value& e, const std::string& where) {
    std::string reason = shape::check(e, where,
                                      {{"ti", Is::Object},
                                       {"ui", Is::Object},
                                       {"obj", Is::Object},
                                       {"cobj", Is::Any, false},
                                       {"ctx", Is::Object}});
    if (!reason.empty()) return reason;
    reason = shape::check(e["ti"], where + ".ti", {{"t", Is::String}, {"v", Is::String}});
    if (!reason.empty()) return reason;
    // The presence of "uid" decides how "ul" is treated. With uid, ul must be present and
    // non-empty. Without uid, the shape check lets ul be any string, and the next step then
    // refuses it if it is there at all.
    const bool withUser = e["ui"].isMember("uid");
    reason = shape::check(e["ui"], where + ".ui",
                          {{"ua", Is::String},
                           {"uid", Is::NonEmpty, false},
                           {"ul", withUser ? Is::NonEmpty : Is::String, withUser},
                           {"ip", Is::String}});
    if (reason.empty() && !withUser && e["ui"].isMember("ul"))
        reason = where + ".ui holds \"ul\" without \"uid\"";
    if (!reason.empty()) return reason;
    // All obj members are optional, but any one that is present must be non-empty.
    reason = shape::check(e["obj"], where + ".obj",
                          {{"dp", Is::NonEmpty, false},
                           {"dt", Is::NonEmpty, false},
                           {"di", Is::NonEmpty, false},
                           {"dc", Is::NonEmpty, false},
                           {"ec", Is::NonEmpty, false},
                           {"ea", Is::NonEmpty, false},
                           {"el", Is::NonEmpty, false},
                           {"ac", Is::NonEmpty, false},
                           {"aa", Is::NonEmpty, false},
                           {"ap", Is::NonEmpty, false}});
    if (!reason.empty()) return reason;
    return shape::check(e["ctx"], where + ".ctx",
                        {{"ts", Is::Int64},
                         {"tms", Is::Int64},
                         {"aid", Is::String},
                         {"sid", Is::String},
                         {"bid", Is::String},
                         {"tid", Is::NonEmpty, false},
                         {"svc", Is::String}});
}

// The batch: JSON objects, one per entry, joined by CR LF.
Reply collector(Service& service, const Request& request) {
    if (!checks::iequals(request.header("Content-Type"), "application/json"))
        return refuse("Content-Type must be application/json");
    // Parsed entries are collected first and appended under the lock only after the whole batch
    // passes, so one bad entry refuses the batch and stores none of it.
    std::vector<Json::Value> entries;
    const std::string& body = request.body;
    // An empty body skips the loop and is accepted with nothing stored.
    for (size_t pos = 0; pos < body.size();) {
        size_t end = body.find(kBatchSeparator, pos);
        // The last entry has no separator after it, so it runs to the end of the body.
        if (end == std::string::npos) end = body.size();
        const std::string where = "entry " + std::to_string(entries.size());
        Json::Value entry;
        if (!checks::parseJson(body.substr(pos, end - pos), &entry))
            return refuse(where + " is not JSON (entries are joined by CR LF)");
        std::string reason = logEntry(entry, where);
        if (!reason.empty()) return refuse(reason);
        entries.push_back(entry);
        // Skips the two separator characters. After the last entry, end equals the body size, so
        // pos goes past it and the loop ends. A body of "{...}\r\n" instead lands pos exactly on
        // the size and is refused below.
        pos = end + 2;
        if (pos == body.size()) return refuse("the batch ends with a separator");
    }
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    st->logEntries.insert(st->logEntries.end(), entries.begin(), entries.end());
    return Reply::ok();
}

// ---- log collection (log-config host) -----------------------------------------------------

Reply logConfig(Service&, const Request&) {
    Json::Value extra(Json::objectValue);
    extra["kinesisGuestRegion"] = "ap-northeast-2";
    extra["kinesisGuestStreamName"] = "drivenet-guest";
    extra["kinesisDeveloperAuthRegion"] = "ap-northeast-2";
    extra["KinesisDeveloperAuthStreamName"] = "drivenet-developer";
    extra["cognitoRegion"] = "ap-northeast-2";
    extra["cognitoPoolID"] = "ap-northeast-2:pool-0001";
    extra["cognitoGuestAID"] = "guest-0001";
    return Reply::ok(extra);
}

Reply cognitoId(Service& service, const Request& request) {
    std::string reason =
        shape::check(request.json, "body", {{"sid", Is::String}, {"developerProviderID", Is::NonEmpty}});
    if (!reason.empty()) return refuse(reason);
    std::string userId;
    // The session is taken from the body's sid, since this endpoint is registered without a
    // signed-in session. The user id found is used only as proof that the session exists.
    if (!service.sessionUser(request.json["sid"].asString(), &userId))
        return Reply::result(kUnknownSession, "unknown session");
    Json::Value extra(Json::objectValue);
    // Both values are fresh random hex on every call and are not stored, so a later call cannot
    // check them.
    extra["IdentityId"] = "ap-northeast-2:" + randomHex(16);
    extra["Token"] = "tok-" + randomHex(24);
    return Reply::ok(extra);
}

Reply logTime(Service&, const Request&) {
    Json::Value extra(Json::objectValue);
    // The modulo keeps the count inside the range a Json::Int can hold; any current time below
    // 2,000,000,000 seconds passes through unchanged.
    extra["serverTime"] = static_cast<Json::Int>(nowSeconds() % 2000000000);
    return Reply::ok(extra);
}

// ---- analysis ----------------------------------------------------------------------------

Reply launched(Service& service, const Request&) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    ++st->launches;
    return Reply::ok();
}

std::string syncLog(const Json::Value& log, const std::string& where) {
    return shape::check(log, where,
                        {{"fileId", Is::String},
                         {"ext", Is::String},
                         {"reason", Is::String},
                         {"response", Is::String},
                         {"networkInfo", Is::String},
                         {"detail", Is::String},
                         {"position", Is::Int32},
                         {"revision", Is::Int64},
                         {"fileRevision", Is::Int64},
                         {"time", Is::Int64},
                         {"size", Is::Int64},
                         {"crashed", Is::Bool},
                         {"userConfirmed", Is::Bool},
                         {"modified", Is::Bool}});
}

Reply storeSyncLogs(Service& service, const Request& request) {
    std::string reason =
        shape::check(request.json, "body", {{"userId", Is::NonEmpty}, {"logList", Is::Array}});
    if (reason.empty()) reason = eachElement(request.json["logList"], "logList", syncLog);
    if (!reason.empty()) return refuse(reason);
    // This is checked after the shape checks, so a malformed body is reported before a mismatched
    // user. The logs are then stored under the session user, which equals the body's userId.
    if (request.json["userId"].asString() != request.userId)
        return refuse("body member \"userId\" is not the signed-in user");
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    for (const Json::Value& log : request.json["logList"]) st->syncLogs[request.userId].push_back(log);
    return Reply::ok();
}

// ---- partner ------------------------------------------------------------------------------

Reply accessStatus(Service&, const Request&) {
    Json::Value extra(Json::objectValue);
    extra["redirectUrl"] = "https://partner.drivenet.example/welcome";
    extra["beforeLevel"] = 0;
    extra["level"] = 1;
    return Reply::ok(extra);
}

// The partner's sign-in: the token arrives as the one query parameter "token".
Reply partnerSignIn(Service& service, const Request& request) {
    const std::string prefix = "token=";
    // The query must start with "token=" and contain no '&'. For example, "token=a%20b" is
    // accepted and decodes to "a b", while "token=a&x=1" and "x=1" are refused.
    if (request.query.compare(0, prefix.size(), prefix) != 0 || request.query.find('&') != std::string::npos)
        return refuse("the query must be token=<token> alone, got \"" + request.query + "\"");
    const std::string token = checks::urlDecode(request.query.substr(prefix.size()), false);
    // The name id header is optional. Absent, any known token signs in. Present, it must be
    // non-empty and match the id stored with the token.
    const bool named = request.hasHeader("x-zezazo-nameid");
    const std::string nameId = request.header("x-zezazo-nameid");
    if (named && nameId.empty()) return refuse("x-zezazo-nameid is present but empty");
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    auto it = st->partnerTokens.find(token);
    Reply reply;
    reply.contentType = "text/html; charset=utf-8";
    // Every known outcome is an HTML page with content type text/html, and the result code travels
    // inside the page text. An unknown token gives 401, a known token with a different header name
    // id gives 403, and otherwise 200 with the token's name id.
    if (it == st->partnerTokens.end()) {
        reply.body = partnerPage(kPartnerUnknownToken, "invalid token", "");
    } else if (named && nameId != it->second) {
        reply.body = partnerPage(kPartnerWrongNameId, "name id does not match", "");
    } else {
        reply.body = partnerPage(kPartnerSignedIn, "ok", it->second);
    }
    return reply;
}

}  // namespace

void setVersion(Service& service, const std::string& applicationType, const std::string& currentVersion,
                const std::string& minimumVersion) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    // Adds an application type or replaces its versions; versionGet and clientVersion read these
    // under the same mutex.
    st->versions[applicationType] = Version{currentVersion, minimumVersion};
}

void addPartnerToken(Service& service, const std::string& token, const std::string& nameId) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    // A repeated token replaces its earlier name id.
    st->partnerTokens[token] = nameId;
}

std::string partnerPage(int code, const std::string& message, const std::string& nameId) {
    // The page is one fixed template; code, message and nameId are spliced in as given.
    return "<!DOCTYPE html>\n<html><head><title>Sign-in</title></head><body>\n"
           "<script type=\"text/javascript\">\n"
           "window.tamble.closeMessage(code:\"" +
           std::to_string(code) + "\", message:\"" + message + "\", nameId:\"" + nameId +
           "\");\n"
           "</script>\n</body></html>\n";
}

std::vector<Json::Value> clientLogEntries(Service& service) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    // Returns a copy made under the lock, so callers can read it while the collector keeps
    // appending.
    return st->logEntries;
}

std::vector<Json::Value> syncLogs(Service& service, const std::string& userId) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    // operator[] inserts an empty list for a user with no stored logs, so the result is empty
    // rather than an error.
    return st->syncLogs[userId];
}

int launches(Service& service) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    return st->launches;
}

}  // namespace info

void registerServiceInfoEndpoints(Service& service) {
    using namespace info;
    // The lambda holds the shared ServerStatus rather than reading fixed values. A test that
    // stores new startTime or endTime values changes the next reply without registering again.
    auto status = service.extension<ServerStatus>();
    service.addEndpoint("POST", "/status/1/get", EndpointOptions{BodyKind::None, false},
                        [status](const Request&) {
                            Json::Value extra;
                            extra["startTime"] = status->startTime.load();
                            extra["endTime"] = status->endTime.load();
                            return Reply::ok(extra);
                        });

    // The handlers hold a plain pointer to the service, so the service must outlive its registered
    // endpoints.
    Service* s = &service;
    // The add lambda captures by reference but is used only while registering. Each endpoint's own
    // lambda copies s and the handler pointer, so nothing dangles once this function returns.
    auto add = [&](const char* method, const char* path, BodyKind body, bool session,
                   Reply (*handler)(Service&, const Request&)) {
        service.addEndpoint(method, path, EndpointOptions{body, session},
                            [s, handler](const Request& request) { return handler(*s, request); });
    };
    add("POST", "/api/1/announcement/list", BodyKind::Json, false, announcements);
    add("POST", "/api/1/version/get", BodyKind::Json, false, versionGet);
    add("POST", "/api/1/clientmanagement/version", BodyKind::None, false, clientVersion);
    add("POST", "/api/1/promotion/info", BodyKind::Json, true, promotion);
    add("POST", "/api/1/review/review", BodyKind::Json, true, review);
    add("POST", "/api/2/usage/add", BodyKind::Json, true, usageAdd);
    add("GET", "/api/2/usage/get", BodyKind::None, true, usageGet);
    add("GET", "/api/2/policy/bminfo", BodyKind::None, true, businessModels);
    add("POST", "/api/2/logcollect/collector", BodyKind::Any, false, collector);
    add("POST", "/api/2/logcollect/config", BodyKind::None, false, logConfig);
    add("POST", "/api/2/logcollect/cognitoid", BodyKind::Json, false, cognitoId);
    add("GET", "/api/2/logcollect/time", BodyKind::None, false, logTime);
    add("POST", "/api/2/analysis/launched", BodyKind::None, false, launched);
    add("POST", "/api/2/analysis/storesynclogs", BodyKind::Json, true, storeSyncLogs);
    add("POST", "/api/2/tamble/access/status", BodyKind::None, true, accessStatus);
    // Two paths lead to the same handler, so the sign-in behaves identically on either path.
    add("GET", "/vantrel/openapi/local/authorize/login/tamble/", BodyKind::None, false, partnerSignIn);
    add("GET", "/openapi/local/authorize/login/tamble/", BodyKind::None, false, partnerSignIn);
}

}  // namespace drivesim
