// Upload, download and support-report endpoints (see TransferService.h).
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <vector>

#include "AccountService.h"
#include "Checks.h"
#include "DriveService.h"
#include "DriveSim.h"
#include "Families.h"
#include "HostSystem.h"
#include "MemberCheck.h"
#include "Multipart.h"
#include "TransferService.h"

namespace drivesim {
namespace transfer {
namespace {

// A 1x1 PNG picture: the built-in portrait and template thumbnails.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
    0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
    0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// sizeof on the array counts every byte of the table, since there is no terminator to stop at.
std::string builtinPng() { return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng); }

// Bytes of a built-in template: a recognisable pattern of `size` bytes.
std::string templateBytes(const std::string& id, size_t size) {
    // Byte i is (i*7 + 13*id.size() + last character of id) mod 256. For id "ab" (size 2, 'b' =
    // 98), byte 0 is 124 and byte 1 is 131. The id must not be empty, because back() reads its
    // last character.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + id.size() * 13 + id.back()) & 0xff);
    return bytes;
}

// Lowercase hexadecimal MD5 of the bytes, always 32 characters; "" when the digest cannot be
// computed.
std::string md5Hex(const char* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr) != 1) return "";
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so the byte 0xa5 becomes "a5".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// Turns a 32-digit hex MD5 back into its 16 raw bytes and encodes them in Base64. 16 bytes give 24
// characters ending in "==", which is the form Value::Md5Base64 accepts. Any other length gives
// "".
std::string md5Base64(const std::string& hex) {
    unsigned char raw[16];
    if (hex.size() != 32) return "";
    for (size_t i = 0; i < 16; ++i)
        raw[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    // 32 bytes hold the 24 characters plus the terminating zero that EVP_EncodeBlock writes.
    unsigned char text[32];
    const int n = EVP_EncodeBlock(text, raw, 16);
    return std::string(reinterpret_cast<const char*>(text), n > 0 ? static_cast<size_t>(n) : 0);
}

// One stored content version of a drive file.
struct Version {
    // The file's content version taken from the change's outcome; 0 for co-edit contents, which
    // never pass through the drive.
    int64_t fileRevision = 0;
    int64_t driveRevision = 0;  // the drive revision the content arrived with
    std::string md5;
    int64_t size = 0;
    std::string blob;  // the file holding the bytes
    // Set only for contents added as documents by addFile; documentGet serves only these.
    bool document = false;
};

// A template's bytes and thumbnail, as served by templateFile; built-in ones are made in Store's
// constructor, and others come from addTemplate.
struct Template {
    std::string name;
    std::string content;
    std::string thumbnail;
};

struct Picture {
    std::string bytes;
    std::string contentType;
};

// A chunk of a divided upload as stored.
struct Chunk {
    std::string blob;
    std::string md5;  // hex, of the bytes as they arrived
    int64_t size = 0;
    std::string eTag;
    // For a finalize with no fileId, the new file takes its name from the lowest-indexed chunk's
    // filename.
    std::string fileName;  // the chunk part's filename
};

// A divided upload: the chunks that arrived under its identifier, until a finalize makes them the
// content of a drive file. A finished upload keeps the finalize's list and answer, so a repeated
// finalize (its first answer lost) gets the same answer again.
struct DividedUpload {
    std::string userId;
    std::string fileId;  // the file it was issued for; "" for a new file
    // Keyed by chunkIndex (1 or more); the map's ordering is what makes assembly follow index
    // order.
    std::map<int64_t, Chunk> chunks;
    // Set while finishUpload runs outside the uploads lock, so a second finalize in that time is
    // refused.
    bool finalizing = false;  // a finalize is assembling it
    bool finished = false;
    // The chunkInfos of the finalize that succeeded; a repeated finalize must match it exactly to
    // get the stored answer.
    Json::Value finishedList;
    Json::Value answer;
};

// The state all of these endpoints share, one per Service. `mutex` guards the blob folder and blob
// counter, the stored versions, co-edit contents, templates, portraits and reports. Blob bytes are
// written outside the lock, under unique names.
struct Store {
    std::mutex mutex;
    // Guards `uploads` and the counters below; taken alone (never with another lock held by the
    // same thread except the drive family's, which never waits for this family's locks).
    std::mutex uploadsMutex;
    std::map<std::string, DividedUpload> uploads;
    // Source of upload ids "UP1", "UP2", ...; guarded by uploadsMutex.
    int64_t nextUpload = 1;
    int64_t nextETag = 1;
    std::string dir;  // the blobs; created on first use, removed with the service
    int64_t nextBlob = 1;
    int64_t nextContent = 1;
    std::map<std::string, std::map<std::string, std::vector<Version>>> files;  // user -> fileId -> versions
    std::map<std::string, Version> coedit;                                     // coeditId + "/" + contentId
    std::map<std::string, Template> templates;
    std::map<std::string, Picture> portraits;
    std::vector<SupportReport> reports;
    // Every blob path handed out, removed when the store is destroyed.
    std::vector<std::string> blobs;

    // Each built-in template gets 96 KiB (98304 bytes) of its pattern and the built-in 1x1 picture
    // as its thumbnail.
    Store() {
        for (const char* id : kBuiltinTemplateIds)
            templates[id] =
                Template{std::string("Template ") + id, templateBytes(id, 96 * 1024), builtinPng()};
    }
    ~Store() {
        for (const std::string& blob : blobs) host::removeFile(blob);
        if (!dir.empty()) host::removeDirectory(dir);
    }

    // A new blob file opened for writing into `file` (the caller holds no lock: blobs have
    // unique names); false with `error` set when it cannot be created.
    bool newBlob(host::OutputFile& file, std::string* path, std::string* error) {
        {
            // The folder is created on first use under the lock, so two threads cannot both create
            // one; the counter gives each blob a distinct name.
            std::lock_guard<std::mutex> lock(mutex);
            if (dir.empty()) {
                dir = host::makeTempDirectory("drivesim-store-");
                if (dir.empty()) {
                    *error = "cannot create the service's store folder";
                    return false;
                }
            }
            *path = dir + "/blob-" + std::to_string(nextBlob++);
            blobs.push_back(*path);
        }
        // Only the name is reserved under the lock; creating and writing the file happen without
        // it.
        if (!file.create(*path, host::Access::OwnerOnly, true)) {
            *error = "cannot store the content";
            return false;
        }
        return true;
    }

    // Writes bytes into a new blob file.
    bool writeBlob(const char* data, size_t size, std::string* path, std::string* error) {
        host::OutputFile file;
        if (!newBlob(file, path, error)) return false;
        const bool wrote = file.write(data, size);
        // close() runs even when the write failed, so the file is always closed; success needs
        // both steps to succeed.
        const bool ok = file.close() && wrote;
        if (!ok) *error = "cannot store the content";
        return ok;
    }

    // The version of a drive file a download asks for: by content version (0: the latest) or, for
    // a drive revision, the last content that arrived at or before it.
    const Version* find(const std::string& userId, const std::string& fileId, int64_t fileRevision,
                        int64_t driveRevision) {
        auto user = files.find(userId);
        if (user == files.end()) return nullptr;
        auto file = user->second.find(fileId);
        if (file == user->second.end() || file->second.empty()) return nullptr;
        const std::vector<Version>& versions = file->second;
        // By drive revision: versions are walked in stored order and the last one that arrived at
        // or before the asked revision is kept. With versions at drive revisions 3, 7 and 12,
        // asking for 10 gives the one at 7, and asking for 2 gives null.
        if (driveRevision > 0) {
            const Version* found = nullptr;
            for (const Version& v : versions)
                if (v.driveRevision <= driveRevision) found = &v;
            return found;
        }
        // Content version 0 means the most recently appended version.
        if (fileRevision == 0) return &versions.back();
        for (const Version& v : versions)
            if (v.fileRevision == fileRevision) return &v;
        return nullptr;
    }
};

// The Store kept as this service's extension, shared by every endpoint in this file.
std::shared_ptr<Store> store(Service& service) { return service.extension<Store>(); }

bool readBlob(const std::string& path, std::string* content) { return host::readFile(path, *content); }

// ---- reading a multipart body -------------------------------------------------------------

enum class Value { Any, NonEmpty, Decimal, Positive, Flag, Date, Md5, Md5Base64, True };

// One expected multipart part. `file` parts must carry a filename and a Content-Type; text parts
// must carry neither and have their value checked against `value`.
struct Field {
    const char* name;
    bool file;
    bool required;
    Value value;
};

// "" when the text value has the field's form, else a reason quoting it. Only the shape is
// checked: a Date such as "9999-99-99" passes.
std::string checkValue(const Field& field, const std::string& v) {
    // At most 18 digits keeps any accepted value inside int64_t, so the later std::stoll cannot
    // overflow.
    static const std::regex decimal("-?[0-9]{1,18}");
    // No leading zero, so "0" and "01" are refused and the smallest accepted value is 1.
    static const std::regex positive("[1-9][0-9]{0,17}");
    static const std::regex date("[0-9]{4}-[0-9]{2}-[0-9]{2}");
    static const std::regex md5("[0-9a-fA-F]{32}");
    // 22 characters plus "==" is the 24-character Base64 form of a 16-byte MD5.
    static const std::regex md5Base64("[A-Za-z0-9+/]{22}==");
    const std::string where = std::string("field \"") + field.name + "\" ";
    switch (field.value) {
        case Value::Any:
            return "";
        case Value::NonEmpty:
            return v.empty() ? where + "must not be sent empty" : "";
        case Value::Decimal:
            return std::regex_match(v, decimal) ? "" : where + "must be a decimal number, got '" + v + "'";
        case Value::Positive:
            return std::regex_match(v, positive) ? "" : where + "must be a number above 0, got '" + v + "'";
        case Value::Flag:
            return v == "true" || v == "false" ? "" : where + "must be true or false, got '" + v + "'";
        case Value::Date:
            return std::regex_match(v, date) ? "" : where + "must be a date YYYY-MM-DD, got '" + v + "'";
        case Value::Md5:
            return std::regex_match(v, md5) ? "" : where + "must be 32 hexadecimal digits, got '" + v + "'";
        case Value::Md5Base64:
            return std::regex_match(v, md5Base64)
                       ? ""
                       : where + "must be an MD5 in Base64 (24 characters), got '" + v + "'";
        case Value::True:
            return v == "true" ? "" : where + "is sent only as true, got '" + v + "'";
    }
    return "";
}

// A multipart body read against an endpoint's fields.
class Form {
public:
    explicit Form(const Request& request) : m_request(request) {}

    // "" when the body is well formed and holds the fields in their order, each at most once,
    // every required one, with values of their form; else the reason.
    std::string read(const std::vector<Field>& fields) {
        // The boundary must be the fixed prefix, then 17 digits, then 16 lowercase hex digits.
        static const std::regex boundaryForm("--VantrelCloudBoundary-_##\\$\\$[0-9]{17}[0-9a-f]{16}");
        std::string reason =
            multipart::parse(m_request.header("Content-Type"), m_request.body, &m_boundary, &m_parts);
        if (!reason.empty()) return reason;
        if (!std::regex_match(m_boundary, boundaryForm))
            return "the boundary '" + m_boundary +
                   "' is not the prefix --VantrelCloudBoundary-_##$$, 17 digits of local time and 16 random "
                   "hex "
                   "digits";
        // Parts must follow the order of `fields`. Each part's field index must be at least
        // `next`. With fields [a, b, c], the parts a, c pass; c, b fails because b's index 1 is
        // below next = 3; a, a fails as repeated.
        size_t next = 0;  // fields before this index are behind us
        for (const multipart::Part& part : m_parts) {
            size_t index = 0;
            while (index < fields.size() && part.name != fields[index].name) ++index;
            if (index == fields.size()) return "unexpected part \"" + part.name + "\"";
            if (index < next) return "part \"" + part.name + "\" is repeated or out of order";
            next = index + 1;
            const Field& field = fields[index];
            if (field.file) {
                if (!part.hasFileName) return "part \"" + part.name + "\" carries a file but has no filename";
                if (!part.hasContentType) return "part \"" + part.name + "\" has no Content-Type";
            } else {
                if (part.hasFileName || part.hasContentType)
                    return "text field \"" + part.name + "\" must have neither a filename nor a Content-Type";
                // The raw bytes of a text part are its value; file parts are never value-checked
                // here.
                reason = checkValue(field, text(part));
                if (!reason.empty()) return reason;
            }
            // m_found keeps pointers into m_parts, so the accessors below are meaningful only
            // after read() has returned "".
            m_found[part.name] = &part;
        }
        for (const Field& field : fields)
            if (field.required && !m_found.count(field.name))
                return std::string("required part \"") + field.name + "\" is missing";
        return "";
    }

    // Whether a part of this name was present in the body.
    bool has(const std::string& name) const { return m_found.count(name) > 0; }
    const multipart::Part* part(const std::string& name) const {
        auto it = m_found.find(name);
        return it == m_found.end() ? nullptr : it->second;
    }
    std::string text(const std::string& name) const {
        const multipart::Part* p = part(name);
        return p ? text(*p) : std::string();
    }
    // Absent fields give 0. Callers use this on Decimal or Positive fields, whose checked form
    // keeps std::stoll in range.
    int64_t number(const std::string& name) const {
        const std::string v = text(name);
        return v.empty() ? 0 : std::stoll(v);
    }
    // Points into the request body at the part's start; the part's length says how many bytes
    // belong to it.
    const char* data(const multipart::Part& p) const { return m_request.body.data() + p.offset; }

private:
    // Copies the part's bytes out of the body.
    std::string text(const multipart::Part& p) const { return m_request.body.substr(p.offset, p.length); }

    const Request& m_request;
    std::string m_boundary;
    std::vector<multipart::Part> m_parts;
    std::map<std::string, const multipart::Part*> m_found;
};

// The device of the request's session (changes it makes do not come back in its own syncs).
std::string deviceOf(Service& service, const Request& request) {
    // With no SID cookie an empty session id is looked up; an empty device falls back to
    // "unknown-device".
    auto sid = request.cookies.find("SID");
    std::string device = account::sessionDevice(service, sid == request.cookies.end() ? "" : sid->second);
    return device.empty() ? "unknown-device" : device;
}

// The folder an add names: parentId, else a path from the top folder, else the top folder; "" when
// it does not exist.
std::string folderOf(Service& service, const std::string& userId, const Form& form) {
    // parentId wins over path. It counts only when it names a folder ("DIR") whose status is
    // NORMAL; otherwise "" is returned.
    if (form.has("parentId")) {
        const std::string id = form.text("parentId");
        Json::Value folder = drive::file(service, userId, id);
        return folder.isObject() && folder["fileType"].asString() == "DIR" && folder["fileStatus"] == "NORMAL"
                   ? id
                   : std::string();
    }
    // Without parentId the path is walked from the top folder one segment at a time; no path at
    // all gives the top folder.
    std::string current = drive::kRootId;
    const std::string path = form.text("path");
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(pos, end - pos);
        pos = end + 1;
        // Empty segments are skipped, so "/docs//sub/" walks the same as "docs/sub".
        if (name.empty()) continue;
        current = drive::findChild(service, userId, current, name);
        if (current.empty()) return "";
    }
    return current;
}

Json::Value commitContent(Service& service, const Request& request, const drive::Change& change,
                          const std::string& blob, bool document, int64_t* previousRevision);

// Stores the file part's bytes as a new content of the drive: a CREATE (fileId empty) or an
// UPDATE of the drive tree by the request's device. The change's outcome (resultCode, fileId,
// revision, fileRevision, ...); `previousRevision` is the file's drive revision before.
Json::Value storeContent(Service& service, const Request& request, const Form& form,
                         const drive::Change& base, bool document, int64_t* previousRevision) {
    // Every caller lists multipartFile as required, so read() has already ensured this part
    // exists.
    const multipart::Part* file = form.part("multipartFile");
    const std::string md5 = md5Hex(form.data(*file), file->length);
    // A sent md5 is compared case-insensitively with the computed hex. On a mismatch nothing is
    // stored and kContentMismatch comes back.
    if (!base.md5.empty() && !checks::iequals(base.md5, md5)) {
        Json::Value out;
        out["resultCode"] = kContentMismatch;
        out["resultMsg"] = "the md5 sent is not the md5 of the bytes sent";
        return out;
    }
    auto st = store(service);
    std::string blob, error;
    // The blob is written before the store lock is taken, so large contents do not hold the lock
    // while they are written.
    if (!st->writeBlob(form.data(*file), file->length, &blob, &error)) {
        Json::Value out;
        out["resultCode"] = -1;
        out["resultMsg"] = error;
        return out;
    }
    drive::Change change = base;
    // The change carries the computed lowercase MD5 and the true size, whatever md5 the client
    // sent.
    change.md5 = md5;
    change.size = static_cast<int64_t>(file->length);
    return commitContent(service, request, change, blob, document, previousRevision);
}

// Makes a stored blob (change.md5 and change.size describe it) the new content of a drive file
// through the change; the change's outcome. The blob goes when the change is refused.
Json::Value commitContent(Service& service, const Request& request, const drive::Change& change,
                          const std::string& blob, bool document, int64_t* previousRevision) {
    auto st = store(service);
    // The store lock is held across applyChange, so for each file versions are appended in the
    // order the drive applied their changes.
    std::lock_guard<std::mutex> lock(st->mutex);
    if (!change.fileId.empty()) {
        // For an UPDATE the file's drive revision before the change; it stays at the caller's 0
        // for a CREATE.
        Json::Value before = drive::file(service, request.userId, change.fileId);
        *previousRevision = before.isObject() ? before["lastRevision"].asInt64() : 0;
    }
    Json::Value outcome = drive::applyChange(service, request.userId, change, deviceOf(service, request));
    // A refused change stores no version, and its blob is deleted.
    if (outcome["resultCode"].asInt() != 0) {
        host::removeFile(blob);
        return outcome;
    }
    Version v;
    v.fileRevision = outcome["fileRevision"].asInt64();
    v.driveRevision = outcome["revision"].asInt64();
    v.md5 = change.md5;
    v.size = change.size;
    v.blob = blob;
    v.document = document;
    // Keyed by the outcome's fileId, which for a CREATE is the newly made file's id.
    st->files[request.userId][outcome["fileId"].asString()].push_back(v);
    return outcome;
}

// ---- uploads ----------------------------------------------------------------------------

// The drive upload's "result": the stored content's change and the file's revision before it.
Json::Value uploadResult(const std::string& eventId, const Json::Value& outcome, int64_t previous) {
    // Copies the outcome's file fields. srcRevision is the revision before the change.
    // revisionLastModified repeats the new drive revision. copiedFileId and the document body are
    // always empty.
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
    result["srcRevision"] = static_cast<Json::Int64>(previous);
    result["revisionLastModified"] = outcome["revision"].asInt64();
    result["fileRevision"] = outcome["fileRevision"].asInt64();
    result["size"] = outcome["size"];
    result["recursive"] = false;
    result["isDoubtful"] = false;
    return result;
}

Reply upload(Service& service, const Request& request) {
    // Parts must arrive in this order. "revision" is required even for a new file, though only an
    // UPDATE uses it.
    static const std::vector<Field> fields = {
        {"multipartFile", true, true, Value::Any},
        {"fileId", false, false, Value::NonEmpty},
        {"revision", false, true, Value::Decimal},
        {"eventId", false, false, Value::NonEmpty},
        {"md5", false, false, Value::Md5},
        {"needUpdatePush", false, true, Value::Flag},
        {"inflowRoute", false, false, Value::NonEmpty},
        {"date", false, true, Value::Date},
    };
    Form form(request);
    std::string reason = form.read(fields);
    if (!reason.empty()) return Reply::error(400, reason);
    const multipart::Part* file = form.part("multipartFile");
    // The Content-Type must be exactly this string; any other value is refused with 400.
    if (file->contentType != "application/octet-stream")
        return Reply::error(400, "the file part's Content-Type must be application/octet-stream");
    drive::Change change;
    change.eventId = form.text("eventId");
    change.md5 = form.text("md5");
    // With fileId, the content replaces that file's, checked against the revision sent. Without
    // it, a new file named after the part's filename is made in the top folder.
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
    // A refusal from the store or the drive comes back as a result code, not as an HTTP error.
    if (code != 0) return Reply::result(code, outcome["resultMsg"].asString());
    Json::Value extra(Json::objectValue);
    extra["srcFileId"] = outcome["fileId"];
    extra["result"] = uploadResult(change.eventId, outcome, previous);
    return Reply::ok(extra);
}

// The answer of an add or update: the drive revision and the file as it now is.
Reply fileAnswer(Service& service, const Request& request, const std::string& eventId,
                 const Json::Value& outcome) {
    // On success the file is read again from the drive, so the answer shows it after the change,
    // with fileStatus left out.
    const int code = outcome["resultCode"].asInt();
    if (code != 0) return Reply::result(code, outcome["resultMsg"].asString());
    Json::Value extra(Json::objectValue);
    extra["eventId"] = eventId;
    extra["revision"] = static_cast<Json::Int>(outcome["revision"].asInt64());
    extra["file"] = drive::file(service, request.userId, outcome["fileId"].asString());
    extra["file"].removeMember("fileStatus");
    return Reply::ok(extra);
}

// The optional thumbnail part shared by add and update; it is checked but its bytes are never
// stored.
const Field kThumbnail = {"thumbnail", true, false, Value::Any};

std::string checkThumbnail(const Form& form) {
    const multipart::Part* thumbnail = form.part("thumbnail");
    if (!thumbnail) return "";
    // A thumbnail is accepted only as "thumbnail.png" with type image/png; an absent one passes.
    if (thumbnail->fileName != "thumbnail.png" || thumbnail->contentType != "image/png")
        return "the thumbnail part must be thumbnail.png of type image/png";
    return "";
}

Reply addFile(Service& service, const Request& request) {
    static const std::vector<Field> fields = {
        {"multipartFile", true, true, Value::Any},
        {"vantrelDocument", false, false, Value::True},
        {"originExt", false, false, Value::Any},
        {"parentId", false, false, Value::NonEmpty},
        {"path", false, false, Value::NonEmpty},
        {"name", false, false, Value::NonEmpty},
        {"eventId", false, false, Value::NonEmpty},
        {"md5", false, false, Value::Md5},
        {"driveId", false, false, Value::NonEmpty},
        {"lastModified", false, false, Value::Positive},
        {"inflowRoute", false, false, Value::NonEmpty},
        {"date", false, true, Value::Date},
        kThumbnail,
    };
    Form form(request);
    std::string reason = form.read(fields);
    if (reason.empty()) reason = checkThumbnail(form);
    // The document flag and originExt must be both present or both absent.
    if (reason.empty() && form.has("vantrelDocument") != form.has("originExt"))
        reason = "vantrelDocument and originExt are sent together";
    if (!reason.empty()) return Reply::error(400, reason);
    // The name field wins over the file part's filename; if both are empty, the add fails with
    // kMissingField.
    const std::string name = form.has("name") ? form.text("name") : form.part("multipartFile")->fileName;
    if (name.empty()) return Reply::result(kMissingField, "the new file has no name");
    const std::string folder = folderOf(service, request.userId, form);
    // The folder is resolved before anything is stored, so a missing folder writes no blob.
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
        {"multipartFile", true, true, Value::Any},
        {"fileId", false, false, Value::NonEmpty},
        {"lastRevision", false, true, Value::Decimal},
        {"lastModified", false, false, Value::Positive},
        {"eventId", false, false, Value::NonEmpty},
        {"md5", false, false, Value::Md5},
        {"date", false, true, Value::Date},
        {"driveId", false, false, Value::NonEmpty},
        {"needUpdatePush", false, true, Value::Flag},
        {"fileModificationType", false, false, Value::NonEmpty},
        kThumbnail,
    };
    Form form(request);
    std::string reason = form.read(fields);
    if (reason.empty()) reason = checkThumbnail(form);
    if (!reason.empty()) return Reply::error(400, reason);
    // fileId is optional at the form level, so its absence comes back as a result code rather than
    // a 400.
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
    static const std::vector<Field> fields = {
        {"multipartFile", true, true, Value::Any}, {"coeditId", false, false, Value::NonEmpty},
        {"ext", false, false, Value::NonEmpty},    {"contentType", false, true, Value::Decimal},
        {"md5", false, false, Value::Md5},         {"date", false, true, Value::Date},
    };
    Form form(request);
    std::string reason = form.read(fields);
    if (!reason.empty()) return Reply::error(400, reason);
    // coeditId is optional at the form level; a missing one gives kMissingField rather than a 400.
    if (!form.has("coeditId")) return Reply::result(kMissingField, "a co-edit content names its coeditId");
    const multipart::Part* file = form.part("multipartFile");
    const std::string md5 = md5Hex(form.data(*file), file->length);
    if (form.has("md5") && !checks::iequals(form.text("md5"), md5))
        return Reply::result(kContentMismatch, "the md5 sent is not the md5 of the bytes sent");
    auto st = store(service);
    std::string blob, error;
    if (!st->writeBlob(form.data(*file), file->length, &blob, &error)) return Reply::error(500, error);
    // The blob is already written; the lock only covers the counter and the map.
    std::lock_guard<std::mutex> lock(st->mutex);
    // Content ids "C1", "C2", ... come from one counter across all co-edits, so each key below is
    // new.
    const std::string contentId = "C" + std::to_string(st->nextContent++);
    Version v;
    v.md5 = md5;
    v.size = static_cast<int64_t>(file->length);
    v.blob = blob;
    // Keyed "coeditId/contentId", the same form coeditDownload rebuilds from its two URL parts.
    // These versions never enter `files`.
    st->coedit[form.text("coeditId") + "/" + contentId] = v;
    Json::Value extra(Json::objectValue);
    extra["contentId"] = contentId;
    return Reply::ok(extra);
}

