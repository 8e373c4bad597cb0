/*
 * Stores and checks a divided upload's journal. write turns the journal into one line of JSON,
 * writes it to path.new and renames that over path, removing the temporary file on any failure.
 * read loads at most kMaxBytes and parses it. It rebuilds a Journal only when every member matches
 * the given chunk size, and it assigns the output only on full success. remove deletes both the
 * journal and any temporary file a write left behind.
 */
#include "NetworkAdaptor/Request/UploadJournal.h"

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/JsonRead.h"
#include "platform/Platform.h"

namespace uploadjournal {
namespace {

// read refuses any journal whose version differs from this one.
const int kVersion = 1;

std::string temporaryOf(const std::string& path) { return path + ".new"; }

bool fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

// Base64 of 16 bytes: 22 characters of the alphabet and "==".
bool isMd5Base64(const std::string& text) {
    // Example: 22 alphabet characters followed by "==" make 24 characters and pass. A 32-character
    // hex digest, or a text without the padding, fails.
    if (text.size() != 24 || text.compare(22, 2, "==") != 0) return false;
    for (size_t i = 0; i < 22; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool write(const std::string& path, const Journal& journal, std::string* error) {
    Json::Value root(Json::objectValue);
    root["version"] = kVersion;
    root["uploadId"] = journal.uploadId;
    root["path"] = journal.path;
    root["size"] = static_cast<Json::Int64>(journal.size);
    root["modified"] = static_cast<Json::Int64>(journal.modified);
    Json::Value& chunks = root["chunks"] = Json::Value(Json::arrayValue);
    for (const auto& entry : journal.chunks) {
        Json::Value chunk(Json::objectValue);
        chunk["index"] = entry.first;
        chunk["begin"] = static_cast<Json::Int64>(entry.second.begin);
        chunk["end"] = static_cast<Json::Int64>(entry.second.end);
        chunk["md5"] = entry.second.md5;
        chunk["eTag"] = entry.second.eTag;
        chunks.append(chunk);
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // No indentation keeps the file small; the newline ends its single line.
    const std::string text = Json::writeString(builder, root) + "\n";

    const std::string temporary = temporaryOf(path);
    platform::WriteFile file;
    if (!file.create(temporary)) {
        const char* why = file.refusal();
        return fail(error, "cannot write " + temporary + ": " + (*why ? why : platform::errnoText(errno)));
    }
    const bool written = file.write(text.data(), text.size());
    // errno is saved right after the write, because close can change it. That saved value is
    // reported only when the write itself failed.
    const int writeError = errno;
    if (!file.close() || !written) {
        const int saved = written ? errno : writeError;
        // The partly written temporary file is removed, and the journal at path stays as it was.
        platform::removeFile(temporary);
        return fail(error, "cannot write " + temporary + ": " + platform::errnoText(saved));
    }
    if (!platform::replaceFile(temporary, path)) {
        const int saved = errno;
        platform::removeFile(temporary);
        return fail(error, "cannot replace " + path + ": " + platform::errnoText(saved));
    }
    return true;
}

bool read(const std::string& path, int64_t chunkSize, size_t maxETagBytes, Journal& journal,
          std::string* error) {
    platform::ReadFile file;
    if (!file.open(path)) {
        const char* why = file.refusal();
        return fail(error, "cannot open " + path + ": " + (*why ? why : platform::errnoText(errno)));
    }
    if (file.size() > kMaxBytes) return fail(error, path + " is larger than a journal can be");
    std::string text(static_cast<size_t>(file.size()), '\0');
    size_t have = 0;
    while (have < text.size()) {
        // Reads until the size reported at open is filled or the file ends early. In the second
        // case, only the bytes that arrived are parsed.
        const long long n = file.readAt(static_cast<int64_t>(have), &text[have], text.size() - have);
        if (n < 0) return fail(error, "cannot read " + path + ": " + platform::errnoText(errno));
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    text.resize(have);
    Json::Value root;
    std::string why;
    // The parser's reason is used when it gives one. Text that parses but is not an object is
    // reported as "not a JSON object".
    if (!jsonread::parse(text, root, &why, true) || !root.isObject())
        return fail(error, path + " is not a journal: " + (why.empty() ? "not a JSON object" : why));
    if (!root["version"].isInt() || root["version"].asInt() != kVersion)
        return fail(error, path + " is not a journal of this version");
    const Json::Value& id = root["uploadId"];
    const Json::Value& local = root["path"];
    const Json::Value& size = root["size"];
    const Json::Value& modified = root["modified"];
    const Json::Value& chunks = root["chunks"];
    // chunkSize is checked along with the members because the chunk count below divides by it.
    if (!id.isString() || id.asString().empty() || id.asString().size() > kMaxUploadIdBytes ||
        !local.isString() || !size.isInt64() || size.asInt64() <= 0 || !modified.isInt64() ||
        !chunks.isArray() || chunkSize <= 0)
        return fail(error, path + " is not a journal: a member is missing or out of range");
    Journal read;
    read.uploadId = id.asString();
    read.path = local.asString();
    read.size = size.asInt64();
    read.modified = modified.asInt64();
    // Ceiling division: a size of 10485760 with 4194304-byte chunks gives 3 chunks.
    const int64_t count = (read.size + chunkSize - 1) / chunkSize;
    if (static_cast<int64_t>(chunks.size()) > count)
        return fail(error, path + " lists more chunks than the file has");
    for (const Json::Value& chunk : chunks) {
        const Json::Value& index = chunk["index"];
        if (!chunk.isObject() || !index.isInt() || index.asInt() < 1 || index.asInt() > count)
            return fail(error, path + " lists a chunk the file does not have");
        const int32_t n = index.asInt();
        Chunk c;
        // Ranges are recomputed from the index and must match the stored ones exactly. With those
        // sizes, chunk 3 is 8388608..10485759, so the last chunk is shorter.
        const int64_t begin = (n - 1) * chunkSize;
        const int64_t end = std::min(begin + chunkSize, read.size) - 1;
        if (!chunk["begin"].isInt64() || chunk["begin"].asInt64() != begin || !chunk["end"].isInt64() ||
            chunk["end"].asInt64() != end)
            return fail(error, path + " gives chunk " + std::to_string(n) + " another range");
        c.begin = begin;
        c.end = end;
        if (!chunk["md5"].isString() || !isMd5Base64(chunk["md5"].asString()))
            return fail(error, path + " gives chunk " + std::to_string(n) + " no usable MD5");
        c.md5 = chunk["md5"].asString();
        if (!chunk["eTag"].isString() || chunk["eTag"].asString().empty() ||
            chunk["eTag"].asString().size() > maxETagBytes)
            return fail(error, path + " gives chunk " + std::to_string(n) + " no usable eTag");
        c.eTag = chunk["eTag"].asString();
        // A repeated index is refused rather than overwritten.
        if (!read.chunks.emplace(n, c).second)
            return fail(error, path + " lists chunk " + std::to_string(n) + " twice");
    }
    // The output is replaced only here, so a refused journal leaves the caller's Journal
    // unchanged.
    journal = std::move(read);
    return true;
}

bool sameFile(const Journal& journal, const std::string& path, int64_t size, int64_t modified) {
    return journal.path == path && journal.size == size && journal.modified == modified;
}

bool remove(const std::string& path) {
    // The temporary file is removed first, and that result is ignored. Success means the journal
    // was removed, or that none was there.
    platform::removeFile(temporaryOf(path));
    platform::FileStatus status;
    return platform::removeFile(path) || !platform::fileStatus(path, status);
}

}  // namespace uploadjournal
