// Divided uploads (TransferService.h): the chunks of a large file arrive one multipart body each
// under an upload identifier and are stored with an eTag each; a finalize that lists every chunk
// once, by its eTag, assembles them in index order (each chunk's MD5 and the whole file's
// checked) into the new content of the drive file; a cancel drops a file's open uploads.
#include <openssl/evp.h>

#include <regex>

#include "Checks.h"
#include "MemberCheck.h"
#include "TransferInternal.h"

namespace drivesim {
namespace transfer {
namespace {

// A hex MD5 in Base64, the form a chunk's md5 field carries.
std::string md5Base64(const std::string& hex) {
    // Turns 32 hex digits into 16 raw bytes, then Base64; any other length answers "", which
    // matches no md5 field that holds text.
    unsigned char raw[16];
    if (hex.size() != 32) return "";
    for (size_t i = 0; i < 16; ++i)
        raw[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    unsigned char text[32];
    // EVP_EncodeBlock writes 4 characters for every 3 bytes, padding the last group, so 16 bytes
    // give n = 24 characters plus a terminating NUL, which fits the 32-byte buffer.
    const int n = EVP_EncodeBlock(text, raw, 16);
    return std::string(reinterpret_cast<const char*>(text), n > 0 ? static_cast<size_t>(n) : 0);
}

// Drops the chunks' blobs (the caller holds the uploads lock).
void dropChunks(DividedUpload& upload) {
    // Each stored blob file is removed before the map is emptied; removing only the map entries
    // would leave the chunk files on disk.
    for (auto& entry : upload.chunks) host::removeFile(entry.second.blob);
    upload.chunks.clear();
}

// Stores one chunk of an open divided upload: checks the multipart form, the chunk's size and its
// optional md5, then writes the bytes to a blob and records them under the chunk's index with a
// new eTag.
Reply uploadChunk(Service& service, const Request& request) {
    static const std::vector<Field> fields = {
        {"chunk", true, true, Value::Any},           {"fileId", false, false, Value::NonEmpty},
        {"revision", false, true, Value::Decimal},   {"eventId", false, false, Value::NonEmpty},
        {"uploadId", false, false, Value::NonEmpty}, {"chunkIndex", false, true, Value::Positive},
        {"md5", false, false, Value::Md5Base64},     {"date", false, true, Value::Date},
    };
    Form form(request);
    const std::string reason = readUpload(form, fields, "chunk", "chunk");
    if (!reason.empty()) return Reply::error(400, reason);
    const multipart::Part* part = form.part("chunk");
    if (!form.has("uploadId")) return Reply::result(kMissingField, "a chunk names its uploadId");
    const int64_t index = form.number("chunkIndex");
    // Caps the index at the largest 32-bit signed value so that the later cast to Json::Int in the
    // answer keeps it exact.
    if (index > 0x7fffffff) return Reply::error(400, "field \"chunkIndex\" is out of range");
    // An empty chunk is refused, and so is one larger than kChunkBytes; the checks in the finalize
    // later also require every chunk but the last to be exactly kChunkBytes.
    if (part->length == 0 || static_cast<int64_t>(part->length) > kChunkBytes)
        return Reply::result(kInvalidChunk, "a chunk holds 1 to " + std::to_string(kChunkBytes) +
                                                " bytes, not " + std::to_string(part->length));
    const std::string md5 = md5Hex(form.data(*part), part->length);
    // The md5 field is compared in its Base64 form, as an exact string, against the Base64 of the
    // digest computed here from the received bytes.
    if (form.has("md5") && form.text("md5") != md5Base64(md5))
        return Reply::result(kContentMismatch, "the md5 sent is not the md5 of the chunk's bytes");
    const std::string uploadId = form.text("uploadId");
    auto st = store(service);
    {
        // This first pass under the lock only validates the upload; the lock is released before
        // the possibly slow blob write.
        std::lock_guard<std::mutex> lock(st->uploadsMutex);
        auto it = st->uploads.find(uploadId);
        // An upload of another user answers exactly like an unknown one, so upload ids cannot be
        // probed across users.
        if (it == st->uploads.end() || it->second.userId != request.userId)
            return Reply::result(kUnknownUpload, "no upload " + uploadId);
        if (it->second.finished)
            return Reply::result(kUnknownUpload, "the upload " + uploadId + " is finalized");
        // A fileId mismatch is refused only when both the form and the upload name a file; if
        // either side is empty the chunk is accepted.
        if (form.has("fileId") && !it->second.fileId.empty() && form.text("fileId") != it->second.fileId)
            return Reply::result(kInvalidUpload, "the upload " + uploadId + " is for another file");
    }
    std::string blob, error;
    // The blob is written without the uploads lock held, so other requests on uploads are not
    // blocked during the write.
    if (!st->writeBlob(form.data(*part), part->length, &blob, &error)) return Reply::error(500, error);
    // The lock is taken again, and the upload is looked up again, because a cancel or a finalize
    // may have ended it while the blob was being written.
    std::lock_guard<std::mutex> lock(st->uploadsMutex);
    auto it = st->uploads.find(uploadId);
    if (it == st->uploads.end() || it->second.finished) {
        // The blob just written belongs to no chunk now, so it is removed here rather than left on
        // disk.
        host::removeFile(blob);
        return Reply::result(kUnknownUpload, "the upload " + uploadId + " ended meanwhile");
    }
    // A chunk sent again (its first answer lost) replaces the one before under a new eTag.
    Chunk& chunk = it->second.chunks[index];
    // Arrivals count every delivery of an index, repeats included, even though only the latest
    // bytes are kept.
    ++it->second.arrivals[index];
    if (!chunk.blob.empty()) host::removeFile(chunk.blob);
    chunk.blob = blob;
    chunk.md5 = md5;
    chunk.size = static_cast<int64_t>(part->length);
    // Example: with nextETag at 7 the eTag is the first 16 hex digits of the chunk's MD5, then
    // "-7"; the counter makes a resent chunk get a different eTag even when its bytes are
    // identical.
    chunk.eTag = md5.substr(0, 16) + "-" + std::to_string(st->nextETag++);
    chunk.fileName = part->fileName;
    Json::Value extra(Json::objectValue);
    extra["eventId"] = form.text("eventId");
    extra["chunkIndex"] = static_cast<Json::Int>(index);
    extra["uploadId"] = uploadId;
    extra["eTag"] = chunk.eTag;
    return Reply::ok(extra);
}

// Validates the shape of the finalize body only; whether the listed chunks match what is stored is
// checked later, in checkChunkList.
std::string checkFinalizeBody(const Json::Value& b) {
    MemberCheck check(b);
    check.str("eventId").str("fileId").str("inflowRoute").boolean("needUpdatePush").nonEmpty("uploadId");
    if (check.has("fileModificationType")) check.nonEmpty("fileModificationType");
    if (!check.ok()) return check.reason();
    if (!b.isMember("revision") || !b["revision"].isInt64())
        return "body member \"revision\" must be an integer";
    if (b.isMember("md5") && !std::regex_match(b["md5"].asString(), std::regex("[0-9a-fA-F]{32}")))
        return "body member \"md5\" must be 32 hexadecimal digits";
    // The list must be non-empty; checkChunkList relies on this when it reads the highest listed
    // index.
    if (!b.isMember("chunkInfos") || !b["chunkInfos"].isArray() || b["chunkInfos"].empty())
        return "body member \"chunkInfos\" must be a non-empty array";
    for (Json::ArrayIndex i = 0; i < b["chunkInfos"].size(); ++i) {
        MemberCheck info(b["chunkInfos"][i], "chunkInfos[" + std::to_string(i) + "]");
        info.integer("chunkIndex").nonEmpty("eTag");
        if (!info.ok()) return info.reason();
        if (b["chunkInfos"][i]["chunkIndex"].asInt() < 1)
            return "chunkInfos[" + std::to_string(i) + "] member \"chunkIndex\" must be 1 or more";
    }
    return "";
}

// The listed chunks against the stored ones: "" when the list names every stored chunk once, from
// 1 on without a gap, each by the eTag its upload got, every chunk but the last full; else why not
// (and the result code).
std::string checkChunkList(const Json::Value& list, const DividedUpload& upload, int* code) {
    // An ordered map, so that iteration goes by ascending index and rbegin gives the highest
    // listed index.
    std::map<int64_t, std::string> listed;
    for (const Json::Value& info : list) {
        const int64_t index = info["chunkIndex"].asInt();
        if (!listed.emplace(index, info["eTag"].asString()).second) {
            *code = kDuplicateChunk;
            return "chunk " + std::to_string(index) + " is listed twice";
        }
    }
    // Safe because checkFinalizeBody already refused an empty chunkInfos.
    const int64_t last = listed.rbegin()->first;
    *code = kMissingChunk;
    // Every index from 1 up to the highest must be listed; example: listing 1 and 3 answers "chunk
    // 2 is missing from the list".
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
    // Example: listed 1 to 3 while 1 to 4 are stored answers "chunk 4 arrived but is not listed";
    // stored maps are ordered, so rbegin is the highest stored index.
    if (upload.chunks.rbegin()->first > last)
        return "chunk " + std::to_string(upload.chunks.rbegin()->first) + " arrived but is not listed";
    *code = kInvalidChunk;
    for (const auto& entry : listed) {
        const int64_t size = upload.chunks.at(entry.first).size;
        // Only the last listed chunk may be short; example: with last = 3, chunks 1 and 2 must
        // each hold exactly kChunkBytes.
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
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = digest && EVP_DigestInit_ex(digest.get(), EVP_md5(), nullptr) == 1;
    *size = 0;
    std::string reason = ok ? "" : "cannot compute the file's MD5";
    std::string bytes;
    // Each chunk is read back, compared with the MD5 it arrived with, appended to the new blob and
    // fed to the whole-file digest; the loop stops at the first failure.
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
    // The file is closed even after a failure; a close error is reported only when nothing failed
    // before it.
    if (!file.close() && reason.empty()) reason = "cannot store the content";
    unsigned char raw[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (reason.empty() && EVP_DigestFinal_ex(digest.get(), raw, &length) != 1)
        reason = "cannot compute the file's MD5";
    // On any failure the partly written blob is removed, so the caller owns a blob only when "" is
    // returned.
    if (!reason.empty()) {
        host::removeFile(*blob);
        return reason;
    }
    *md5 = hexText(raw, length);
    *code = 0;
    return "";
}

Json::Value finishUpload(Service& service, const Request& request, Store& store, const Json::Value& b,
                         const std::string& fileId, const std::vector<Chunk>& chunks);

// Finalizes a divided upload: validates the body and the chunk list under the lock, marks the
// upload as finalizing, assembles and commits it without the lock, then records the outcome.
Reply finalizeUpload(Service& service, const Request& request) {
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
        if (upload.finished) {
            // A repeated finalize with an identical chunk list gets the answer stored from the
            // first one; any other list is refused.
            if (upload.finishedList == b["chunkInfos"]) return Reply::json(upload.answer);
            return Reply::result(kUnknownUpload, "the upload " + uploadId + " is finalized");
        }
        if (!fileId.empty() && !upload.fileId.empty() && fileId != upload.fileId)
            return Reply::result(kInvalidUpload, "the upload " + uploadId + " is for another file");
        // An empty fileId in the body falls back to the upload's file; when both are empty
        // finishUpload creates a new file.
        if (fileId.empty()) fileId = upload.fileId;
        if (upload.finalizing)
            return Reply::result(kUnknownUpload, "the upload " + uploadId + " is being finalized");
        if (upload.chunks.empty())
            return Reply::result(kMissingChunk, "no chunk of " + uploadId + " arrived");
        int code = 0;
        reason = checkChunkList(b["chunkInfos"], upload, &code);
        if (!reason.empty()) return Reply::result(code, reason);
        // Copies the chunks, already in index order because the map is ordered, so the assembly
        // can read them after the lock is released.
        for (const auto& entry : upload.chunks) chunks.push_back(entry.second);
        // The finalizing flag makes a concurrent finalize of the same upload answer "is being
        // finalized" instead of assembling it a second time.
        upload.finalizing = true;
    }
    // Until it ends, other finalizes of the upload are refused; a refused one leaves it open.
    Json::Value answer = finishUpload(service, request, *st, b, fileId, chunks);
    std::lock_guard<std::mutex> lock(st->uploadsMutex);
    // Looked up again because nothing from the first locked block can be held across the unlock.
    DividedUpload& upload = st->uploads[uploadId];
    upload.finalizing = false;
    // On failure the chunks are kept and the upload stays open, so the client can send the
    // finalize again.
    if (answer["resultCode"].asInt() != 0) return Reply::json(answer);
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
    std::string reason = assemble(store, chunks, &blob, &md5, &size, &code);
    if (!reason.empty()) return failure(code, reason);
    // The optional whole-file md5 is compared without regard to case, so upper- and lower-case hex
    // digits both match.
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
        // A new file takes its name from the multipart filename of the first chunk in index order.
        change.name = chunks.front().fileName;
        if (change.name.empty()) {
            host::removeFile(blob);
            return failure(kMissingField, "a new file needs a name: the chunks carry no filename");
        }
    }
    int64_t previous = 0;
    // previous receives a value from commitContent that is passed on to uploadResult when the
    // answer is built.
    Json::Value outcome = commitContent(service, request, change, blob, false, &previous);
    if (outcome["resultCode"].asInt() != 0)
        return failure(outcome["resultCode"].asInt(), outcome["resultMsg"].asString());

    int64_t usage = 0;
    // Usage is recomputed after the commit as the total size of the user's FILE entries whose
    // status is NORMAL.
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

// Drops every open upload of the user for the named file and deletes their chunk blobs; finished
// uploads are kept, so a repeated finalize still gets its stored answer.
Reply cancelUpload(Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.nonEmpty("fileId");
    if (!check.ok()) return Reply::error(400, check.reason());
    if (!b.isMember("revision") || !b["revision"].isInt64())
        return Reply::error(400, "body member \"revision\" must be an integer");
    const std::string fileId = b["fileId"].asString();
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->uploadsMutex);
    // Erasing through the iterator that erase returns keeps the loop valid while entries are
    // removed.
    for (auto it = st->uploads.begin(); it != st->uploads.end();) {
        DividedUpload& upload = it->second;
        if (upload.userId == request.userId && upload.fileId == fileId && !upload.finished) {
            dropChunks(upload);
            it = st->uploads.erase(it);
        } else {
            ++it;
        }
    }
    // The answer is success even when no upload matched.
    return Reply::ok();
}

}  // namespace

// Issues the id of a new upload; example: with nextUpload at 12 the id is "UP12" and the counter
// moves on to 13; an empty fileId leads to a new file at finalize.
std::string issueUploadId(Service& service, const std::string& userId, const std::string& fileId) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->uploadsMutex);
    const std::string id = "UP" + std::to_string(st->nextUpload++);
    DividedUpload& upload = st->uploads[id];
    upload.userId = userId;
    upload.fileId = fileId;
    return id;
}

// Lists the stored chunks in index order; an unknown id gives an empty list, and sets *finished to
// false when finished is not null.
std::vector<StoredChunk> uploadChunks(Service& service, const std::string& uploadId, bool* finished) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->uploadsMutex);
    std::vector<StoredChunk> out;
    auto it = st->uploads.find(uploadId);
    if (finished) *finished = it != st->uploads.end() && it->second.finished;
    if (it == st->uploads.end()) return out;
    for (const auto& entry : it->second.chunks)
        out.push_back(StoredChunk{entry.first, entry.second.eTag, entry.second.size, entry.second.md5});
    return out;
}

