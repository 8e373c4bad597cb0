// Downloads (TransferService.h): stored drive files by drive revision or content version, a range
// of one for co-working, document revisions, templates and their thumbnails, co-edit contents and
// the signed-in account's portrait, streamed from the file store; and the two GET endpoints whose
// request names what it wants only in a body this service's HTTP layer does not read.
//
// The drive downloads (GET) carry the stored version's entity tag (ETag: its MD5 in quotes) and
// serve one byte range: "Range: bytes=N-" or "bytes=N-M" gets 206 with Content-Range, a range
// that starts at or past the end 416 with "Content-Range: bytes */SIZE"; an If-Range that is not
// the version's entity tag, a range of another form (several ranges, a suffix) or a service told
// not to serve ranges (setServesRanges) answers 200 with the whole file.
#include "Checks.h"
#include "MemberCheck.h"
#include "TransferInternal.h"

namespace drivesim {
namespace transfer {
namespace {

// A stored drive file of the signed-in user as the answer; by content version or drive revision.
Reply driveFile(Service& service, const Request& request, const std::string& fileId, int64_t fileRevision,
                int64_t driveRevision, int64_t start = 0, int64_t length = -1) {
    Json::Value node = drive::file(service, request.userId, fileId);
    if (!node.isObject() || node["fileType"].asString() != "FILE" ||
        node["fileStatus"].asString() != "NORMAL")
        return Reply::result(drive::kFileNotFound, "no such file");
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    const Version* v = st->find(request.userId, fileId, fileRevision, driveRevision);
    if (!v || (fileRevision == 0 && driveRevision == 0 && v->fileRevision != node["fileRevision"].asInt64()))
        return Reply::result(kNoContent, "no stored content for this file");
    if (start < 0 || start > v->size) return Reply::result(kInvalidRange, "the range starts past the end");
    const int64_t rest = v->size - start;
    return Reply::file(v->blob, start, length < 0 || length > rest ? rest : length,
                       "application/octet-stream");
}

// The first and last byte of the single range "bytes=N-" or "bytes=N-M" (last -1 when open);
// false for anything else.
bool parseRange(const std::string& value, int64_t* first, int64_t* last) {
    static const std::string prefix = "bytes=";
    if (value.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string spec = value.substr(prefix.size());
    const size_t dash = spec.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 18 || spec.size() - dash - 1 > 18) return false;
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    const auto digits = [](const std::string& t) {
        return t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(a) || !digits(b)) return false;
    *first = std::stoll(a);
    *last = b.empty() ? -1 : std::stoll(b);
    return *last < 0 || *last >= *first;
}

// A drive download by GET: the stored file, or the range of it the request asks for.
Reply driveDownload(Service& service, const Request& request, const std::string& fileId, int64_t fileRevision,
                    int64_t driveRevision) {
    Reply whole = driveFile(service, request, fileId, fileRevision, driveRevision);
    if (whole.bodyFile.empty()) return whole;  // not the file
    auto st = store(service);
    std::string md5;
    int64_t size = 0;
    bool servesRanges = true;
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        const Version* v = st->find(request.userId, fileId, fileRevision, driveRevision);
        if (!v || v->blob != whole.bodyFile) return whole;  // a new version came in meanwhile
        md5 = v->md5;
        size = v->size;
        servesRanges = st->servesRanges;
    }
    const std::string eTag = "\"" + md5 + "\"";
    whole.headers.emplace_back("ETag", eTag);
    int64_t first = 0, last = -1;
    if (!servesRanges || !request.hasHeader("Range") || !parseRange(request.header("Range"), &first, &last))
        return whole;
    if (request.hasHeader("If-Range") && request.header("If-Range") != eTag) return whole;
    if (first >= size) {
        Reply refused = Reply::result(kInvalidRange, "the range starts at or past the end of the file");
        refused.status = 416;
        refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return refused;
    }
    if (last < 0 || last >= size) last = size - 1;
    Reply part = Reply::file(whole.bodyFile, first, last - first + 1, whole.contentType);
    part.status = 206;
    part.headers = whole.headers;
    part.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                                   "/" + std::to_string(size));
    return part;
}

Reply coworkDownload(Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.nonEmpty("fileId");
    if (check.has("id")) check.nonEmpty("id");
    if (!check.ok()) return Reply::error(400, check.reason());
    for (const char* key : {"startPosition", "downloadSize"})
        if (!b[key].isInt64())
            return Reply::error(400, std::string("body member \"") + key + "\" must be an integer");
    const int64_t size = b["downloadSize"].asInt64();
    return driveFile(service, request, b["fileId"].asString(), 0, 0, b["startPosition"].asInt64(),
                     size > 0 ? size : -1);
}

Reply documentGet(Service& service, const Request& request) {
    const std::string id = checks::urlDecode(request.matches[0], false);
    const int64_t seed = std::stoll(request.matches[1]);
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    const Version* v = st->find(request.userId, id, seed, 0);
    if (!v || !v->document) return Reply::result(kNoContent, "no such document revision");
    return Reply::file(v->blob, 0, v->size, "application/json");
}

Reply templateFile(Service& service, const Request& request, bool thumbnail) {
    const std::string id = checks::urlDecode(request.matches[0], false);
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    auto it = st->templates.find(id);
    if (it == st->templates.end()) return Reply::result(kUnknownTemplate, "no such template");
    Reply reply;
    reply.contentType = "application/octet-stream";
    reply.body = thumbnail ? it->second.thumbnail : it->second.content;
    if (!thumbnail) reply.headers.emplace_back("x-quanterra-size", std::to_string(reply.body.size()));
    return reply;
}

Reply coeditDownload(Service& service, const Request& request) {
    const std::string key =
        checks::urlDecode(request.matches[0], false) + "/" + checks::urlDecode(request.matches[1], false);
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    auto it = st->coedit.find(key);
    if (it == st->coedit.end()) return Reply::result(kUnknownContent, "no such co-edit content");
    return Reply::file(it->second.blob, 0, it->second.size, "application/octet-stream");
}

Reply portrait(Service& service, const Request& request) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    auto it = st->portraits.find(request.userId);
    Reply reply;
    reply.contentType = it == st->portraits.end() ? "image/png" : it->second.contentType;
    reply.body = it == st->portraits.end() ? builtinPng() : it->second.bytes;
    return reply;
}

