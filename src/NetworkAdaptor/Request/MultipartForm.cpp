/*
 * Builds the pieces of a multipart upload body. The boundary joins a fixed prefix, a millisecond
 * timestamp and random hex. Part openers and fields are written into a caller's string. Text
 * segments are appended to the body source with their offsets, which let logStream match the bytes
 * the read callback hands out to the text they came from, so file bytes are never logged.
 */
#include "NetworkAdaptor/Request/MultipartForm.h"

#include <algorithm>
#include <ctime>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "core/NetLog.h"
#include "platform/Platform.h"

#define UPLOAD_SRC "NetworkAdaptor\\Request\\UploadRequest"

namespace {

// 16 hex digits from the cryptographic generator.
std::string randomHex16() {
    unsigned char raw[8];
    std::string digits;
    // Eight random bytes give the 16 digits, high nibble first: byte 0x3f becomes "3f".
    if (platform::randomBytes(raw, sizeof raw)) {
        static const char* hex = "0123456789abcdef";
        for (unsigned char b : raw) {
            digits += hex[b >> 4];
            digits += hex[b & 15];
        }
        return digits;
    }
    // The system's UUID generator draws from the same kind of source; its first 12 digits and
    // the 4 after the version digit are random.
    std::string uuid;
    if (platform::makeUUIDv4(uuid) && uuid.size() == 32)
        return uuid.substr(0, 12) + uuid.substr(13, 3) + uuid[17];
    // Both generators failed, so the boundary carries no random part.
    return std::string();
}

}  // namespace

std::string CMultipartForm::escapeFileName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // For example, the name a"b.txt is written as a%22b.txt.
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out += c;
        }
    }
    return out;
}

std::string CMultipartForm::today() { return DataConvertor::formatLocalTime("%Y-%m-%d", std::time(nullptr)); }

void CMultipartForm::makeBoundary() {
    const int64_t ms = platform::wallClockMillis();
    m_strBoundary = kBoundaryPrefix;
    m_strBoundary +=
        DataConvertor::makeTimestamp(static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000);
    m_strBoundary += randomHex16();
    m_vLogged.clear();
    m_bFirstPart = true;
}

std::string CMultipartForm::opener() {
    // Only later parts need the leading CRLF. addField writes no terminator after a value, so this
    // CRLF is what ends the previous part.
    std::string text = m_bFirstPart ? "--" + m_strBoundary + "\r\n" : "\r\n--" + m_strBoundary + "\r\n";
    m_bFirstPart = false;
    return text + kDisposition;
}

void CMultipartForm::addField(std::string& text, const char* name, const std::string& value) {
    text += opener();
    text += "\"";
    text += name;
    text += "\"\r\n\r\n";
    text += value;
}

std::string CMultipartForm::closing() const { return "\r\n--" + m_strBoundary + "--\r\n"; }

void CMultipartForm::addHeadText(std::string text) {
    if (text.empty()) return;
    // The offset is taken before the append, so start is the body offset of the text's first byte.
    m_vLogged.push_back(LoggedText{m_oBody.size(), text, true});
    m_oBody.addText(std::move(text));
}

void CMultipartForm::addLoggedText(std::string text) {
    if (text.empty()) return;
    m_vLogged.push_back(LoggedText{m_oBody.size(), text, false});
    m_oBody.addText(std::move(text));
}

void CMultipartForm::logStream(const char* function, const std::string& eventId, size_t size, size_t count,
                               int64_t from, int64_t to, bool beforeSending) const {
    for (const LoggedText& t : m_vLogged) {
        const int64_t end = t.start + static_cast<int64_t>(t.text.size());
        if (t.beforeSending != beforeSending || end <= from || t.start >= to) continue;
        // Logs from where `from` falls inside the segment to the segment's end. A segment at
        // offset 100 of 50 bytes, with from 120, logs its last 30 bytes.
        const std::string rest = t.text.substr(static_cast<size_t>(std::max(from, t.start) - t.start));
        if (beforeSending) {
            netLog(UPLOAD_SRC, __LINE__, function, "\nuEventID:%s\nsize:%ld, nmemb:%ld, stream:\n%s%s",
                   eventId.c_str(), static_cast<long>(size), static_cast<long>(count), "", rest.c_str());
        } else {
            netLog(UPLOAD_SRC, __LINE__, function, "\nuEventID:%s\nsize:%ld, nmemb:%ld, stream:\n%s",
                   eventId.c_str(), static_cast<long>(size), static_cast<long>(count), rest.c_str());
        }
    }
}