// Keeps every text field that was sent. An attachment is kept only as its name, MD5 and size,
// never its bytes.
Reply supportReport(Service& service, const Request& request, const std::vector<Field>& fields) {
    Form form(request);
    std::string reason = form.read(fields);
    if (!reason.empty()) return Reply::error(400, reason);
    SupportReport report;
    report.path = request.path;
    for (const Field& field : fields) {
        if (!field.file && form.has(field.name)) report.fields[field.name] = form.text(field.name);
    }
    if (const multipart::Part* attachment = form.part("attachment")) {
        report.hasAttachment = true;
        report.attachmentName = attachment->fileName;
        report.attachmentMd5 = md5Hex(form.data(*attachment), attachment->length);
        report.attachmentSize = static_cast<int64_t>(attachment->length);
    }
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    st->reports.push_back(report);
    // The answer is the JSON string "200", not a number.
    return Reply::json(Json::Value("200"));
}

// ---- divided uploads --------------------------------------------------------------------

// Drops the chunks' blobs (the caller holds the uploads lock).
void dropChunks(DividedUpload& upload) {
    // Deletes every chunk's blob file and empties the map; the upload entry itself stays.
    for (auto& entry : upload.chunks) host::removeFile(entry.second.blob);
    upload.chunks.clear();
}

