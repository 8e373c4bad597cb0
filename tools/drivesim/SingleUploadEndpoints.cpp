// Uploads in one multipart body (TransferService.h): the drive upload of a new or changed file,
// adding a file to a folder (by id or path), updating a file, a co-edit content, and the two
// support reports. Each body is read strictly against the endpoint's fields (Multipart.h); the
// file part's bytes become a blob of the file store and, for the drive kinds, the file's new
// content.
#include <sstream>

#include "Checks.h"
#include "TransferInternal.h"

namespace drivesim {
namespace transfer {
namespace {

// Fields several upload bodies carry.
const Field kFile = {"multipartFile", true, true, Value::Any};
// Shared field definitions that each endpoint's list reuses; the second member marks a file part,
// as supportReport's `!field.file` test shows, so kFile is the only file part here.
const Field kFileId = {"fileId", false, false, Value::NonEmpty};
const Field kEventId = {"eventId", false, false, Value::NonEmpty};
const Field kMd5 = {"md5", false, false, Value::Md5};
const Field kDate = {"date", false, true, Value::Date};
const Field kDriveId = {"driveId", false, false, Value::NonEmpty};
const Field kLastModified = {"lastModified", false, false, Value::Positive};
const Field kNeedUpdatePush = {"needUpdatePush", false, true, Value::Flag};
const Field kInflowRoute = {"inflowRoute", false, false, Value::NonEmpty};

// The folder an add names: parentId, else a path from the top folder, else the top folder; "" when
// it does not exist.
std::string folderOf(Service& service, const std::string& userId, const Form& form) {
    // parentId wins over path when both are sent. An id naming a file, a missing entry or a
    // non-NORMAL folder gives "" and does not fall back to the path.
    if (form.has("parentId")) {
        const std::string id = form.text("parentId");
        Json::Value folder = drive::file(service, userId, id);
        return folder.isObject() && folder["fileType"].asString() == "DIR" && folder["fileStatus"] == "NORMAL"
                   ? id
                   : std::string();
    }
    // The path is walked from the top folder one segment at a time. Empty segments are skipped, so
    // "/a//b/" resolves like "a/b", and a path with no non-empty segment yields the top folder
    // itself.
    std::string current = drive::kRootId;
    std::istringstream names(form.text("path"));
    std::string name;
    while (std::getline(names, name, '/')) {
        if (name.empty()) continue;
        // findChild gives "" for an absent child, which ends the walk at the first missing
        // segment.
        current = drive::findChild(service, userId, current, name);
        if (current.empty()) return "";
    }
    return current;
}

// Stores the file part's bytes as a new content of the drive: a CREATE (fileId empty) or an
// UPDATE of the drive tree by the request's device. The change's outcome (resultCode, fileId,
// revision, fileRevision, ...); `previousRevision` is the file's drive revision before.
Json::Value storeContent(Service& service, const Request& request, const Form& form,
                         const drive::Change& base, bool document, int64_t* previousRevision) {
    // The caller has already read the form with kFile, so the file part is taken as present.
    const multipart::Part* file = form.part("multipartFile");
    const std::string md5 = md5Hex(form.data(*file), file->length);
    // A client md5 is compared case-insensitively, and only when one was sent. On a mismatch
    // nothing is written to the store.
    if (!base.md5.empty() && !checks::iequals(base.md5, md5)) {
        Json::Value out;
        out["resultCode"] = kContentMismatch;
        out["resultMsg"] = "the md5 sent is not the md5 of the bytes sent";
        return out;
    }
    // The blob is written before the drive change is made. A failed write is reported as
    // resultCode -1 inside the outcome, not as an HTTP error.
    auto st = store(service);
    std::string blob, error;
    if (!st->writeBlob(form.data(*file), file->length, &blob, &error)) {
        Json::Value out;
        out["resultCode"] = -1;
        out["resultMsg"] = error;
        return out;
    }
    // The copy takes the md5 computed from the bytes, not the client's text, and the size from the
    // part's length.
    drive::Change change = base;
    change.md5 = md5;
    change.size = static_cast<int64_t>(file->length);
    return commitContent(service, request, change, blob, document, previousRevision);
}

Reply upload(Service& service, const Request& request) {
    // Built once on first call and then shared by every request to this endpoint.
    static const std::vector<Field> fields = {
        kFile,        kFileId, {"revision", false, true, Value::Decimal}, kEventId, kMd5, kNeedUpdatePush,
        kInflowRoute, kDate,
    };
    Form form(request);
    // Beyond the field rules, the file part must be sent as application/octet-stream.
    const std::string reason = readUpload(form, fields, "multipartFile", "file");
    if (!reason.empty()) return Reply::error(400, reason);
    const multipart::Part* file = form.part("multipartFile");
    drive::Change change;
    change.eventId = form.text("eventId");
    change.md5 = form.text("md5");
    // Whether fileId is present picks the kind of change. Without it, the file is created in the
    // top folder under the part's filename, and a part without a filename is refused.
    if (form.has("fileId")) {
        change.eventType = "UPDATE";
        change.fileId = form.text("fileId");
        change.lastRevision = form.number("revision");
    } else {
        if (file->fileName.empty()) return Reply::error(400, "a new file needs a filename");
        change.eventType = "CREATE";
        change.fileType = "FILE";
        change.parentId = drive::kRootId;
        change.name = file->fileName;
    }
    int64_t previous = 0;
    Json::Value outcome = storeContent(service, request, form, change, false, &previous);
    const int code = outcome["resultCode"].asInt();
    // A nonzero drive result is answered as a result code with its message, not as an HTTP 400.
    if (code != 0) return Reply::result(code, outcome["resultMsg"].asString());
    Json::Value extra(Json::objectValue);
    extra["srcFileId"] = outcome["fileId"];
    extra["result"] = uploadResult(change.eventId, outcome, previous);
    return Reply::ok(extra);
}

// The answer of an add or update: the drive revision and the file as it now is.
Reply fileAnswer(Service& service, const Request& request, const std::string& eventId,
                 const Json::Value& outcome) {
    const int code = outcome["resultCode"].asInt();
    if (code != 0) return Reply::result(code, outcome["resultMsg"].asString());
    Json::Value extra(Json::objectValue);
    extra["eventId"] = eventId;
    // The reply shows the file as re-read from the drive after the change, without its status.
    extra["revision"] = static_cast<Json::Int>(outcome["revision"].asInt64());
    extra["file"] = drive::file(service, request.userId, outcome["fileId"].asString());
    extra["file"].removeMember("fileStatus");
    return Reply::ok(extra);
}

// An optional file part. When present, checkThumbnail requires its exact name and type.
const Field kThumbnail = {"thumbnail", true, false, Value::Any};

std::string checkThumbnail(const Form& form) {
    const multipart::Part* thumbnail = form.part("thumbnail");
    if (!thumbnail) return "";
    if (thumbnail->fileName != "thumbnail.png" || thumbnail->contentType != "image/png")
        return "the thumbnail part must be thumbnail.png of type image/png";
    return "";
}

Reply addFile(Service& service, const Request& request) {
    static const std::vector<Field> fields = {
        kFile,
        {"vantrelDocument", false, false, Value::True},
        {"originExt", false, false, Value::Any},
        {"parentId", false, false, Value::NonEmpty},
        {"path", false, false, Value::NonEmpty},
        {"name", false, false, Value::NonEmpty},
        kEventId,
        kMd5,
        kDriveId,
        kLastModified,
        kInflowRoute,
        kDate,
        kThumbnail,
    };
    Form form(request);
    std::string reason = form.read(fields);
    if (reason.empty()) reason = checkThumbnail(form);
    // Comparing the two presence flags with != rejects a body that carries exactly one of them.
    if (reason.empty() && form.has("vantrelDocument") != form.has("originExt"))
        reason = "vantrelDocument and originExt are sent together";
    if (!reason.empty()) return Reply::error(400, reason);
    // An explicit name wins over the part's filename. For example, name "b.txt" with a part named
    // "a.txt" creates "b.txt".
    const std::string name = form.has("name") ? form.text("name") : form.part("multipartFile")->fileName;
    // An empty name here is a result code, not a 400, because the body itself was well formed.
    if (name.empty()) return Reply::result(kMissingField, "the new file has no name");
    // A missing or unusable folder ends the add before any bytes are stored.
    const std::string folder = folderOf(service, request.userId, form);
    if (folder.empty()) return Reply::result(drive::kFileNotFound, "no such folder");
    drive::Change change;
    change.eventType = "CREATE";
    change.fileType = "FILE";
    change.eventId = form.text("eventId");
    change.parentId = folder;
    change.name = name;
    change.md5 = form.text("md5");
    change.lastModified = form.number("lastModified");
    int64_t previous = 0;
    Json::Value outcome =
        storeContent(service, request, form, change, form.has("vantrelDocument"), &previous);
    return fileAnswer(service, request, change.eventId, outcome);
}

Reply updateFile(Service& service, const Request& request) {
    static const std::vector<Field> fields = {
        kFile,
        kFileId,
        {"lastRevision", false, true, Value::Decimal},
        kLastModified,
        kEventId,
        kMd5,
        kDate,
        kDriveId,
        kNeedUpdatePush,
        {"fileModificationType", false, false, Value::NonEmpty},
        kThumbnail,
    };
    Form form(request);
    std::string reason = form.read(fields);
    if (reason.empty()) reason = checkThumbnail(form);
    if (!reason.empty()) return Reply::error(400, reason);
    // fileId is optional in the field list, so its absence is answered here as a missing-field
    // result.
    if (!form.has("fileId")) return Reply::result(kMissingField, "an update names the file by fileId");
    drive::Change change;
    change.eventType = "UPDATE";
    change.fileId = form.text("fileId");
    change.eventId = form.text("eventId");
    change.md5 = form.text("md5");
    change.lastRevision = form.number("lastRevision");
    change.lastModified = form.number("lastModified");
    int64_t previous = 0;
    Json::Value outcome = storeContent(service, request, form, change, false, &previous);
    return fileAnswer(service, request, change.eventId, outcome);
}

Reply coeditUpload(Service& service, const Request& request) {
    static const std::vector<Field> fields = {kFile,
                                              {"coeditId", false, false, Value::NonEmpty},
                                              {"ext", false, false, Value::NonEmpty},
                                              {"contentType", false, true, Value::Decimal},
                                              kMd5,
                                              kDate};
    Form form(request);
    std::string reason = form.read(fields);
    if (!reason.empty()) return Reply::error(400, reason);
    if (!form.has("coeditId")) return Reply::result(kMissingField, "a co-edit content names its coeditId");
    const multipart::Part* file = form.part("multipartFile");
    const std::string md5 = md5Hex(form.data(*file), file->length);
    // The md5 check is skipped when no md5 was sent.
    if (form.has("md5") && !checks::iequals(form.text("md5"), md5))
        return Reply::result(kContentMismatch, "the md5 sent is not the md5 of the bytes sent");
    auto st = store(service);
    std::string blob, error;
    // Unlike storeContent, a failed write is answered here as HTTP 500.
    if (!st->writeBlob(form.data(*file), file->length, &blob, &error)) return Reply::error(500, error);
    // The counter is read and incremented under the store's mutex, so concurrent uploads get
    // distinct ids. If the counter is 7, the id is "C7" and the counter becomes 8.
    std::lock_guard<std::mutex> lock(st->mutex);
    const std::string contentId = "C" + std::to_string(st->nextContent++);
    Version v;
    v.md5 = md5;
    v.size = static_cast<int64_t>(file->length);
    v.blob = blob;
    // Contents are keyed by co-edit id and content id, e.g. "doc1/C7", so the same content id
    // under two co-edits does not collide.
    st->coedit[form.text("coeditId") + "/" + contentId] = v;
    Json::Value extra(Json::objectValue);
    extra["contentId"] = contentId;
    return Reply::ok(extra);
}

Reply supportReport(Service& service, const Request& request, const std::vector<Field>& fields) {
    Form form(request);
    std::string reason = form.read(fields);
    if (!reason.empty()) return Reply::error(400, reason);
    SupportReport report;
    report.path = request.path;
    // Only non-file fields that were actually sent are recorded as text, so absent optional fields
    // leave no key.
    for (const Field& field : fields) {
        if (!field.file && form.has(field.name)) report.fields[field.name] = form.text(field.name);
    }
    // Only the attachment's name, md5 and size are kept in the report, not its bytes.
    if (const multipart::Part* attachment = form.part("attachment")) {
        report.hasAttachment = true;
        report.attachmentName = attachment->fileName;
        report.attachmentMd5 = md5Hex(form.data(*attachment), attachment->length);
        report.attachmentSize = static_cast<int64_t>(attachment->length);
    }
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    st->reports.push_back(report);
    // The reply body is the JSON string "200", not a number.
    return Reply::json(Json::Value("200"));
}

}  // namespace

std::string readUpload(Form& form, const std::vector<Field>& fields, const char* file, const char* what) {
    std::string reason = form.read(fields);
    // The file part is looked up only after read succeeded, so the field rules have already
    // required it.
    if (reason.empty() && form.part(file)->contentType != "application/octet-stream")
        reason = std::string("the ") + what + " part's Content-Type must be application/octet-stream";
    return reason;
}

// The drive upload's "result": the stored content's change and the file's revision before it.
Json::Value uploadResult(const std::string& eventId, const Json::Value& outcome, int64_t previous) {
    Json::Value result(Json::objectValue);
    result["resultCode"] = 0;
    result["resultMsg"] = "success";
    result["eventId"] = eventId;
    result["fileId"] = outcome["fileId"];
    result["copiedFileId"] = "";
    result["parentId"] = outcome["parentId"];
    result["targetName"] = outcome["targetName"];
    result["fileType"] = outcome["fileType"];
    result["fileStatus"] = outcome["fileStatus"];
    result["vantrelDocumentBody"] = "";
    result["lastModified"] = outcome["lastModified"];
    result["revision"] = outcome["revision"].asInt64();
    // srcRevision is the file's revision before this content. The new drive revision fills both
    // revision and revisionLastModified.
    result["srcRevision"] = static_cast<Json::Int64>(previous);
    result["revisionLastModified"] = outcome["revision"].asInt64();
    result["fileRevision"] = outcome["fileRevision"].asInt64();
    result["size"] = outcome["size"];
    result["recursive"] = false;
    result["isDoubtful"] = false;
    return result;
}

// The list is copied while the mutex is held, so callers can use it without locking.
std::vector<SupportReport> supportReports(Service& service) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    return st->reports;
}

void registerSingleUploadEndpoints(Service& service) {
    // The support lambdas capture this pointer, so the service must outlive its endpoints.
    Service* s = &service;
    const EndpointOptions multipartBody{BodyKind::Any, true};
    const EndpointOptions supportBody{BodyKind::Any, false};
    serve(service, "POST", "/api/1/drive/upload", multipartBody, upload);
    serve(service, "POST", "/api/1/drive/addfile", multipartBody, addFile);
    serve(service, "POST", "/api/1/drive/updatefile", multipartBody, updateFile);
    serve(service, "POST", "/api/2/coedit/upload", multipartBody, coeditUpload);
    // The two support endpoints share supportReport and differ only in the field list each lambda
    // passes.
    service.addEndpoint("POST", "/api/pc/cs", supportBody, [s](const Request& r) {
        static const std::vector<Field> fields = {
            {"questiontype", false, true, Value::Decimal},
            {"name", false, false, Value::NonEmpty},
            {"email", false, false, Value::NonEmpty},
            {"title", false, false, Value::NonEmpty},
            {"content", false, false, Value::NonEmpty},
            {"product", false, false, Value::NonEmpty},
            {"device", false, true, Value::Decimal},
            {"os", false, true, Value::Decimal},
            {"os_version", false, false, Value::NonEmpty},
            {"product_version", false, false, Value::NonEmpty},
            {"contact_path", false, false, Value::NonEmpty},
            {"ip_address", false, false, Value::NonEmpty},
            {"lang", false, false, Value::NonEmpty},
            {"attachment", true, false, Value::Any},
        };
        return supportReport(*s, r, fields);
    });
    service.addEndpoint("POST", "/api/pc/qnalogfile", supportBody, [s](const Request& r) {
        // Unlike the /cs report, this one requires reference_id, type and the attachment.
        static const std::vector<Field> fields = {
            {"reference_id", false, true, Value::Any},
            {"type", false, true, Value::Any},
            {"attachment", true, true, Value::Any},
        };
        return supportReport(*s, r, fields);
    });
}

}  // namespace transfer
}  // namespace drivesim