Reply unreadableGetBody(const Request& request) {
    return Reply::error(501,
                        "GET " + request.path +
                            " names what it wants only in its body, which this service's HTTP layer does not "
                            "read");
}

}  // namespace

void setServesRanges(Service& service, bool serves) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    st->servesRanges = serves;
}

void registerDownloadEndpoints(Service& service) {
    Service* s = &service;
    const EndpointOptions none{BodyKind::None, true};
    const EndpointOptions json{BodyKind::Json, true};
    service.addEndpoint("GET", "/api/1/drive/download/([^/]+)/(-?[0-9]{1,18})", none, [s](const Request& r) {
        const int64_t revision = std::stoll(r.matches[1]);
        if (revision <= 0) return Reply::result(kNoContent, "no content at drive revision " + r.matches[1]);
        return driveDownload(*s, r, checks::urlDecode(r.matches[0], false), 0, revision);
    });
    service.addEndpoint("GET", "/api/2/drive/download/([^/]+)/([0-9]{1,18})", none, [s](const Request& r) {
        return driveDownload(*s, r, checks::urlDecode(r.matches[0], false), std::stoll(r.matches[1]), 0);
    });
    serve(service, "POST", "/api/1/cowork/download/file", json, coworkDownload);
    serve(service, "GET", "/api/1/account/download/portrait", json, portrait);
    serve(service, "GET", "/api/2/vantreldocument/get/([^/]+)/([0-9]{1,9})", json, documentGet);
    service.addEndpoint("GET", "/api/2/vantreldocument/revision/restore", json,
                        [](const Request& r) { return unreadableGetBody(r); });
    service.addEndpoint("GET", "/api/1/shares/file", json,
                        [](const Request& r) { return unreadableGetBody(r); });
    service.addEndpoint("GET", "/api/2/document/template/download/([^/]+)", none,
                        [s](const Request& r) { return templateFile(*s, r, false); });
    service.addEndpoint("GET", "/api/2/document/template/thumbnail/download/([^/]+)", none,
                        [s](const Request& r) { return templateFile(*s, r, true); });
    serve(service, "GET", "/api/2/coedit/download/([^/]+)/([^/]+)", none, coeditDownload);
}

}  // namespace transfer
}  // namespace drivesim
