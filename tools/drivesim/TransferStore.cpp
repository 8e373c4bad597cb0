// The transfer family's file store (TransferInternal.h): every stored content version of a
// drive file, chunk of a divided upload and co-edit content is a blob file in the service's own
// temporary folder; templates, portraits and support reports are kept as they came. A stored
// blob becomes a drive file's new content through a change of the drive tree. Registers the
// family's endpoints (the single uploads, the divided uploads and the downloads).
#include <openssl/evp.h>

#include "AccountService.h"
#include "Families.h"
#include "TransferInternal.h"

namespace drivesim {
namespace transfer {
namespace {

// A 1x1 PNG picture: the built-in portrait and template thumbnails.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
    0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
    0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Bytes of a built-in template: a recognisable pattern of `size` bytes.
std::string templateBytes(const std::string& id, size_t size) {
    // Each byte is (i * 7 + id.size() * 13 + id.back()) & 0xff, so ids of another length or last
    // character give another pattern; for "1001" byte 0 is 4 * 13 + '1' = 52 + 49 = 101.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + id.size() * 13 + id.back()) & 0xff);
    return bytes;
}

// The device of the request's session (changes it makes do not come back in its own syncs).
std::string deviceOf(Service& service, const Request& request) {
    // The SID cookie names the session; without one, an empty session name is asked for, and an
    // empty answer becomes "unknown-device", so applyChange always gets a non-empty device.
    auto sid = request.cookies.find("SID");
    std::string device = account::sessionDevice(service, sid == request.cookies.end() ? "" : sid->second);
    return device.empty() ? "unknown-device" : device;
}

}  // namespace

// sizeof on the array gives its full byte count, so the string holds every byte of the table,
// zeros included.
std::string builtinPng() { return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng); }

// Two lowercase hex digits per byte, high nibble first: 0x1F gives "1f"; no bytes give "".
std::string hexText(const unsigned char* bytes, size_t size) {
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 15];
    }
    return text;
}

std::string md5Hex(const char* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // On a digest failure the result is empty instead of 32 hex digits (16 MD5 bytes).
    if (EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr) != 1) return "";
    return hexText(digest, length);
}

Store::Store() {
    // Built-in templates are named "Template <id>", hold 96 * 1024 = 98304 pattern bytes and the
    // built-in PNG as thumbnail; addTemplate with the same id replaces them.
    for (const char* id : kBuiltinTemplateIds)
        templates[id] = Template{std::string("Template ") + id, templateBytes(id, 96 * 1024), builtinPng()};
}
Store::~Store() {
    // Every path newBlob handed out is removed, whether or not its file is still there; the folder
    // only if one was made.
    for (const std::string& blob : blobs) host::removeFile(blob);
    if (!dir.empty()) host::removeDirectory(dir);
}

// The folder is made on the first blob, under the mutex, so concurrent first calls share one
// folder; the path is recorded before the file exists, so a failed create is still cleaned up by
// the destructor.
bool Store::newBlob(host::OutputFile& file, std::string* path, std::string* error) {
    {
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
    // The file is created outside the lock, so slow disk work does not block other users of the
    // store.
    if (!file.create(*path, host::Access::OwnerOnly, true)) {
        *error = "cannot store the content";
        return false;
    }
    return true;
}

bool Store::writeBlob(const char* data, size_t size, std::string* path, std::string* error) {
    host::OutputFile file;
    if (!newBlob(file, path, error)) return false;
    const bool wrote = file.write(data, size);
    // close is called even when the write failed, and both must succeed; on failure *path is still
    // set.
    const bool ok = file.close() && wrote;
    if (!ok) *error = "cannot store the content";
    return ok;
}

// The returned pointer points into the version vector, so the callers shown hold the store mutex
// while using it.
const Version* Store::find(const std::string& userId, const std::string& fileId, int64_t fileRevision,
                           int64_t driveRevision) {
    auto user = files.find(userId);
    if (user == files.end()) return nullptr;
    auto file = user->second.find(fileId);
    if (file == user->second.end() || file->second.empty()) return nullptr;
    const std::vector<Version>& versions = file->second;
    // Versions are appended in drive-revision order, so the last one at or below driveRevision is
    // the content as of that revision: with versions at 4, 9 and 15, driveRevision 10 gives the
    // one at 9 and 3 gives null.
    if (driveRevision > 0) {
        const Version* found = nullptr;
        for (const Version& v : versions)
            if (v.driveRevision <= driveRevision) found = &v;
        return found;
    }
    if (fileRevision == 0) return &versions.back();
    for (const Version& v : versions)
        if (v.fileRevision == fileRevision) return &v;
    return nullptr;
}

// The service's Store extension, shared by every endpoint of the family.
std::shared_ptr<Store> store(Service& service) { return service.extension<Store>(); }

bool readBlob(const std::string& path, std::string* content) { return host::readFile(path, *content); }

Json::Value commitContent(Service& service, const Request& request, const drive::Change& change,
                          const std::string& blob, bool document, int64_t* previousRevision) {
    auto st = store(service);
    // The lock is held across applyChange, so versions are appended in the order the drive
    // revisions are issued, which find relies on.
    std::lock_guard<std::mutex> lock(st->mutex);
    // previousRevision is written only for an existing fileId: the file's lastRevision, or 0 when
    // the drive has no such file.
    if (!change.fileId.empty()) {
        Json::Value before = drive::file(service, request.userId, change.fileId);
        *previousRevision = before.isObject() ? before["lastRevision"].asInt64() : 0;
    }
    Json::Value outcome = drive::applyChange(service, request.userId, change, deviceOf(service, request));
    // A refused change leaves no version: its blob file is deleted and the drive's answer
    // returned.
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
    // Keyed by the fileId of the outcome, so a new file (empty change.fileId) gets the id the
    // drive gave it.
    st->files[request.userId][outcome["fileId"].asString()].push_back(v);
    return outcome;
}

bool storedContent(Service& service, const std::string& userId, const std::string& fileId,
                   int64_t fileRevision, std::string* content) {
    auto st = store(service);
    std::string blob;
    {
        // Only the blob path is copied under the lock; the file is read after releasing it, so a
        // large read does not hold the mutex.
        std::lock_guard<std::mutex> lock(st->mutex);
        const Version* v = st->find(userId, fileId, fileRevision, 0);
        if (!v) return false;
        blob = v->blob;
    }
    return readBlob(blob, content);
}

void addTemplate(Service& service, const std::string& id, const std::string& name, const std::string& content,
                 const std::string& thumbnail) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    st->templates[id] = Template{name, content, thumbnail};
}

void setPortrait(Service& service, const std::string& userId, const std::string& bytes,
                 const std::string& contentType) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    st->portraits[userId] = Picture{bytes, contentType};
}

void serve(Service& service, const char* method, const char* path, EndpointOptions options,
           Reply (*f)(Service&, const Request&)) {
    Service* s = &service;
    // The lambda keeps a raw pointer to the service, so the service must outlive its endpoints.
    service.addEndpoint(method, path, options, [s, f](const Request& r) { return f(*s, r); });
}

}  // namespace transfer

void registerTransferEndpoints(Service& service) {
    transfer::registerSingleUploadEndpoints(service);
    transfer::registerDividedUploadEndpoints(service);
    transfer::registerDownloadEndpoints(service);
}

}  // namespace drivesim
