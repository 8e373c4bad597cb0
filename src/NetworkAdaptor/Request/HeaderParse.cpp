// Response header blocks and what the engine and the downloads read from them: the status line
// and header members, the session cookies, decimal header values.
#include "NetworkAdaptor/Request/HeaderParse.h"

#include <errno.h>

#include <algorithm>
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

// The status line: its version, and the code and message when the code is a number.
bool parseStatusLine(std::string_view line, HeaderBlock& header) {
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        header.version.assign(line.data(), line.size());
        return false;
    }
    header.version.assign(line.data(), blank);
    const std::string_view rest = line.substr(blank + 1);
    const size_t second = rest.find(' ');
    int code = 0;
    if (!toInt(std::string(rest.substr(0, second)), code)) return false;
    header.hasCode = true;
    header.code = code;
    header.message =
        second == std::string_view::npos ? std::string() : trim(std::string(rest.substr(second + 1)), "\r");
    return true;
}

}  // namespace

namespace {

// The header block's blanks (the CR that ends a line is not one of them).
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v'; }

// Views trimmed in place (no copies: a header block is read for every answer).
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view trimTrailingCRs(std::string_view text) {
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

// Header names compare without regard to ASCII case, whatever the process's locale.
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const std::string* HeaderBlock::find(std::string_view name) const {
    for (const auto& field : fields)
        if (field.first == name) return &field.second;
    return nullptr;
}

Json::Value HeaderBlock::toJson() const {
    Json::Value header(Json::objectValue);
    if (!seen) return header;
    header["HTTP_Ver"] = version;
    if (hasCode) {
        header["responseCode"] = code;
        header["responseMsg"] = message;
    }
    for (const auto& field : fields) header[field.first] = field.second;
    return header;
}

bool parseResponseHeader(const std::string& block, HeaderBlock& header) {
    header.clear();
    // Lines end at "\n" and keep their "\r"; a final empty piece is not a line.
    const std::string_view text(block);
    if (text.empty()) return false;
    header.seen = true;
    header.fields.reserve(16);
    size_t end = text.find('\n');
    const bool statusOk = parseStatusLine(text.substr(0, end), header);

    std::string name;
    for (size_t start = end == std::string_view::npos ? text.size() : end + 1; start < text.size();) {
        end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        if (line == "\r") break;
        const size_t colon = line.find(": ");
        if (colon == std::string_view::npos) continue;
        const std::string_view rawName = trimBlanks(line.substr(0, colon));
        const std::string_view value = trimTrailingCRs(trimBlanks(line.substr(colon + 1)));
        name.resize(rawName.size());
        std::transform(rawName.begin(), rawName.end(), name.begin(), asciiLower);
        auto member = std::find_if(header.fields.begin(), header.fields.end(),
                                   [&](const auto& field) { return field.first == name; });
        if (member == header.fields.end()) {
            header.fields.emplace_back(name, std::string(value));
        } else if (!member->second.empty()) {
            // A repeated header: its values joined (an empty earlier value is replaced instead).
            member->second.append(", ").append(value.data(), value.size());
        } else {
            member->second.assign(value.data(), value.size());
        }
    }
    return statusOk;
}

bool parseResponseHeader(const std::string& block, Json::Value& header) {
    if (!header.isObject()) header = Json::Value(Json::objectValue);
    HeaderBlock read;
    const bool statusOk = parseResponseHeader(block, read);
    // Members go into the object as the block's lines would have put them there.
    const Json::Value members = read.toJson();
    for (auto it = members.begin(); it != members.end(); ++it) {
        Json::Value& member = header[it.name()];
        if (it->isString() && member.isString() && !member.asString().empty())
            member = Json::Value(member.asString() + ", " + it->asString());
        else
            member = *it;
    }
    return statusOk;
}

namespace {

// Takes "SID" and "AID" from the text of the "set-cookie" header (see parseSessionCookies).
void sessionCookiesOf(const std::string& text, ST_NETWORK_SESSION_ID** session) {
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

}  // namespace

void parseSessionCookies(const Json::Value& header, ST_NETWORK_SESSION_ID** session) {
    sessionCookiesOf(jsonread::str(header, "set-cookie"), session);
}

void parseSessionCookies(const HeaderBlock& header, ST_NETWORK_SESSION_ID** session) {
    const std::string* text = header.find("set-cookie");
    if (text) sessionCookiesOf(*text, session);
}

bool headerDecimal(const Json::Value& header, const char* name, int64_t& value) {
    if (!header.isObject() || !name) return false;
    const Json::Value* v = header.find(name, name + std::strlen(name));
    return v && v->isString() && DataConvertor::parseDecimal(v->asString(), value);
}

bool headerDecimal(const HeaderBlock& header, const char* name, int64_t& value) {
    const std::string* text = name ? header.find(name) : nullptr;
    return text && DataConvertor::parseDecimal(*text, value);
}

}  // namespace headerparse
