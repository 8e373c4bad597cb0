#include "core/Redact.h"

#include <ostream>
#include <streambuf>

#include <cctype>
#include <cstring>
#include <utility>

#include "core/JsonRead.h"

namespace redact {

const char* const kMask = "***";

namespace {

// Names whose values are credentials, in the normalised form of normalise(). The one list for
// every rule.
const char* const kSecretKeys[] = {
    "password",      "oldpassword", "newpassword",  "passwd",        "pwd",         "securitykey",
    "accesstoken",   "token",       "refreshtoken", "idtoken",       "authtoken",   "sessiontoken",
    "linkurl",       "secret",      "clientsecret", "sessionkey",    "sessionid",   "sid",
    "aid",           "bid",         "otl",          "proxypassword", "apikey",      "privatekey",
    "authorization", "cookie",      "setcookie",    "credential",    "credentials",
};
// A normalised name ending in one of these is a secret too ("userToken", "mailPassword").
const char* const kSecretSuffixes[] = {"password", "passwd", "token", "secret"};

// Header lines whose whole value is a secret (lower case, without the colon).
const char* const kSecretHeaders[] = {"authorization", "proxy-authorization", "x-kova_bid"};
// Set-Cookie attributes whose values are kept.
const char* const kCookieAttributes[] = {"path",     "domain",  "expires",  "max-age",
                                         "samesite", "secure",  "httponly", "partitioned",
                                         "priority", "version", "comment"};

std::string normalise(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '_' || c == '-' || c == '.') continue;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool equalsNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool isNameChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '-' || c == '.';
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The line without its ending ("\n" or "\r\n"), and the ending.
void splitEnding(const std::string& line, std::string& content, std::string& ending) {
    size_t end = line.size();
    if (end > 0 && line[end - 1] == '\n') --end;
    if (end > 0 && line[end - 1] == '\r') --end;
    content = line.substr(0, end);
    ending = line.substr(end);
}

// Calls f(line) for every line of text, each with its ending; the results joined.
template <class F>
std::string perLine(const std::string& text, F f) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        out += f(text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// ---- header lines -------------------------------------------------------------------------

enum class HeaderKind { Other, Cookie, SetCookie, Secret };

// The kind of a header line by its name; name end (the colon) in colon.
HeaderKind headerKind(const std::string& line, size_t& colon) {
    colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return HeaderKind::Other;
    const std::string name = line.substr(0, colon);
    for (char c : name) {
        if (!isNameChar(c)) return HeaderKind::Other;  // a request or status line, or text
    }
    if (equalsNoCase(name, "cookie")) return HeaderKind::Cookie;
    if (equalsNoCase(name, "set-cookie")) return HeaderKind::SetCookie;
    for (const char* secret : kSecretHeaders) {
        if (equalsNoCase(name, secret)) return HeaderKind::Secret;
    }
    return isSecretKey(name) ? HeaderKind::Secret : HeaderKind::Other;
}

bool isCookieAttribute(const std::string& name) {
    for (const char* attribute : kCookieAttributes) {
        if (equalsNoCase(name, attribute)) return true;
    }
    return false;
}

// Masks every name=value pair of a cookie header value (pairs separated by ";" or ","); the
// attributes of a Set-Cookie keep their values.
std::string maskCookieValue(const std::string& value, bool setCookie) {
    std::string out;
    size_t pos = 0;
    while (pos <= value.size()) {
        size_t end = value.find_first_of(";,", pos);
        if (end == std::string::npos) end = value.size();
        const std::string part = value.substr(pos, end - pos);
        const size_t eq = part.find('=');
        if (eq == std::string::npos) {
            out += part;
        } else {
            size_t nameStart = 0;
            while (nameStart < eq && isBlank(part[nameStart])) ++nameStart;
            size_t nameEnd = eq;
            while (nameEnd > nameStart && isBlank(part[nameEnd - 1])) --nameEnd;
            const std::string name = part.substr(nameStart, nameEnd - nameStart);
            size_t valueEnd = part.size();
            while (valueEnd > eq + 1 && isBlank(part[valueEnd - 1])) --valueEnd;
            const bool keep = (setCookie && isCookieAttribute(name)) || valueEnd == eq + 1;
            out += keep ? part : part.substr(0, eq + 1) + kMask + part.substr(valueEnd);
        }
        if (end >= value.size()) break;
        out += value[end];
        pos = end + 1;
    }
    return out;
}

// One header line of the given kind, masked.
std::string maskHeaderLine(const std::string& content, HeaderKind kind, size_t colon) {
    const std::string value = content.substr(colon + 1);
    switch (kind) {
        case HeaderKind::Cookie:
        case HeaderKind::SetCookie:
            return content.substr(0, colon + 1) + maskCookieValue(value, kind == HeaderKind::SetCookie);
        case HeaderKind::Secret: {
            const bool empty = value.find_first_not_of(" \t") == std::string::npos;
            return empty ? content : content.substr(0, colon + 1) + " " + kMask;
        }
        case HeaderKind::Other:
            break;
    }
    return content;
}

// ---- free text ----------------------------------------------------------------------------

// The end of a quoted string whose opening quote is at open: the index of its closing quote,
// or npos when the line ends first (backslash escapes are skipped).
size_t closingQuote(const std::string& line, size_t open) {
    for (size_t i = open + 1; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            return i;
        }
    }
    return std::string::npos;
}

// "key": value of a secret key, wherever a quote mark starts such a key.
std::string maskJsonLikeMembers(const std::string& line) {
    const size_t kLongestKey = 64;
    std::string out;
    size_t copied = 0;
    size_t pos = 0;
    while (true) {
        const size_t quote = line.find('"', pos);
        if (quote == std::string::npos) break;
        pos = quote + 1;
        const size_t close = line.find('"', quote + 1);
        if (close == std::string::npos || close - quote - 1 > kLongestKey) continue;
        if (!isSecretKey(line.substr(quote + 1, close - quote - 1))) continue;
        size_t colon = close + 1;
        while (colon < line.size() && isBlank(line[colon])) ++colon;
        if (colon >= line.size() || line[colon] != ':') continue;
        size_t value = colon + 1;
        while (value < line.size() && isBlank(line[value])) ++value;
        if (value >= line.size()) continue;
        size_t end;  // the value spans [value, end)
        std::string replacement;
        if (line[value] == '"') {
            const size_t valueClose = closingQuote(line, value);
            end = valueClose == std::string::npos ? line.size() : valueClose + 1;
            replacement = std::string("\"") + kMask + (valueClose == std::string::npos ? "" : "\"");
        } else if (line[value] == '{' || line[value] == '[') {
            end = line.size();  // a nested value: the rest of the line goes
            replacement = kMask;
        } else {
            end = value;
            while (end < line.size() && std::strchr(",}] \t", line[end]) == nullptr) ++end;
            const std::string token = line.substr(value, end - value);
            if (token.empty() || token == "null" || token == "true" || token == "false") continue;
            replacement = kMask;
        }
        out.append(line, copied, value - copied);
        out += replacement;
        copied = end;
        pos = end;
    }
    out.append(line, copied, std::string::npos);
    return out;
}

// key=value pairs of a secret key; the name stands after anything that is not a name character.
std::string maskPairs(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    size_t pos = 0;
    while (pos < line.size()) {
        const bool boundary = pos == 0 || !isNameChar(line[pos - 1]);
        if (boundary && isNameChar(line[pos])) {
            size_t nameEnd = pos;
            while (nameEnd < line.size() && isNameChar(line[nameEnd])) ++nameEnd;
            if (nameEnd < line.size() && line[nameEnd] == '=' &&
                isSecretKey(line.substr(pos, nameEnd - pos))) {
                size_t end = nameEnd + 1;
                while (end < line.size() && std::strchr("&;# \t\r\n\"'<>", line[end]) == nullptr) ++end;
                out.append(line, pos, nameEnd + 1 - pos);
                if (end > nameEnd + 1) out += kMask;
                pos = end;
                continue;
            }
            out.append(line, pos, nameEnd - pos);
            pos = nameEnd;
            continue;
        }
        out += line[pos++];
    }
    return out;
}

// scheme://user:password@host → scheme://***@host, for every URL in the line.
std::string maskUrlUserInfo(const std::string& line) {
    std::string out;
    size_t pos = 0;
    while (true) {
        const size_t scheme = line.find("://", pos);
        if (scheme == std::string::npos) break;
        const size_t hostStart = scheme + 3;
        size_t hostEnd = hostStart;
        while (hostEnd < line.size() && std::strchr("/?# \t\r\n\"'<>", line[hostEnd]) == nullptr) ++hostEnd;
        const size_t at = line.rfind('@', hostEnd == 0 ? 0 : hostEnd - 1);
        out.append(line, pos, hostStart - pos);
        if (at != std::string::npos && at >= hostStart && at < hostEnd) {
            out += kMask;
            out.append(line, at, hostEnd - at);
        } else {
            out.append(line, hostStart, hostEnd - hostStart);
        }
        pos = hostEnd;
    }
    out.append(line, pos, std::string::npos);
    return out;
}

std::string textLine(const std::string& content) {
    return maskUrlUserInfo(maskPairs(maskJsonLikeMembers(content)));
}

// ---- JSON trees ---------------------------------------------------------------------------

void maskTree(Json::Value& value) {
    if (value.isObject()) {
        for (const std::string& name : value.getMemberNames()) {
            Json::Value& member = value[name];
            if (isSecretKey(name) && !member.isNull() && !member.isBool()) {
                member = kMask;
            } else {
                maskTree(member);
            }
        }
    } else if (value.isArray()) {
        for (Json::Value& element : value) maskTree(element);
    } else if (value.isString()) {
        const std::string original = value.asString();
        const std::string masked = text(original);
        if (masked != original) value = masked;
    }
}

}  // namespace

bool isSecretKey(const std::string& name) {
    const std::string key = normalise(name);
    if (key.empty()) return false;
    for (const char* secret : kSecretKeys) {
        if (key == secret) return true;
    }
    for (const char* suffix : kSecretSuffixes) {
        const size_t n = std::strlen(suffix);
        if (key.size() > n && key.compare(key.size() - n, n, suffix) == 0) return true;
    }
    return false;
}

std::string headerBlock(const std::string& block) {
    bool continuesSecret = false;  // the line before is a secret header (folding continues it)
    return perLine(block, [&continuesSecret](const std::string& line) {
        std::string content, ending;
        splitEnding(line, content, ending);
        if (!content.empty() && isBlank(content[0])) {
            return (continuesSecret ? std::string(" ") + kMask : textLine(content)) + ending;
        }
        size_t colon = 0;
        const HeaderKind kind = headerKind(content, colon);
        continuesSecret = kind != HeaderKind::Other;
        return (kind == HeaderKind::Other ? textLine(content) : maskHeaderLine(content, kind, colon)) +
               ending;
    });
}

std::string body(const std::string& value) {
    if (value.empty()) return value;
    const size_t first = value.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && (value[first] == '{' || value[first] == '[')) {
        Json::Value root;
        if (jsonread::parse(value, root)) return json(std::move(root));
    }
    return text(value);
}