Reply uploadChunk(Service& service, const Request& request) {
    static const std::vector<Field> fields = {
        {"chunk", true, true, Value::Any},           {"fileId", false, false, Value::NonEmpty},
        {"revision", false, true, Value::Decimal},   {"eventId", false, false, Value::NonEmpty},
        {"uploadId", false, false, Value::NonEmpty}, {"chunkIndex", false, true, Value::Positive},
        {"md5", false, false, Value::Md5Base64},     {"date", false, true, Value::Date},
    };
    Form form(request);
    std::string reason = form.read(fields);
    if (!reason.empty()) return Reply::error(400, reason);
    const multipart::Part* part = form.part("chunk");
    if (part->contentType != "application/octet-stream")
        return Reply::error(400, "the chunk part's Content-Type must be application/octet-stream");
    if (!form.has("uploadId")) return Reply::result(kMissingField, "a chunk names its uploadId");
    const int64_t index = form.number("chunkIndex");
    // chunkIndex is already at least 1 (Positive). The upper bound 2^31 - 1 lets it be sent back
    // as a Json::Int below.
    if (index > 0x7fffffff) return Reply::error(400, "field \"chunkIndex\" is out of range");
    // A chunk must hold between 1 and kChunkBytes bytes.
    if (part->length == 0 || static_cast<int64_t>(part->length) > kChunkBytes)
        return Reply::result(kInvalidChunk, "a chunk holds 1 to " + std::to_string(kChunkBytes) +
                                                " bytes, not " + std::to_string(part->length));
    const std::string md5 = md5Hex(form.data(*part), part->length);
    // The sent md5 is Base64, so the computed hex is converted first and compared exactly, case
    // included.
    if (form.has("md5") && form.text("md5") != md5Base64(md5))
        return Reply::result(kContentMismatch, "the md5 sent is not the md5 of the chunk's bytes");
    const std::string uploadId = form.text("uploadId");
    auto st = store(service);
    {
        // The first lock only checks the upload: its owner, that it is not finished, and that it
        // is for this file. The lock is released so writing the blob does not hold it.
        std::lock_guard<std::mutex> lock(st->uploadsMutex);
        auto it = st->uploads.find(uploadId);
        if (it == st->uploads.end() || it->second.userId != request.userId)
            return Reply::result(kUnknownUpload, "no upload " + uploadId);
        if (it->second.finished)
            return Reply::result(kUnknownUpload, "the upload " + uploadId + " is finalized");
        if (form.has("fileId") && !it->second.fileId.empty() && form.text("fileId") != it->second.fileId)
            return Reply::result(kInvalidUpload, "the upload " + uploadId + " is for another file");
    }
    std::string blob, error;
    if (!st->writeBlob(form.data(*part), part->length, &blob, &error)) return Reply::error(500, error);
    // Locked again and checked again, since a cancel or finalize may have ended the upload while
    // the blob was written; then the blob is dropped.
    std::lock_guard<std::mutex> lock(st->uploadsMutex);
    auto it = st->uploads.find(uploadId);
    if (it == st->uploads.end() || it->second.finished) {
        host::removeFile(blob);
        return Reply::result(kUnknownUpload, "the upload " + uploadId + " ended meanwhile");
    }
    // A chunk sent again (its first answer lost) replaces the one before under a new eTag.
    Chunk& chunk = it->second.chunks[index];
    // The chunk's earlier blob is deleted, so only the latest bytes for an index stay on disk.
    if (!chunk.blob.empty()) host::removeFile(chunk.blob);
    chunk.blob = blob;
    chunk.md5 = md5;
    chunk.size = static_cast<int64_t>(part->length);
    // The first 16 hex digits of the chunk's MD5, a dash and a counter, e.g. "0123456789abcdef-5".
    // Sending the same bytes again still gives a new eTag.
    chunk.eTag = md5.substr(0, 16) + "-" + std::to_string(st->nextETag++);
    chunk.fileName = part->fileName;
    Json::Value extra(Json::objectValue);
    extra["eventId"] = form.text("eventId");
    extra["chunkIndex"] = static_cast<Json::Int>(index);
    extra["uploadId"] = uploadId;
    extra["eTag"] = chunk.eTag;
    return Reply::ok(extra);
}

