// Document, template, co-edit and external cloud endpoints.
#include <map>
#include <mutex>
#include <vector>

#include "AccountService.h"
#include "DocumentService.h"
#include "DriveSim.h"
#include "Families.h"
#include "Shape.h"

namespace drivesim {
namespace document {
namespace {

using shape::Is;

// Only reported, as expireIn by cloudToken; nothing in this code expires or renews a stored access
// token after that many seconds.
const int64_t kTokenLifetimeSeconds = 3600;

// ownerId is what decrypt checks against the requesting user, and password is compared by exact
// string equality; history is answered in the order the vector holds it.
struct Document {
    std::string ownerId;
    std::string password;
    std::vector<Revision> history;
};

// The record coworkers answers for a client id. username is built from the profile when the id is
// first issued, so later profile changes do not reach it.
struct Worker {
    std::string clientId;
    std::string username;
    std::string deviceName;
};

// All family data sits behind the one mutex; every handler and arrange call holds it for its whole
// body, so a lookup and the write that follows it cannot interleave with another request.
struct State {
    std::mutex mutex;
    std::map<std::string, Document> documents;                             // by document id
    // Written by a successful decrypt and by addDocument; history reads it to choose which
    // document to answer.
    std::map<std::string, std::string> openedLast;                         // userId -> document id
    // Keyed by user as well as key, so two users sending the same clientKey get different ids,
    // while one user repeating a key gets the id issued the first time.
    std::map<std::pair<std::string, std::string>, std::string> clientIds;  // (userId, key) -> id
    std::map<std::string, Worker> workers;                                 // by client id
    // Keyed by (coeditId, contentId); addCoeditContent replaces any entry with the same pair.
    std::map<std::pair<std::string, std::string>, CoeditContent> contents;
    std::vector<Template> templates;
    std::map<std::string, std::vector<Cloud>> clouds;  // by userId
    // Starts at 1 and is offset by 100000 when used, so the first id issued is VDC-100001 and the
    // next VDC-100002.
    int64_t nextClientId = 1;