std::string json(Json::Value value) {
    maskTree(value);
    Json::StyledWriter writer;
    return writer.write(value);
}

namespace {
// Keeps the first bytes written to it and counts the rest.
class BoundedBuffer : public std::streambuf {
public:
    explicit BoundedBuffer(size_t max) : m_max(max) {}
    std::string text() const {
        if (m_dropped == 0) return m_text;
        return m_text + "\n... (" + std::to_string(m_dropped) + " more bytes not logged)";
    }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) put(static_cast<char>(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i) put(s[i]);
        return n;
    }

private:
    void put(char c) {
        if (m_text.size() < m_max)
            m_text.push_back(c);
        else
            ++m_dropped;
    }
    size_t m_max;
    std::string m_text;
    unsigned long long m_dropped = 0;
};
}  // namespace

std::string json(Json::Value value, size_t maxBytes) {
    maskTree(value);
    BoundedBuffer buffer(maxBytes);
    std::ostream out(&buffer);
    Json::StyledStreamWriter writer("   ");
    writer.write(out, value);
    return buffer.text();
}

std::string url(const std::string& value) {
    if (value.find("://") != std::string::npos) return textLine(value);
    // Without a scheme the text starts with the authority.
    const size_t authorityEnd = value.find_first_of("/?#");
    const size_t at = value.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
    if (at == std::string::npos || (authorityEnd != std::string::npos && at > authorityEnd))
        return textLine(value);
    return textLine(kMask + value.substr(at));
}

std::string text(const std::string& value) {
    return perLine(value, [](const std::string& line) {
        std::string content, ending;
        splitEnding(line, content, ending);
        size_t colon = 0;
        const HeaderKind kind = headerKind(content, colon);
        return (kind == HeaderKind::Other ? textLine(content) : maskHeaderLine(content, kind, colon)) +
               ending;
    });
}

}  // namespace redact