std::string checkFinalizeBody(const Json::Value& b) {
    // Member types are checked through MemberCheck, and its reason is returned when any check
    // fails. fileModificationType must be non-empty only when it is present.
    MemberCheck check(b);
    check.str("eventId").str("fileId").str("inflowRoute").boolean("needUpdatePush").nonEmpty("uploadId");
    if (check.has("fileModificationType")) check.nonEmpty("fileModificationType");
    if (!check.ok()) return check.reason();
    if (!b.isMember("revision") || !b["revision"].isInt64())
        return "body member \"revision\" must be an integer";
    if (b.isMember("md5") && !std::regex_match(b["md5"].asString(), std::regex("[0-9a-fA-F]{32}")))
        return "body member \"md5\" must be 32 hexadecimal digits";
    // A non-empty list is required; checkChunkList relies on it when it takes the highest listed
    // index.
    if (!b.isMember("chunkInfos") || !b["chunkInfos"].isArray() || b["chunkInfos"].empty())
        return "body member \"chunkInfos\" must be a non-empty array";
    for (Json::ArrayIndex i = 0; i < b["chunkInfos"].size(); ++i) {
        MemberCheck info(b["chunkInfos"][i], "chunkInfos[" + std::to_string(i) + "]");
        info.integer("chunkIndex").nonEmpty("eTag");
        if (!info.ok()) return info.reason();
        // Indices start at 1, matching the Positive chunkIndex that uploadChunk accepts.
        if (b["chunkInfos"][i]["chunkIndex"].asInt() < 1)
            return "chunkInfos[" + std::to_string(i) + "] member \"chunkIndex\" must be 1 or more";
    }
    return "";
}

