// CBodySource: a request body as a list of segments, bytes held in memory or a byte range of a
// local file, with one total size fixed when the body is built (the Content-Length). The
// transfer reads it from the start at every attempt: rewind() reopens the files, read() hands
// out the bytes in order through buffers of any size. A file is never loaded into memory; a file
// that can no longer deliver the bytes announced for it fails the read, so nothing is ever sent
// in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class ReadFile;
}

class CBodySource {
public:
    CBodySource();
    ~CBodySource();
    CBodySource(const CBodySource&) = delete;
    CBodySource& operator=(const CBodySource&) = delete;

    // Drops every segment; the body is then empty.
    void clear();
    // Appends bytes. Text marked not loggable is described in the log by its size alone.
    void addText(std::string bytes, bool loggable = true);
    // Appends `length` bytes of the file at `path` (UTF-8) from byte `offset`; a negative length
    // takes the file's size now, less the offset (0 when the file cannot be examined; a path that
    // names something other than a regular file keeps a segment of 0 bytes that every rewind
    // refuses, so it is never sent as an empty file). Returns the length the segment announces.
    int64_t addFile(const std::string& path, int64_t offset = 0, int64_t length = -1);

    // Total size of all segments: the Content-Length.
    int64_t size() const { return m_llSize; }
    bool empty() const { return m_llSize == 0; }
    // Bytes handed out since the last rewind.
    int64_t position() const { return m_llPosition; }

    // Back to the first byte, every file segment opened again. False with `error` naming the
    // file when one cannot be opened or is not a regular file ("...: not a regular file").
    bool rewind(std::string* error);
    // Moves the position to `offset` (libcurl rewinds a body it must send again on a new
    // connection). False when the offset lies outside the body.
    bool seek(int64_t offset);
    // Closes every file the last rewind opened (the attempt is over); the next rewind reopens them.
    void closeFiles();
    // Copies up to `room` bytes from the current position into `buffer`. Returns the count (0 at
    // the end of the body), or -1 with `error` set when a file cannot deliver its bytes (it
    // shrank, or a read failed).
    long long read(char* buffer, size_t room, std::string* error);

    // The whole body when it is one text segment (the JSON and form bodies); null otherwise.
    const std::string* singleText() const;
    // A log description: loggable text as it is, other segments as "<N bytes of PATH>" or
    // "<N bytes>", cut at `maxBytes` of text with a note of how much was left out.
    std::string describe(size_t maxBytes) const;

private:
    struct Segment {
        bool isFile = false;
        bool loggable = true;
        std::string bytes;  // text segments
        std::string path;   // file segments
        int64_t offset = 0;
        int64_t length = 0;
        int64_t start = 0;  // offset of the segment in the body
        std::unique_ptr<platform::ReadFile> file;
    };
    std::vector<Segment> m_vSegments;
    int64_t m_llSize = 0;
    int64_t m_llPosition = 0;
    size_t m_nCurrent = 0;  // segment holding the position
};
