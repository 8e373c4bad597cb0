// UploadJournal: what a divided upload keeps in a local file the host names, so that a later
// upload of the same unchanged file (a later run of the host, also after the process was killed)
// sends only the chunks the service has not confirmed yet: the upload identifier, the file's
// identity (its path, size and modification time) and every confirmed chunk (index, byte range,
// MD5 in Base64 and the service's eTag).
//
// The file is a small JSON object, replaced in one step (written beside it under a temporary
// name, then renamed over it), so a reader finds the journal as it was before or after a
// confirmation, never a mix. What is read back is outside input (another program, a damaged disk):
// read() refuses a file larger than kMaxBytes, an upload identifier longer than kMaxUploadIdBytes,
// and any chunk whose index, range, MD5 or eTag could not be one of this file's confirmed chunks;
// a journal that is refused is not used at all.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace uploadjournal {

// A chunk the service confirmed.
struct Chunk {
    int64_t begin = 0;  // its first byte
    int64_t end = 0;    // its last byte
    std::string md5;    // of its bytes, in Base64 (as sent)
    std::string eTag;   // the service's name for it
};

struct Journal {
    std::string uploadId;
    std::string path;  // the local file, as the upload record names it
    int64_t size = 0;
    int64_t modified = 0;             // seconds since 1970
    std::map<int32_t, Chunk> chunks;  // by index (1 for the first chunk)
};

// The largest journal read (a journal of a 1 TiB file holds about 200,000 chunks of ~120 bytes).
constexpr int64_t kMaxBytes = 64ll * 1024 * 1024;
constexpr size_t kMaxUploadIdBytes = 1024;

// Writes the journal at `path` in one step (see above); false, with `error`, when it cannot
// (the journal at `path` is then as it was).
bool write(const std::string& path, const Journal& journal, std::string* error);

// Reads the journal at `path`, checked for a file of `chunkSize`-byte chunks: false with the
// reason in `error` when it is missing, unreadable, malformed or refused (see above).
bool read(const std::string& path, int64_t chunkSize, size_t maxETagBytes, Journal& journal,
          std::string* error);

// Whether the journal is for this file as it is now (same path, size and modification time).
bool sameFile(const Journal& journal, const std::string& path, int64_t size, int64_t modified);

// Removes the journal at `path` (and a temporary one a write left); true when none is left.
bool remove(const std::string& path);

}  // namespace uploadjournal