// The listed chunks against the stored ones: "" when the list names every stored chunk once, from
// 1 on without a gap, each by the eTag its upload got, every chunk but the last full; else why not
// (and the result code).
std::string checkChunkList(const Json::Value& list, const DividedUpload& upload, int* code) {
    // Indices are collected in a map; a second entry for the same index fails with
    // kDuplicateChunk.
    std::map<int64_t, std::string> listed;
    for (const Json::Value& info : list) {
        const int64_t index = info["chunkIndex"].asInt();
        if (!listed.emplace(index, info["eTag"].asString()).second) {
            *code = kDuplicateChunk;
            return "chunk " + std::to_string(index) + " is listed twice";
        }
    }
    // `last` is the highest listed index; the list holds at least one entry, as checkFinalizeBody
    // ensures.
    const int64_t last = listed.rbegin()->first;
    *code = kMissingChunk;
    // Every index from 1 to last must be listed: a list of {1, 3} fails with "chunk 2 is missing".
    // With no duplicates and no index below 1, the list is then exactly 1..last.
    for (int64_t index = 1; index <= last; ++index)
        if (!listed.count(index)) return "chunk " + std::to_string(index) + " is missing from the list";
    for (const auto& entry : listed)
        if (!upload.chunks.count(entry.first))
            return "chunk " + std::to_string(entry.first) + " never arrived";
    *code = kChunkMismatch;
    for (const auto& entry : listed)
        if (upload.chunks.at(entry.first).eTag != entry.second)
            return "chunk " + std::to_string(entry.first) +
                   " is listed with an eTag the service did not give it";
    // Stored indices are 1 or more and 1..last all match, so a stored chunk that was not listed
    // can only lie above last.
    if (upload.chunks.rbegin()->first > last)
        return "chunk " + std::to_string(upload.chunks.rbegin()->first) + " arrived but is not listed";
    *code = kInvalidChunk;
    // Every chunk but the last must hold exactly kChunkBytes, so three chunks total 2*kChunkBytes
    // plus the third chunk's size.
    for (const auto& entry : listed) {
        const int64_t size = upload.chunks.at(entry.first).size;
        if (entry.first < last && size != kChunkBytes)
            return "chunk " + std::to_string(entry.first) + " holds " + std::to_string(size) +
                   " bytes; every chunk but the last holds " + std::to_string(kChunkBytes);
    }
    *code = 0;
    return "";
}