// Returns a copy of the per-index arrival counts of one upload; an unknown id gives an empty map.
std::map<int64_t, int> chunkArrivals(Service& service, const std::string& uploadId) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->uploadsMutex);
    auto it = st->uploads.find(uploadId);
    return it == st->uploads.end() ? std::map<int64_t, int>() : it->second.arrivals;
}

// Sums the arrival counts of every upload by chunk index; example: index 1 arriving twice in one
// upload and once in another totals 3.
std::map<int64_t, int> chunkArrivals(Service& service) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->uploadsMutex);
    std::map<int64_t, int> total;
    for (const auto& upload : st->uploads)
        for (const auto& entry : upload.second.arrivals) total[entry.first] += entry.second;
    return total;
}

// Removes the chunk blobs of every upload before clearing the map; finished uploads have already
// dropped theirs, so only open ones still hold files.
void forgetUploads(Service& service) {
    auto st = store(service);
    std::lock_guard<std::mutex> lock(st->uploadsMutex);
    for (auto& entry : st->uploads) dropChunks(entry.second);
    st->uploads.clear();
}

void registerDividedUploadEndpoints(Service& service) {
    const EndpointOptions multipartBody{BodyKind::Any, true};
    const EndpointOptions json{BodyKind::Json, true};
    serve(service, "POST", "/api/1/drive/uploadchunk", multipartBody, uploadChunk);
    serve(service, "POST", "/api/1/drive/finalizeupload", json, finalizeUpload);
    serve(service, "POST", "/api/1/drive/cancelupload", json, cancelUpload);
}

}  // namespace transfer
}  // namespace drivesim
