// Response headers, session cookies and the text, time, file and identifier helpers.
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

#include "NetworkAdaptor/Request/HeaderValue.h"
#include "core/JsonRead.h"
#include "platform/Platform.h"

namespace DataConvertor {
namespace {

const char* const kHeaderBlanks = " \t\n\v";

// The standard string-to-integer rule: optional leading white space, an optional sign and
// at least one decimal digit; false when there is no number or it does not fit in 32 bits.
bool toInt(const std::string& text, int& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool parseStatusLine(const std::string& line, Json::Value& header) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        header["HTTP_Ver"] = line;
        return false;
    }
    header["HTTP_Ver"] = line.substr(0, blank);
    const std::string rest = line.substr(blank + 1);
    const size_t second = rest.find(' ');
    int code = 0;
    if (!toInt(rest.substr(0, second), code)) return false;
    header["responseCode"] = code;
    header["responseMsg"] = second == std::string::npos ? std::string() : trim(rest.substr(second + 1), "\r");
    return true;
}

}  // namespace

namespace {

// Views of the trimming helpers (no copies: a header block is parsed for every answer).
std::string_view trimLeftView(std::string_view text, std::string_view chars) {
    const size_t first = text.find_first_not_of(chars);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view trimRightView(std::string_view text, std::string_view chars) {
    const size_t last = text.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace

bool parseResponseHeader(const std::string& block, Json::Value& header) {
    if (!header.isObject()) header = Json::Value(Json::objectValue);
    // Lines end at "\n" and keep their "\r"; a final empty piece is not a line.
    const std::string_view text(block);
    if (text.empty()) return false;
    size_t end = text.find('\n');
    const bool statusOk = parseStatusLine(std::string(text.substr(0, end)), header);

    std::string name;
    for (size_t start = end == std::string_view::npos ? text.size() : end + 1; start < text.size();) {
        end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        if (line == "\r") break;
        const size_t colon = line.find(": ");
        if (colon == std::string_view::npos) continue;
        const std::string_view blanks(kHeaderBlanks);
        const std::string_view rawName = trimRightView(trimLeftView(line.substr(0, colon), blanks), blanks);
        const std::string_view value =
            trimRightView(trimRightView(trimLeftView(line.substr(colon + 1), blanks), blanks), "\r");
        name.assign(rawName.data(), rawName.size());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        Json::Value& member = header[name];
        const char* joined = nullptr;
        const char* joinedEnd = nullptr;
        if (member.isString() && member.getString(&joined, &joinedEnd) && joined != joinedEnd) {
            std::string both(joined, joinedEnd);
            both += ", ";
            both.append(value.data(), value.size());
            member = Json::Value(both);
        } else {
            member = Json::Value(value.data(), value.data() + value.size());
        }
    }
    return statusOk;
}

void parseSessionCookies(const Json::Value& header, ST_NETWORK_SESSION_ID** session) {
    const std::string text = jsonread::str(header, "set-cookie");
    if (text.empty() || !session) return;

    ST_NETWORK_SESSION_ID found;
    size_t pos = 0;
    while (pos < text.size() && !(!found.SID.empty() && !found.AID.empty())) {
        const size_t delimiter = text.find_first_of(",;", pos);
        // A last token without a delimiter (a cookie that ends the value) is examined too.
        const size_t end = delimiter == std::string::npos ? text.size() : delimiter + 1;
        const std::string token = trimLeft(text.substr(pos, end - pos), " ");
        pos = end;

        const size_t equals = token.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = token.substr(0, equals);
        const std::string raw = trimRight(token.substr(equals + 1), ",;");
        if (raw == "\"\"" || raw.empty()) continue;
        // Only the value is decoded, after the scan found it; a value that decodes to a control
        // character, ";" or "," would forge header lines or cookies when sent back: not taken.
        const std::string value = urlDecode(raw);
        if (!headervalue::flaw(value, true).empty()) continue;
        if (name == "SID") {
            found.SID = value;
        } else if (name == "AID") {
            found.AID = value;
        }
    }
    if (found.SID.empty() && found.AID.empty()) return;
    delete *session;
    *session = new ST_NETWORK_SESSION_ID(found);
}

size_t urlDecode(const char* src, char* dst) {
    if (!src || !dst) return 0;
    size_t in = 0, out = 0;
    while (src[in] != '\0') {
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
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    const size_t length = urlDecode(buffer.data(), buffer.data());
    return std::string(buffer.data(), length);
}

std::string percentEncode(const std::string& text, PercentForm form) {
    static const char kHex[] = "0123456789ABCDEF";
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
        if (n > (INT64_MAX - digit) / 10) return false;
        n = n * 10 + digit;
    }
    value = n;
    return true;
}

bool headerDecimal(const Json::Value& header, const char* name, int64_t& value) {
    if (!header.isObject() || !name) return false;
    const Json::Value* v = header.find(name, name + std::strlen(name));
    return v && v->isString() && parseDecimal(v->asString(), value);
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
    const std::string extension = wideToUtf8(getFileExtension(utf8ToWide(name)));
    for (const auto& entry : kTypes) {
        if (extension == entry.extension) return entry.type;
    }
    return "application/octet-stream";
}

std::string trimLeft(const std::string& text, const std::string& chars) {
    const size_t first = text.find_first_not_of(chars);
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
    if (from.empty()) return text;
    std::string result = text;
    size_t pos = 0;
    while ((pos = result.find(from, pos)) != std::string::npos) {
        result.replace(pos, from.size(), to);
        pos += to.size();
    }
    return result;
}

std::wstring utf8ToWide(const std::string& text) { return platform::utf8ToWide(text); }

std::string wideToUtf8(const std::wstring& text) { return platform::wideToUtf8(text); }

void getLastErrorText(std::wstring& text) {
    const int error = errno;
    text = utf8ToWide(platform::errnoText(error));
    errno = error;
}

std::string formatLocalTime(const char* format, time_t seconds) {
    struct tm local = {};
    if (!format || !platform::localTime(seconds, &local)) return std::string();
    char buffer[80];
    const size_t length = platform::formatTimeC(buffer, sizeof buffer, format, &local);
    return std::string(buffer, length);
}

std::string makeTimestamp(time_t seconds, long microseconds) {
    char millis[16];
    std::snprintf(millis, sizeof millis, "%03d", static_cast<int>(microseconds / 1000));
    return formatLocalTime("%Y%m%d%H%M%S", seconds) + millis;
}

int64_t getFileSize(const std::wstring& path, std::wstring& error) {
    error.clear();
    platform::FileStatus status;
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
    return platform::makeUUIDv4(uuid) ? uuid : std::string("error");
}

}  // namespace DataConvertor