// The chunks, in index order, into a new blob; each chunk's bytes checked against the MD5 they
// arrived with. "" (blob, hex MD5 and size of the whole set) or why not, with the result code.
std::string assemble(Store& st, const std::vector<Chunk>& chunks, std::string* blob, std::string* md5,
                     int64_t* size, int* code) {
    std::string error;
    host::OutputFile file;
    *code = -1;
    if (!st.newBlob(file, blob, &error)) return error;
    // One running MD5 over every chunk gives the whole file's MD5 without reading the file again.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = digest && EVP_DigestInit_ex(digest.get(), EVP_md5(), nullptr) == 1;
    *size = 0;
    std::string reason = ok ? "" : "cannot compute the file's MD5";
    std::string bytes;
    // The loop stops at the first failure; `size` is only used when no reason was set.
    for (size_t i = 0; reason.empty() && i < chunks.size(); ++i) {
        if (!readBlob(chunks[i].blob, &bytes)) {
            reason = "cannot read chunk " + std::to_string(i + 1);
        } else if (md5Hex(bytes.data(), bytes.size()) != chunks[i].md5) {
            *code = kContentMismatch;
            reason = "chunk " + std::to_string(i + 1) + " no longer holds the bytes it arrived with";
        } else if (!file.write(bytes.data(), bytes.size()) ||
                   EVP_DigestUpdate(digest.get(), bytes.data(), bytes.size()) != 1) {
            reason = "cannot store the content";
        }
        *size += static_cast<int64_t>(bytes.size());
    }
    // The file is always closed; a close failure counts only if nothing failed earlier.
    if (!file.close() && reason.empty()) reason = "cannot store the content";
    unsigned char raw[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (reason.empty() && EVP_DigestFinal_ex(digest.get(), raw, &length) != 1)
        reason = "cannot compute the file's MD5";
    if (!reason.empty()) {
        // On any failure the partial blob is deleted before the reason is returned.
        host::removeFile(*blob);
        return reason;
    }
    static const char* hex = "0123456789abcdef";
    md5->clear();
    for (unsigned int i = 0; i < length; ++i) {
        *md5 += hex[raw[i] >> 4];
        *md5 += hex[raw[i] & 15];
    }
    *code = 0;
    return "";
}

Json::Value finishUpload(Service& service, const Request& request, Store& store, const Json::Value& b,
                         const std::string& fileId, const std::vector<Chunk>& chunks);

Reply finalizeUpload(Service& service, const Request& request) {
    // The JSON body, checked in full before any lock is taken.
    const Json::Value& b = request.json;
    std::string reason = checkFinalizeBody(b);
    if (!reason.empty()) return Reply::error(400, reason);
    const std::string uploadId = b["uploadId"].asString();
    auto st = store(service);
    std::vector<Chunk> chunks;
    std::string fileId = b["fileId"].asString();
    {
        std::lock_guard<std::mutex> lock(st->uploadsMutex);
        auto it = st->uploads.find(uploadId);
        if (it == st->uploads.end() || it->second.userId != request.userId)
            return Reply::result(kUnknownUpload, "no upload " + uploadId);
        DividedUpload& upload = it->second;
        // A finished upload answers a repeat with the same chunkInfos (compared as JSON) using its
        // stored answer; any other finalize of it is refused.
        if (upload.finished) {
            if (upload.finishedList == b["chunkInfos"]) return Reply::json(upload.answer);
            return Reply::result(kUnknownUpload, "the upload " + uploadId + " is finalized");
        }
        if (!fileId.empty() && !upload.fileId.empty() && fileId != upload.fileId)
            return Reply::result(kInvalidUpload, "the upload " + uploadId + " is for another file");
        // An empty fileId in the body falls back to the upload's own, which is "" for a new file.
        if (fileId.empty()) fileId = upload.fileId;
        if (upload.finalizing)
            return Reply::result(kUnknownUpload, "the upload " + uploadId + " is being finalized");
        if (upload.chunks.empty())
            return Reply::result(kMissingChunk, "no chunk of " + uploadId + " arrived");
        int code = 0;
        reason = checkChunkList(b["chunkInfos"], upload, &code);
        if (!reason.empty()) return Reply::result(code, reason);
        // The chunks are copied so finishUpload can use them without the uploads lock.
        for (const auto& entry : upload.chunks) chunks.push_back(entry.second);
        upload.finalizing = true;
    }
    // Until it ends, other finalizes of the upload are refused; a refused one leaves it open.
    Json::Value answer = finishUpload(service, request, *st, b, fileId, chunks);
    std::lock_guard<std::mutex> lock(st->uploadsMutex);
    DividedUpload& upload = st->uploads[uploadId];
    upload.finalizing = false;
    // On failure the mark is cleared and the chunks kept, so the client can finalize again.
    if (answer["resultCode"].asInt() != 0) return Reply::json(answer);
    // On success the chunk blobs go, and the list and answer are kept for repeated finalizes.
    dropChunks(upload);
    upload.finished = true;
    upload.finishedList = b["chunkInfos"];
    upload.answer = answer;
    return Reply::json(answer);
}

// The chunks as the new content of the file (fileId; a new file in the top folder when ""): the
// finalize's answer, or the error answer.
Json::Value finishUpload(Service& service, const Request& request, Store& store, const Json::Value& b,
                         const std::string& fileId, const std::vector<Chunk>& chunks) {
    auto failure = [](int code, const std::string& msg) {
        Json::Value out(Json::objectValue);
        out["resultCode"] = code;
        out["resultMsg"] = msg;
        return out;
    };
    std::string blob, md5;
    int64_t size = 0;
    int code = 0;
    // A failure here has already deleted the assembled blob.
    std::string reason = assemble(store, chunks, &blob, &md5, &size, &code);
    if (!reason.empty()) return failure(code, reason);
    // The body's md5, when sent, is compared case-insensitively with the MD5 of the assembled
    // bytes.
    if (b.isMember("md5") && !checks::iequals(b["md5"].asString(), md5)) {
        host::removeFile(blob);
        return failure(kContentMismatch, "the md5 sent is not the md5 of the assembled file");
    }
    drive::Change change;
    change.eventId = b["eventId"].asString();
    change.md5 = md5;
    change.size = size;
    if (!fileId.empty()) {
        change.eventType = "UPDATE";
        change.fileId = fileId;
        change.lastRevision = b["revision"].asInt64();
    } else {
        change.eventType = "CREATE";
        change.fileType = "FILE";
        change.parentId = drive::kRootId;
        // The chunks arrive in index order, so the name comes from the lowest index; an empty name
        // deletes the blob and fails.
        change.name = chunks.front().fileName;
        if (change.name.empty()) {
            host::removeFile(blob);
            return failure(kMissingField, "a new file needs a name: the chunks carry no filename");
        }
    }
    int64_t previous = 0;
    // commitContent deletes the blob itself when the drive refuses the change.
    Json::Value outcome = commitContent(service, request, change, blob, false, &previous);
    if (outcome["resultCode"].asInt() != 0)
        return failure(outcome["resultCode"].asInt(), outcome["resultMsg"].asString());

    // Usage is the sum of sizes of every FILE entry whose status is NORMAL, read from the drive
    // after the change.
    int64_t usage = 0;
    for (const Json::Value& f : drive::files(service, request.userId))
        if (f["fileType"].asString() == "FILE" && f["fileStatus"].asString() == "NORMAL")
            usage += f["size"].asInt64();
    Json::Value answer(Json::objectValue);
    answer["resultCode"] = 0;
    answer["resultMsg"] = "success";
    answer["driveUsage"] = static_cast<Json::Int64>(usage);
    answer["scannerUsage"] = 0;
    answer["userCapacity"] = static_cast<Json::Int64>(drive::kUserCapacity);
    answer["result"] = uploadResult(change.eventId, outcome, previous);
    Json::Value& content = answer["contentUsageInfo"];
    content["currentUsage"] = static_cast<Json::Int64>(usage);
    content["limitUsage"] = static_cast<Json::Int64>(drive::kUserCapacity);
    content["nextResetTime"] = 0;
    content["viewCount"] = 0;
    return answer;
}

Reply cancelUpload(Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.nonEmpty("fileId");
    // fileId must be non-empty, so uploads issued for new files (fileId "") are never matched
    // here.
    if (!check.ok()) return Reply::error(400, check.reason());
    if (!b.isMember("revision") || !b["revision"].isInt64())
        return Reply::error(400, "body member \"revision\" must be an integer");
    const std::string fileId = b["fileId"].asString();
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->uploadsMutex);
    // Every unfinished upload of this user for this fileId goes, chunks included. Finished ones
    // stay, so repeated finalizes are still answered.
    for (auto it = st->uploads.begin(); it != st->uploads.end();) {
        DividedUpload& upload = it->second;
        if (upload.userId == request.userId && upload.fileId == fileId && !upload.finished) {
            dropChunks(upload);
            it = st->uploads.erase(it);
        } else {
            ++it;
        }
    }
    return Reply::ok();
}

