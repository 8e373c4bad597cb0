/*
 * Holds a request body as ordered segments of in-memory text or file byte ranges, each recording
 * where it starts in the body, so the total size is known before sending. Building calls addText
 * and addFile, which append and advance m_llSize. Each attempt calls rewind to reopen files, then
 * read (and possibly seek) move m_nCurrent and m_llPosition forward, and closeFiles ends the
 * attempt. describe and singleText only inspect the segments.
 */
#include "NetworkAdaptor/Request/BodySource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Platform.h"

CBodySource::CBodySource() = default;
CBodySource::~CBodySource() = default;

void CBodySource::clear() {
    m_vSegments.clear();
    m_llSize = 0;
    m_llPosition = 0;
    m_nCurrent = 0;
}

void CBodySource::addText(std::string bytes, bool loggable) {
    // Empty text adds no segment, so a zero-length segment can only come from a refused file.
    if (bytes.empty()) return;
    Segment s;
    s.loggable = loggable;
    s.length = static_cast<int64_t>(bytes.size());
    s.bytes = std::move(bytes);
    // start is taken before the size grows: a first 10-byte segment starts at 0 and the next one
    // at 10.
    s.start = m_llSize;
    m_llSize += s.length;
    m_vSegments.push_back(std::move(s));
}

int64_t CBodySource::addFile(const std::string& path, int64_t offset, int64_t length) {
    // A negative offset is treated as the start of the file.
    if (offset < 0) offset = 0;
    bool refused = false;
    if (length < 0) {
        platform::FileStatus status;
        const bool examined = platform::fileStatus(path, status);
        // Something that is there but is no regular file (a directory, a FIFO, a device) is
        // never sent as an empty file: its segment stays, announcing no bytes, and every rewind
        // refuses it.
        refused = examined && !status.isRegular;
        // A 500-byte regular file with offset 200 announces 300 bytes; offset 600 gives 0, as does
        // a file that cannot be examined.
        length = examined && status.isRegular && status.size > offset ? status.size - offset : 0;
    }
    // A zero-length range adds nothing and returns 0, unless the path was refused, which keeps its
    // empty segment.
    if (length == 0 && !refused) return 0;
    Segment s;
    s.isFile = true;
    s.loggable = false;
    s.path = path;
    s.offset = offset;
    s.length = length;
    s.start = m_llSize;
    m_llSize += length;
    m_vSegments.push_back(std::move(s));
    return length;
}

bool CBodySource::rewind(std::string* error) {
    m_llPosition = 0;
    m_nCurrent = 0;
    for (Segment& s : m_vSegments) {
        if (!s.isFile) continue;
        // The ReadFile object is created once and kept across attempts; only open runs again at
        // each rewind.
        if (!s.file) s.file.reset(new platform::ReadFile());
        if (!s.file->open(s.path)) {
            // errno is captured at once, before refusal() and the message building can change it.
            const int code = errno;
            // A non-empty refusal text from the file takes precedence over the errno description.
            const char* refusal = s.file->refusal();
            if (error)
                *error = "cannot open " + s.path + ": " +
                         (*refusal ? std::string(refusal) : platform::errnoText(code));
            return false;
        }
    }
    return true;
}

bool CBodySource::seek(int64_t offset) {
    if (offset < 0 || offset > m_llSize) return false;
    m_llPosition = offset;
    // The scan skips every segment that ends at or before the offset: with segments [0,10) and
    // [10,30), seek(10) lands on the second, and seeking to the full size leaves m_nCurrent past
    // the last segment so read returns 0.
    m_nCurrent = 0;
    while (m_nCurrent < m_vSegments.size() &&
           m_vSegments[m_nCurrent].start + m_vSegments[m_nCurrent].length <= offset)
        ++m_nCurrent;
    return true;
}

void CBodySource::closeFiles() {
    for (Segment& s : m_vSegments) {
        if (s.file) s.file->close();
    }
}

long long CBodySource::read(char* buffer, size_t room, std::string* error) {
    size_t copied = 0;
    while (room > 0 && m_nCurrent < m_vSegments.size()) {
        Segment& s = m_vSegments[m_nCurrent];
        const int64_t inSegment = m_llPosition - s.start;
        const int64_t left = s.length - inSegment;
        // A used-up or zero-length segment is skipped without copying anything.
        if (left <= 0) {
            ++m_nCurrent;
            continue;
        }
        // n is bounded by both the segment's remaining bytes and the caller's room, so one call
        // may span several segments.
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(room)));
        if (!s.isFile) {
            std::memcpy(buffer + copied, s.bytes.data() + inSegment, n);
        } else {
            // A file yields exactly the bytes announced for it or the read fails.
            size_t got = 0;
            while (got < n) {
                // Reads at the segment's file offset plus the position inside it, looping because
                // readAt may return fewer bytes than asked; a segment with no file object counts
                // as a failed read.
                const long long r = s.file ? s.file->readAt(s.offset + inSegment + static_cast<int64_t>(got),
                                                            buffer + copied + got, n - got)
                                           : -1;
                if (r <= 0) {
                    if (error) {
                        *error = r == 0 ? s.path + " ended before the " + std::to_string(s.length) +
                                              " bytes announced for it"
                                        : "cannot read " + s.path + ": " + platform::errnoText(errno);
                    }
                    return -1;
                }
                got += static_cast<size_t>(r);
            }
        }
        copied += n;
        room -= n;
        m_llPosition += static_cast<int64_t>(n);
    }
    // A return of 0 marks the end of the body only when room was non-zero; a call with room 0 also
    // returns 0.
    return static_cast<long long>(copied);
}

const std::string* CBodySource::singleText() const {
    // Any body with more than one segment, or with a file segment, gives null even if all its
    // bytes are text.
    if (m_vSegments.size() != 1 || m_vSegments[0].isFile) return nullptr;
    return &m_vSegments[0].bytes;
}

std::string CBodySource::describe(size_t maxBytes) const {
    std::string out;
    size_t budget = maxBytes;
    int64_t leftOut = 0;
    for (const Segment& s : m_vSegments) {
        if (s.isFile) {
            out += "<" + std::to_string(s.length) + " bytes of " + s.path + ">";
        } else if (!s.loggable) {
            out += "<" + std::to_string(s.length) + " bytes>";
        } else if (budget > 0) {
            const size_t n = std::min(budget, s.bytes.size());
            out.append(s.bytes, 0, n);
            budget -= n;
            // Text beyond the budget is counted in leftOut: with maxBytes 100 and texts of 80 and
            // 50 bytes, 80 and then 20 bytes are shown and 30 counted.
            leftOut += static_cast<int64_t>(s.bytes.size() - n);
        } else {
            leftOut += s.length;
        }
    }
    if (leftOut > 0) out += "\n... (" + std::to_string(leftOut) + " more bytes not logged)";
    return out;
}
