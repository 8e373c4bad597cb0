// Response header blocks and what the engine and the downloads read from them: the status line
// and header members, the session cookies, decimal header values.
#include "NetworkAdaptor/Request/HeaderParse.h"

#include <errno.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/HeaderValue.h"
#include "core/JsonRead.h"

namespace headerparse {

using DataConvertor::trim;
using DataConvertor::trimLeft;
using DataConvertor::trimRight;
using DataConvertor::urlDecode;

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

bool headerDecimal(const Json::Value& header, const char* name, int64_t& value) {
    if (!header.isObject() || !name) return false;
    const Json::Value* v = header.find(name, name + std::strlen(name));
    return v && v->isString() && DataConvertor::parseDecimal(v->asString(), value);
}

}  // namespace headerparse