    // Seeds three templates so the list endpoint has entries without any arranging; clearTemplates
    // drops them when a test wants its own set only.
    State() {
        templates.push_back(Template{"Blank document", "DOC", "5d41402abc4b2a76b9719d911017c592",
                                     "7d793037a0760186574b0282f2f435e7", "en", 3, 101, false});
        templates.push_back(Template{"Budget", "SHEET", "0cc175b9c0f1b6a831c399e269772661",
                                     "92eb5ffee6ae2fec3ad71c777531578f", "en", 1, 102, true});
        templates.push_back(Template{"Report", "DOC", "4a8a08f09d37b73795649038408b5f33",
                                     "8277e0910d750195b448797616e091ad", "ko", 2, 103, false});
    }
};

// Every handler and arrange call of this family reaches its State through the service's extension
// of this type.
std::shared_ptr<State> state(Service& service) { return service.extension<State>(); }

// Malformed bodies get HTTP 400; well-formed requests that name something unknown answer through
// Reply::result with a family code instead.
Reply refuse(const std::string& reason) { return Reply::error(400, reason); }

// Empty when the request has no SID cookie; that empty string is then what sessionDevice is asked
// about.
std::string sidOf(const Request& request) {
    auto it = request.cookies.find("SID");
    return it == request.cookies.end() ? std::string() : it->second;
}

Json::Value workerJson(const Worker& w) {
    Json::Value out(Json::objectValue);
    out["vantrelDocumentClientId"] = w.clientId;
    out["username"] = w.username;
    out["deviceName"] = w.deviceName;
    return out;
}

// Issues or repeats a client id for (user, clientKey). Example: key "k" first gets VDC-100001 and
// a Worker with the profile's full name and the session's device; asking again with "k" answers
// VDC-100001 unchanged; key "m" gets VDC-100002.
Reply clientId(Service& service, const Request& request) {
    std::string reason = shape::check(request.json, "body", {{"clientKey", Is::NonEmpty}});
    if (!reason.empty()) return refuse(reason);
    const account::Profile who = account::profile(service, request.userId);
    const std::string device = account::sessionDevice(service, sidOf(request));
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    // operator[] inserts an empty string for an unseen pair, which is how the next line tells a
    // first request apart; writing through the reference fills that map entry in place.
    std::string& id = st->clientIds[{request.userId, request.json["clientKey"].asString()}];
    if (id.empty()) {
        id = "VDC-" + std::to_string(100000 + st->nextClientId++);
        st->workers[id] = Worker{id, who.firstName + " " + who.lastName, device};
    }
    Json::Value extra(Json::objectValue);
    extra["clientId"] = id;
    return Reply::ok(extra);
}

// Looks client ids up across every user's issued clients, in request order; unknown ids are
// skipped, so the answer can hold fewer workers than ids asked.
Reply coworkers(Service& service, const Request& request) {
    std::string reason = shape::check(request.json, "body", {{"vantrelDocumentClientIds", Is::Array}});
    // The element check runs even after the shape check failed; the reason.empty() guard keeps the
    // first reason found.
    for (const Json::Value& id : request.json["vantrelDocumentClientIds"])
        if (reason.empty() && !id.isString())
            reason = "body member \"vantrelDocumentClientIds\" must hold strings";
    if (!reason.empty()) return refuse(reason);
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    Json::Value workers(Json::arrayValue);
    for (const Json::Value& id : request.json["vantrelDocumentClientIds"]) {
        auto it = st->workers.find(id.asString());
        if (it != st->workers.end()) workers.append(workerJson(it->second));
    }
    Json::Value extra(Json::objectValue);
    extra["workers"] = workers;
    return Reply::ok(extra);
}

// Takes nothing from the request; each call hands out the same publicKey() text.
Reply encrypt(Service&, const Request&) {
    Json::Value extra(Json::objectValue);
    extra["encryptPublickey"] = publicKey();
    return Reply::ok(extra);
}

// Opens a password-protected document and records it as the user's last opened one, which history
// then answers.
Reply decrypt(Service& service, const Request& request) {
    std::string reason =
        shape::check(request.json, "body", {{"vantrelDocumentId", Is::NonEmpty}, {"password", Is::String}});
    if (!reason.empty()) return refuse(reason);
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    const std::string id = request.json["vantrelDocumentId"].asString();
    auto it = st->documents.find(id);
    // An unknown id and another user's document give the same kUnknownDocument answer, so the
    // reply does not reveal that the id exists.
    if (it == st->documents.end() || it->second.ownerId != request.userId)
        return Reply::result(kUnknownDocument, "no such document");
    if (it->second.password != request.json["password"].asString())
        return Reply::result(kWrongDocumentPassword, "wrong document password");
    st->openedLast[request.userId] = id;
    return Reply::ok();
}

// Only the announced Content-Length is checked; the body itself is not read, and the document is
// chosen from openedLast.
Reply history(Service& service, const Request& request) {
    // The HTTP layer leaves a GET's body unread: the client must at least have announced one.
    const std::string length = request.header("Content-Length");
    if (length.empty() || length == "0")
        return refuse("the history request carries the document in its body");
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    auto opened = st->openedLast.find(request.userId);
    // Goes through documents.end() when no document is recorded, so the one comparison below
    // covers both that case and a recorded id that is not in documents.
    auto doc = opened == st->openedLast.end() ? st->documents.end() : st->documents.find(opened->second);
    if (doc == st->documents.end()) return Reply::result(kUnknownDocument, "no document opened");
    Json::Value list(Json::arrayValue);
    for (const Revision& r : doc->second.history) {
        Json::Value item(Json::objectValue);
        item["seedId"] = r.seedId;
        item["time"] = static_cast<Json::Int64>(r.time);
        // Follows the Revision rule that an empty clientName leaves the member out of the item.
        if (!r.clientName.empty()) item["clientName"] = r.clientName;
        list.append(item);
    }
    Json::Value extra(Json::objectValue);
    extra["list"] = list;
    return Reply::ok(extra);
}

// Matches the exact (coeditId, contentId) pair as arranged by addCoeditContent; the lookup does
// not involve the requesting user.
Reply coeditMetadata(Service& service, const Request& request) {
    std::string reason =
        shape::check(request.json, "body", {{"coeditId", Is::NonEmpty}, {"contentId", Is::NonEmpty}});
    if (!reason.empty()) return refuse(reason);
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    auto it = st->contents.find({request.json["coeditId"].asString(), request.json["contentId"].asString()});
    if (it == st->contents.end()) return Reply::result(kUnknownContent, "no such co-edit content");
    Json::Value extra(Json::objectValue);
    extra["md5"] = it->second.md5;
    extra["ext"] = it->second.ext;
    extra["contentType"] = it->second.contentType;
    extra["fileSize"] = static_cast<Json::Int64>(it->second.fileSize);
    return Reply::ok(extra);
}

// Filters the templates in insertion order. With the seeded list, type "DOC" and language ""
// answer Blank document and Report; type "DOC" and language "ko" answer Report only; both empty
// answer all three.
Reply templateList(Service& service, const Request& request) {
    std::string reason = shape::check(request.json, "body", {{"type", Is::String}, {"language", Is::String}});
    if (!reason.empty()) return refuse(reason);
    const std::string type = request.json["type"].asString();
    const std::string language = request.json["language"].asString();
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    Json::Value templates(Json::arrayValue);
    for (const Template& t : st->templates) {
        // An empty type or language does not filter; a non-empty one must match exactly.
        if ((!type.empty() && t.type != type) || (!language.empty() && t.language != language)) continue;
        Json::Value item(Json::objectValue);
        item["name"] = t.name;
        item["type"] = t.type;
        item["md5"] = t.md5;
        item["thumbnailMd5"] = t.thumbnailMd5;
        item["language"] = t.language;
        item["revision"] = static_cast<Json::Int64>(t.revision);
        item["id"] = static_cast<Json::Int64>(t.id);
        item["opened"] = t.opened;
        templates.append(item);
    }
    Json::Value extra(Json::objectValue);
    extra["templates"] = templates;
    return Reply::ok(extra);
}

// operator[] creates an empty vector for a user with no clouds, so such a user gets an empty list
// rather than an error; each item carries its access token.
Reply cloudList(Service& service, const Request& request) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    Json::Value list(Json::arrayValue);
    for (const Cloud& c : st->clouds[request.userId]) {
        Json::Value item(Json::objectValue);
        item["id"] = c.id;
        item["displayName"] = c.displayName;
        item["externalCloudType"] = c.externalCloudType;
        item["cloudId"] = c.cloudId;
        item["accessToken"] = c.accessToken;
        list.append(item);
    }
    Json::Value extra(Json::objectValue);
    extra["list"] = list;
    return Reply::ok(extra);
}

// Answers the first cloud of the user whose id and externalCloudType both match; the same id under
// another type is not a match.
Reply cloudToken(Service& service, const Request& request) {
    std::string reason =
        shape::check(request.json, "body", {{"id", Is::NonEmpty}, {"externalCloudType", Is::NonEmpty}});
    if (!reason.empty()) return refuse(reason);
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    for (const Cloud& c : st->clouds[request.userId]) {
        if (c.id != request.json["id"].asString() ||
            c.externalCloudType != request.json["externalCloudType"].asString())
            continue;
        Json::Value extra(Json::objectValue);
        extra["accessToken"] = c.accessToken;
        extra["expireIn"] = static_cast<Json::Int64>(kTokenLifetimeSeconds);
        return Reply::ok(extra);
    }
    return Reply::result(kUnknownCloud, "no such external cloud account");
}

}  // namespace

// Replaces any document already under documentId, owner included, and makes it the user's last
// opened one so history answers it without a decrypt.
void addDocument(Service& service, const std::string& userId, const std::string& documentId,
                 const std::string& password, const std::vector<Revision>& history) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    st->documents[documentId] = Document{userId, password, history};
    st->openedLast[userId] = documentId;
}

