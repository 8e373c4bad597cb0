// The text, time, file and identifier helpers (response headers and session cookies are read
// in HeaderParse.cpp).
// (The request factory lives in RequestFactory.cpp.)
#include "NetworkAdaptor/Request/DataConvertor.h"

#include <errno.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace DataConvertor {
// A plain byte is copied as it is, and each %XX turns three input bytes into one. The write index
// therefore never passes the read index, which lets dst be src. A '%' without two hex digits after
// it is copied unchanged, so "100%" stays "100%" and "a%2Fb" becomes "a/b". A null pointer gives 0
// and writes nothing.
size_t urlDecode(const char* src, char* dst) {
    if (!src || !dst) return 0;
    size_t in = 0, out = 0;
    while (src[in] != '\0') {
        // When src[in + 1] is the terminating NUL the first test fails, so src[in + 2] is never
        // read.
        if (src[in] == '%' && std::isxdigit(static_cast<unsigned char>(src[in + 1])) &&
            std::isxdigit(static_cast<unsigned char>(src[in + 2]))) {
            const char hex[3] = {src[in + 1], src[in + 2], '\0'};
            dst[out++] = static_cast<char>(std::strtol(hex, nullptr, 16));
            in += 3;
        } else {
            dst[out++] = src[in++];
        }
    }
    dst[out] = '\0';
    return out;
}

std::string urlDecode(const std::string& text) {
    // The char overload needs a terminated, writable buffer, so the text is copied with a NUL
    // added. The returned length is used, so a decoded "%00" stays in the result.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    const size_t length = urlDecode(buffer.data(), buffer.data());
    return std::string(buffer.data(), length);
}

std::string percentEncode(const std::string& text, PercentForm form) {
    static const char kHex[] = "0123456789ABCDEF";
    // Example: with PathSegment, ".." becomes "%2E%2E" and "a.b" stays "a.b"; with Component, ".."
    // stays "..".
    const bool dotsOnly =
        form == PercentForm::PathSegment && !text.empty() && text.find_first_not_of('.') == std::string::npos;
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool unreserved = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                                u == '-' || u == '.' || u == '_' || u == '~';
        if (unreserved && !dotsOnly) {
            out += c;
        } else {
            out += '%';
            // The high nibble comes first, then the low one: ' ' (0x20) becomes "%20". Each byte
            // of a multi-byte UTF-8 character is encoded on its own.
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

bool parseDecimal(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    int64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // This rejects a digit that would overflow before it is added. For example, with n =
        // 922337203685477580 and digit 8, (INT64_MAX - 8) / 10 is 922337203685477579, so the text
        // is refused.
        if (n > (INT64_MAX - digit) / 10) return false;
        n = n * 10 + digit;
    }
    value = n;
    return true;
}

std::string getMimeType(const std::string& name) {
    static const struct {
        const char* extension;
        const char* type;
    } kTypes[] = {
        {"doc", "application/msword"},
        {"xls", "application/vnd.ms-excel"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"hwp", "application/x-hwp"},
        {"pdf", "application/pdf"},
        {"odt", "application/vnd.oasis.opendocument.text "},  // the service expects the blank
    };
    // The extension is the text after the last '.', so "a.tar.docx" gives "docx". "report.DOC" or
    // a name without a dot gives "application/octet-stream".
    const std::string extension = wideToUtf8(getFileExtension(utf8ToWide(name)));
    for (const auto& entry : kTypes) {
        if (extension == entry.extension) return entry.type;
    }
    return "application/octet-stream";
}

std::string trimLeft(const std::string& text, const std::string& chars) {
    const size_t first = text.find_first_not_of(chars);
    // A text made only of the given characters gives the empty string.
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string trimRight(const std::string& text, const std::string& chars) {
    const size_t last = text.find_last_not_of(chars);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string trim(const std::string& text, const std::string& chars) {
    return trimRight(trimLeft(text, chars), chars);
}

std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
    // An empty string matches at every position, so without this check the loop below would never
    // end.
    if (from.empty()) return text;
    std::string result = text;
    size_t pos = 0;
    while ((pos = result.find(from, pos)) != std::string::npos) {
        result.replace(pos, from.size(), to);
        // The search resumes after the inserted text, so replaceAll("a", "a", "aa") gives "aa"
        // instead of matching its own output forever.
        pos += to.size();
    }
    return result;
}

std::wstring utf8ToWide(const std::string& text) { return platform::utf8ToWide(text); }

std::string wideToUtf8(const std::wstring& text) { return platform::wideToUtf8(text); }

void getLastErrorText(std::wstring& text) {
    // errno is saved before the conversion and restored after it, so the caller still sees the
    // original error.
    const int error = errno;
    text = utf8ToWide(platform::errnoText(error));
    errno = error;
}

std::string formatLocalTime(const char* format, time_t seconds) {
    struct tm local = {};
    // A null format or a failed local-time conversion gives the empty string.
    if (!format || !platform::localTime(seconds, &local)) return std::string();
    char buffer[80];
    const size_t length = platform::formatTimeC(buffer, sizeof buffer, format, &local);
    return std::string(buffer, length);
}

std::string makeTimestamp(time_t seconds, long microseconds) {
    char millis[16];
    // The milliseconds come from microseconds / 1000, printed as three digits: 7000 µs gives
    // "007". The result is 14 date-time digits followed by these 3.
    std::snprintf(millis, sizeof millis, "%03d", static_cast<int>(microseconds / 1000));
    return formatLocalTime("%Y%m%d%H%M%S", seconds) + millis;
}

int64_t getFileSize(const std::wstring& path, std::wstring& error) {
    error.clear();
    platform::FileStatus status;
    // A return of 0 is an error only when error is non-empty afterwards; an empty file also gives
    // 0, with error empty.
    if (!platform::fileStatus(path, status)) {
        getLastErrorText(error);
        return 0;
    }
    return status.size;
}

std::wstring getFileExtension(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : path.substr(dot + 1);
}

std::string makeUUID() {
    std::string uuid;
    // If the platform call fails, the literal "error" is returned instead of an identifier.
    return platform::makeUUIDv4(uuid) ? uuid : std::string("error");
}

}  // namespace DataConvertor