// ---- downloads --------------------------------------------------------------------------

// A stored drive file of the signed-in user as the answer; by content version or drive revision.
Reply driveFile(Service& service, const Request& request, const std::string& fileId, int64_t fileRevision,
                int64_t driveRevision, int64_t start = 0, int64_t length = -1) {
    // Only a file that exists, is a FILE and has NORMAL status can be downloaded.
    Json::Value node = drive::file(service, request.userId, fileId);
    if (!node.isObject() || node["fileType"].asString() != "FILE" ||
        node["fileStatus"].asString() != "NORMAL")
        return Reply::result(drive::kFileNotFound, "no such file");
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    const Version* v = st->find(request.userId, fileId, fileRevision, driveRevision);
    // When the latest content is asked for, the stored version must match the drive's current
    // fileRevision; otherwise kNoContent.
    if (!v || (fileRevision == 0 && driveRevision == 0 && v->fileRevision != node["fileRevision"].asInt64()))
        return Reply::result(kNoContent, "no stored content for this file");
    // start may equal the size, which gives an empty body.
    if (start < 0 || start > v->size) return Reply::result(kInvalidRange, "the range starts past the end");
    const int64_t rest = v->size - start;
    // A negative length, or one past the end, is clipped: with size 100, start 40 and length 80,
    // 60 bytes are sent.
    return Reply::file(v->blob, start, length < 0 || length > rest ? rest : length,
                       "application/octet-stream");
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
    // A downloadSize of 0 or less means everything from startPosition on.
    const int64_t size = b["downloadSize"].asInt64();
    return driveFile(service, request, b["fileId"].asString(), 0, 0, b["startPosition"].asInt64(),
                     size > 0 ? size : -1);
}