void addCoeditContent(Service& service, const CoeditContent& content) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    st->contents[{content.coeditId, content.contentId}] = content;
}

// Appends after the existing templates, the seeded ones included unless clearTemplates ran first;
// the list answers them in that order.
void addTemplate(Service& service, const Template& entry) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    st->templates.push_back(entry);
}

void clearTemplates(Service& service) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    st->templates.clear();
}

// Appends without checking for an existing id, so cloudToken answers the earlier of two clouds
// that share id and type.
void addCloud(Service& service, const std::string& userId, const Cloud& cloud) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    st->clouds[userId].push_back(cloud);
}

// Fixed text, the same on every call; the encrypt endpoint hands it out unchanged.
std::string publicKey() {
    return "-----BEGIN PUBLIC KEY-----\n"
           "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEdrivesimdocumentkeyAAAAAAAAAA\n"
           "-----END PUBLIC KEY-----\n";
}

}  // namespace document

// bind pairs each plain handler with a Service pointer captured by value, so the endpoints stay
// valid only while the Service they were registered on is alive.
void registerDocumentEndpoints(Service& service) {
    using namespace document;
    const EndpointOptions json{BodyKind::Json, true};
    const EndpointOptions none{BodyKind::None, true};
    Service* s = &service;
    auto bind = [s](Reply (*handler)(Service&, const Request&)) {
        return [s, handler](const Request& request) { return handler(*s, request); };
    };
    service.addEndpoint("POST", "/api/2/vantreldocument/clientid", json, bind(clientId));
    service.addEndpoint("POST", "/api/2/vantreldocument/coworkers", json, bind(coworkers));
    // Registered with no request body, since the handler reads nothing from the request.
    service.addEndpoint("GET", "/api/2/vantreldocument/encrypt/publickey", none, bind(encrypt));
    service.addEndpoint("POST", "/api/2/vantreldocument/decrypt", json, bind(decrypt));
    service.addEndpoint("GET", "/api/2/vantreldocument/history", json, bind(history));
    service.addEndpoint("POST", "/api/2/coedit/metadata", json, bind(coeditMetadata));
    service.addEndpoint("POST", "/api/2/document/template/list", json, bind(templateList));
    service.addEndpoint("POST", "/api/2/externalservice/cloud/list", none, bind(cloudList));
    service.addEndpoint("POST", "/api/2/externalservice/cloud/token", json, bind(cloudToken));
}

}  // namespace drivesim
