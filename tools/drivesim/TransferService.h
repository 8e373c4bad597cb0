// The transfer family of the reference service: multipart uploads into the drive tree (each
// stored content version is kept in a file of the service's own temporary folder), downloads of
// stored files, portraits, documents, templates and co-edit contents, and the support reports;
// plus the calls tests and the demo use to arrange and inspect them.
//
// Large files also go as divided uploads: the service issues an upload identifier (in the result of
// a sync change that gives a file more than kChunkBytes bytes, or through issueUploadId), stores
// each chunk under it with an eTag, and a finalize that lists every chunk once, by its eTag,
// assembles them in index order (each chunk's MD5 and the whole file's checked) into the new
// content of the drive file. A chunk missing from the list, listed twice or named by another eTag
// is an error answer; a repeated finalize of a finished upload gets the first answer again.
//
// Upload bodies are read strictly (Multipart.h): the boundary must be the library's (its prefix,
// 17 digits of local time and 16 random hex digits), the parts must be the endpoint's known
// fields in the order of the client's bodies, each at most once, with values of their form;
// anything else is a 400 answer with the reason.
//
// The HTTP layer does not read the body of a GET, so the kinds that name what they want only in
// a GET body (a shared file, a document revision to restore) cannot be served: those two
// endpoints answer 501 with the reason. The portrait endpoint serves the signed-in account's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace drivesim {
class Service;

namespace transfer {

// The service's result codes of the transfer family (0 is success).
enum ResultCode : int {
    kContentMismatch = 3100,  // the MD5 sent is not the MD5 of the bytes sent
    kNoContent = 3101,        // no stored content for the file (or that revision of it)
    kUnknownTemplate = 3102,
    kInvalidRange = 3103,
    kUnknownContent = 3104,  // no such co-edit content
    kMissingField = 3105,    // a field the operation needs was not sent
    kUnknownUpload = 3106,   // no such divided upload (or it is finalized, or another user's)
    kMissingChunk = 3107,    // a finalize lacks a chunk, or names one that never arrived
    kDuplicateChunk = 3108,  // a finalize lists a chunk twice
    kChunkMismatch = 3109,   // a finalize names a chunk by another eTag, or leaves one out
    kInvalidChunk = 3110,    // a chunk of a size it cannot have
    kInvalidUpload = 3111,   // the upload was issued for another file
};

// Every chunk of a divided upload holds this many bytes, but the last, which holds 1 to this many.
// A sync change that gives a file more bytes than this gets an upload identifier in its result.
constexpr int64_t kChunkBytes = 5242880;

// Templates every service starts with.
constexpr const char* kBuiltinTemplateIds[] = {"1001", "1002"};

// The stored content of a user's drive file: its latest content (fileRevision 0) or that content
// version. False when the service holds none.
bool storedContent(Service& service, const std::string& userId, const std::string& fileId,
                   int64_t fileRevision, std::string* content);
// A new divided upload for the user: of the drive file fileId, or ("") of a new file in the top
// folder named by its chunks' filename. Its identifier.
std::string issueUploadId(Service& service, const std::string& userId, const std::string& fileId);
// The chunks stored for an upload, in index order (none once it is finalized or dropped);
// `finished` tells whether a finalize completed it.
struct StoredChunk {
    int64_t index = 0;
    std::string eTag;
    int64_t size = 0;
    std::string md5;  // hex
};
std::vector<StoredChunk> uploadChunks(Service& service, const std::string& uploadId,
                                      bool* finished = nullptr);
// How often each chunk index of an upload was received and stored (a chunk sent again counts
// again), kept after the finalize; of every upload the service holds when no uploadId is given.
std::map<int64_t, int> chunkArrivals(Service& service, const std::string& uploadId);
std::map<int64_t, int> chunkArrivals(Service& service);
// Drops every divided upload with its chunks, finished or not, as a service that lost them would:
// their identifiers are unknown from then on.
void forgetUploads(Service& service);
// Whether the drive downloads serve byte ranges (they do by default; false: a Range request gets
// the whole file with status 200, as from a service that does not serve ranges).
void setServesRanges(Service& service, bool serves);
// A template for the template endpoints (replaces one with the same id).
void addTemplate(Service& service, const std::string& id, const std::string& name, const std::string& content,
                 const std::string& thumbnail);
// The portrait served for a user (a small built-in PNG picture otherwise).
void setPortrait(Service& service, const std::string& userId, const std::string& bytes,
                 const std::string& contentType);

// A support report as received.
struct SupportReport {
    std::string path;  // the endpoint
    std::map<std::string, std::string> fields;
    bool hasAttachment = false;
    std::string attachmentName;  // as sent in the part header
    std::string attachmentMd5;
    int64_t attachmentSize = 0;
};
std::vector<SupportReport> supportReports(Service& service);

}  // namespace transfer
}  // namespace drivesim