Reply documentGet(Service& service, const Request& request) {
    const std::string id = checks::urlDecode(request.matches[0], false);
    // The route allows at most 9 digits, so std::stoll cannot overflow. The number is used as a
    // content version, and 0 means the latest.
    const int64_t seed = std::stoll(request.matches[1]);
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    const Version* v = st->find(request.userId, id, seed, 0);
    // Contents not stored as documents are refused, even when the version exists.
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
    // The chosen bytes are copied into the reply; only the content, not the thumbnail, gets a size
    // header.
    reply.body = thumbnail ? it->second.thumbnail : it->second.content;
    if (!thumbnail) reply.headers.emplace_back("x-quanterra-size", std::to_string(reply.body.size()));
    return reply;
}

Reply coeditDownload(Service& service, const Request& request) {
    // Both URL parts are decoded and joined with "/", the key form used by coeditUpload.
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
    // A user with no portrait set gets the built-in picture as image/png.
    reply.contentType = it == st->portraits.end() ? "image/png" : it->second.contentType;
    reply.body = it == st->portraits.end() ? builtinPng() : it->second.bytes;
    return reply;
}

Reply unreadableGetBody(const Request& request) {
    // Endpoints routed here always answer 501.
    return Reply::error(501,
                        "GET " + request.path +
                            " names what it wants only in its body, which this service's HTTP layer does not "
                            "read");
}

}  // namespace

bool storedContent(Service& service, const std::string& userId, const std::string& fileId,
                   int64_t fileRevision, std::string* content) {
    auto st = store(service);
    std::string blob;
    {
        // Only the blob path is copied under the lock; the file is read after the lock is
        // released.
        std::lock_guard<std::mutex> lock(st->mutex);
        const Version* v = st->find(userId, fileId, fileRevision, 0);
        if (!v) return false;
        blob = v->blob;
    }
    return readBlob(blob, content);
}

std::string issueUploadId(Service& service, const std::string& userId, const std::string& fileId) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->uploadsMutex);
    // Ids are "UP" plus a counter. The entry starts with no chunks; an empty fileId means the
    // finalize makes a new file.
    const std::string id = "UP" + std::to_string(st->nextUpload++);
    DividedUpload& upload = st->uploads[id];
    upload.userId = userId;
    upload.fileId = fileId;
    return id;
}

std::vector<StoredChunk> uploadChunks(Service& service, const std::string& uploadId, bool* finished) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->uploadsMutex);
    std::vector<StoredChunk> out;
    auto it = st->uploads.find(uploadId);
    // `finished` may be null. An unknown id gives an empty list and false; a finalized upload
    // gives an empty list and true, since its chunks were dropped.
    if (finished) *finished = it != st->uploads.end() && it->second.finished;
    if (it == st->uploads.end()) return out;
    for (const auto& entry : it->second.chunks)
        out.push_back(StoredChunk{entry.first, entry.second.eTag, entry.second.size, entry.second.md5});
    return out;
}

void addTemplate(Service& service, const std::string& id, const std::string& name, const std::string& content,
                 const std::string& thumbnail) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    // Replaces any template with the same id, built-in ones included.
    st->templates[id] = Template{name, content, thumbnail};
}

void setPortrait(Service& service, const std::string& userId, const std::string& bytes,
                 const std::string& contentType) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    st->portraits[userId] = Picture{bytes, contentType};
}

std::vector<SupportReport> supportReports(Service& service) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    // A copy, taken under the lock, so the caller can read it while new reports arrive.
    return st->reports;
}

}  // namespace transfer

void registerTransferEndpoints(Service& service) {
    using namespace transfer;
    // Every handler keeps this pointer, so the service must outlive its endpoints.
    Service* s = &service;
    const EndpointOptions multipartBody{BodyKind::Any, true};
    const EndpointOptions supportBody{BodyKind::Any, false};
    const EndpointOptions none{BodyKind::None, true};
    const EndpointOptions json{BodyKind::Json, true};
    // Registers a plain function as a handler, bound to this service.
    auto on = [&](const char* method, const char* path, EndpointOptions options,
                  Reply (*f)(Service&, const Request&)) {
        service.addEndpoint(method, path, options, [s, f](const Request& r) { return f(*s, r); });
    };
    on("POST", "/api/1/drive/upload", multipartBody, upload);
    on("POST", "/api/1/drive/addfile", multipartBody, addFile);
    on("POST", "/api/1/drive/updatefile", multipartBody, updateFile);
    on("POST", "/api/2/coedit/upload", multipartBody, coeditUpload);
    on("POST", "/api/1/drive/uploadchunk", multipartBody, uploadChunk);
    on("POST", "/api/1/drive/finalizeupload", json, finalizeUpload);
    on("POST", "/api/1/drive/cancelupload", json, cancelUpload);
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
        static const std::vector<Field> fields = {
            {"reference_id", false, true, Value::Any},
            {"type", false, true, Value::Any},
            {"attachment", true, true, Value::Any},
        };
        return supportReport(*s, r, fields);
    });

    service.addEndpoint("GET", "/api/1/drive/download/([^/]+)/(-?[0-9]{1,18})", none, [s](const Request& r) {
        // The route also matches a minus sign; 0 or below answers kNoContent. The number is a
        // drive revision, not a content version.
        const int64_t revision = std::stoll(r.matches[1]);
        if (revision <= 0) return Reply::result(kNoContent, "no content at drive revision " + r.matches[1]);
        return driveFile(*s, r, checks::urlDecode(r.matches[0], false), 0, revision);
    });
    service.addEndpoint("GET", "/api/2/drive/download/([^/]+)/([0-9]{1,18})", none, [s](const Request& r) {
        // The number is a content version; 0 means the latest, which must match the drive's
        // current fileRevision.
        return driveFile(*s, r, checks::urlDecode(r.matches[0], false), std::stoll(r.matches[1]), 0);
    });
    on("POST", "/api/1/cowork/download/file", json, coworkDownload);
    on("GET", "/api/1/account/download/portrait", json, portrait);
    on("GET", "/api/2/vantreldocument/get/([^/]+)/([0-9]{1,9})", json, documentGet);
    // These GETs always answer 501, since what they ask for is sent only in the body.
    service.addEndpoint("GET", "/api/2/vantreldocument/revision/restore", json,
                        [](const Request& r) { return unreadableGetBody(r); });
    service.addEndpoint("GET", "/api/1/shares/file", json,
                        [](const Request& r) { return unreadableGetBody(r); });
    service.addEndpoint("GET", "/api/2/document/template/download/([^/]+)", none,
                        [s](const Request& r) { return templateFile(*s, r, false); });
    service.addEndpoint("GET", "/api/2/document/template/thumbnail/download/([^/]+)", none,
                        [s](const Request& r) { return templateFile(*s, r, true); });
    on("GET", "/api/2/coedit/download/([^/]+)/([^/]+)", none, coeditDownload);
}

}  // namespace drivesim
