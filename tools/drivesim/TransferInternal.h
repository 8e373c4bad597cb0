// What the transfer family's units share (TransferService.h is what the rest of the service and
// the tests see): the file store that holds stored content versions, chunks of divided uploads,
// co-edit contents, templates, portraits and support reports; committing a stored blob as a
// drive file's new content; the MD5 text forms; the drive upload's "result"; and each unit's
// endpoint registration.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DriveService.h"
#include "DriveSim.h"
#include "HostSystem.h"
#include "Multipart.h"
#include "TransferService.h"

namespace drivesim {
namespace transfer {

using multipart::Field;
using multipart::Form;
using multipart::Value;

// One stored content version of a drive file.
struct Version {
    int64_t fileRevision = 0;
    int64_t driveRevision = 0;  // the drive revision the content arrived with
    std::string md5;
    int64_t size = 0;
    std::string blob;  // the file holding the bytes
    bool document = false;
};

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
    std::string fileName;  // the chunk part's filename
};

// A divided upload: the chunks that arrived under its identifier, until a finalize makes them the
// content of a drive file. A finished upload keeps the finalize's list and answer, so a repeated
// finalize (its first answer lost) gets the same answer again.
struct DividedUpload {
    std::string userId;
    std::string fileId;  // the file it was issued for; "" for a new file
    std::map<int64_t, Chunk> chunks;
    std::map<int64_t, int> arrivals;  // how often each chunk index was stored (kept after a finalize)
    bool finalizing = false;          // a finalize is assembling it
    bool finished = false;
    Json::Value finishedList;
    Json::Value answer;
};

struct Store {
    std::mutex mutex;
    // Guards `uploads` and the counters below; taken alone (never with another lock held by the
    // same thread except the drive family's, which never waits for this family's locks).
    std::mutex uploadsMutex;
    std::map<std::string, DividedUpload> uploads;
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
    std::vector<std::string> blobs;
    // The drive downloads answer a Range request with the range asked for (false: with the whole
    // file, as a service that does not serve ranges).
    bool servesRanges = true;

    Store();   // with the built-in templates
    ~Store();  // removes the blobs and their folder

    // A new blob file opened for writing into `file` (the caller holds no lock: blobs have
    // unique names); false with `error` set when it cannot be created.
    bool newBlob(host::OutputFile& file, std::string* path, std::string* error);
    // Writes bytes into a new blob file.
    bool writeBlob(const char* data, size_t size, std::string* path, std::string* error);
    // The version of a drive file a download asks for: by content version (0: the latest) or, for
    // a drive revision, the last content that arrived at or before it.
    const Version* find(const std::string& userId, const std::string& fileId, int64_t fileRevision,
                        int64_t driveRevision);
};

std::shared_ptr<Store> store(Service& service);
bool readBlob(const std::string& path, std::string* content);

// The built-in portrait and template thumbnail: a 1x1 PNG picture.
std::string builtinPng();
// Bytes in lower-case hex.
std::string hexText(const unsigned char* bytes, size_t size);
// The MD5 of bytes in lower-case hex ("" when it cannot be computed).
std::string md5Hex(const char* data, size_t size);

// Makes a stored blob (change.md5 and change.size describe it) the new content of a drive file
// through the change, made by the request's device; the change's outcome (resultCode, fileId,
// revision, fileRevision, ...); `previousRevision` is the file's drive revision before. The blob
// goes when the change is refused.
Json::Value commitContent(Service& service, const Request& request, const drive::Change& change,
                          const std::string& blob, bool document, int64_t* previousRevision);

// Reads an upload's body against its fields (Form::read); its part `file`, a required file field,
// must be sent as application/octet-stream ("the `what` part's Content-Type must be ..."). "" or
// the reason for the 400 answer.
std::string readUpload(Form& form, const std::vector<Field>& fields, const char* file, const char* what);

// The drive upload's "result": the stored content's change and the file's revision before it.
Json::Value uploadResult(const std::string& eventId, const Json::Value& outcome, int64_t previous);

// Registers f(service, request) as the endpoint.
void serve(Service& service, const char* method, const char* path, EndpointOptions options,
           Reply (*f)(Service&, const Request&));
// The endpoints of each unit.
void registerSingleUploadEndpoints(Service& service);   // uploads in one body, support reports
void registerDividedUploadEndpoints(Service& service);  // chunks, finalize, cancel
void registerDownloadEndpoints(Service& service);       // stored files, templates, portraits

}  // namespace transfer
}  // namespace drivesim
