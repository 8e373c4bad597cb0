#include "core/Redact.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace redact {

const char* const kMask = "***";

namespace {

// The names whose values are credentials, lower-cased. The one list for every rule.
const char* const kSecretKeys[] = {
    "password",    "oldpassword",  "newpassword",  "passwd",  "pwd",       "securitykey",
    "accesstoken", "token",        "refreshtoken", "idtoken", "authtoken", "linkurl",
    "secret",      "clientsecret", "sessionkey",   "sid",     "otl",       "proxypassword",
};

std::string lower(const std::string& text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool startsWithNoCase(const std::string& text, size_t at, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() - at < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
    }
    return true;
}

bool isNameChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '-' || c == '.';
}

// Masks "name=value" pairs in one cookie line's value; only the first pair for Set-Cookie.
std::string maskCookieValues(const std::string& value, bool firstOnly) {
    std::string out;
    size_t pos = 0;
    bool first = true;
    while (pos < value.size()) {
        size_t end = value.find(';', pos);
        if (end == std::string::npos) end = value.size();
        std::string part = value.substr(pos, end - pos);
        const size_t eq = part.find('=');
        if (eq != std::string::npos && (first || !firstOnly) && eq + 1 < part.size()) {
            size_t valueEnd = part.size();
            while (valueEnd > eq + 1 && (part[valueEnd - 1] == '\r' || part[valueEnd - 1] == ' ')) --valueEnd;
            if (valueEnd > eq + 1) part = part.substr(0, eq + 1) + kMask + part.substr(valueEnd);
        }
        out += part;
        if (end < value.size()) out += ';';
        pos = end + 1;
        first = false;
    }
    return out;
}

}  // namespace

bool isSecretKey(const std::string& name) {
    const std::string key = lower(name);
    for (const char* secret : kSecretKeys) {
        if (key == secret) return true;
    }
    return false;
}

std::string cookieLines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, end - pos);
        const bool setCookie = startsWithNoCase(line, 0, "set-cookie:");
        if (startsWithNoCase(line, 0, "authorization:") ||
            startsWithNoCase(line, 0, "proxy-authorization:")) {
            const size_t colon = line.find(':');
            const size_t end = line.find_last_not_of("\r\n");
            line = line.substr(0, colon + 1) + " " + kMask + line.substr(end + 1);
        } else if (setCookie || startsWithNoCase(line, 0, "cookie:")) {
            const size_t colon = line.find(':');
            line = line.substr(0, colon + 1) + maskCookieValues(line.substr(colon + 1), setCookie);
        }
        out += line;
        pos = end;
    }
    return out;
}

std::string jsonValues(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t quote = text.find('"', pos);
        if (quote == std::string::npos) break;
        // A string token: find its closing quote.
        size_t close = quote + 1;
        while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
        if (close >= text.size()) break;
        out.append(text, pos, close + 1 - pos);
        pos = close + 1;
        size_t after = pos;
        while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after]))) ++after;
        if (after >= text.size() || text[after] != ':') continue;
        if (!isSecretKey(text.substr(quote + 1, close - quote - 1))) continue;
        // A key with a credential: mask its value.
        size_t value = after + 1;
        while (value < text.size() && std::isspace(static_cast<unsigned char>(text[value]))) ++value;
        out.append(text, pos, value - pos);
        if (value < text.size() && text[value] == '"') {
            size_t end = value + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            out += '"';
            out += kMask;
            out += '"';
            pos = std::min(end + 1, text.size());
        } else {
            size_t end = value;
            while (end < text.size() && std::strchr(",}]\r\n", text[end]) == nullptr) ++end;
            if (end > value && text.compare(value, end - value, "null") != 0)
                out += kMask;
            else
                out.append(text, value, end - value);
            pos = end;
        }
    }
    out.append(text, std::min(pos, text.size()), std::string::npos);
    return out;
}

std::string pairs(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const bool boundary = pos == 0 || std::strchr("?&; \t\r\n", text[pos - 1]) != nullptr;
        if (boundary && isNameChar(text[pos])) {
            size_t nameEnd = pos;
            while (nameEnd < text.size() && isNameChar(text[nameEnd])) ++nameEnd;
            if (nameEnd < text.size() && text[nameEnd] == '=' &&
                isSecretKey(text.substr(pos, nameEnd - pos))) {
                size_t end = nameEnd + 1;
                while (end < text.size() && std::strchr("&;# \t\r\n\"", text[end]) == nullptr) ++end;
                out.append(text, pos, nameEnd + 1 - pos);
                if (end > nameEnd + 1) out += kMask;
                pos = end;
                continue;
            }
            out.append(text, pos, nameEnd - pos);
            pos = nameEnd;
            continue;
        }
        out += text[pos++];
    }
    return out;
}

std::string urlCredentials(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        const size_t scheme = text.find("://", pos);
        if (scheme == std::string::npos) break;
        const size_t hostStart = scheme + 3;
        size_t hostEnd = hostStart;
        while (hostEnd < text.size() && std::strchr("/?# \t\r\n\"", text[hostEnd]) == nullptr) ++hostEnd;
        const size_t at = text.rfind('@', hostEnd == 0 ? 0 : hostEnd - 1);
        out.append(text, pos, hostStart - pos);
        if (at != std::string::npos && at >= hostStart && at < hostEnd) {
            out += kMask;
            out.append(text, at, hostEnd - at);
        } else {
            out.append(text, hostStart, hostEnd - hostStart);
        }
        pos = hostEnd;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::string secrets(const std::string& text) { return urlCredentials(pairs(jsonValues(cookieLines(text)))); }

}  // namespace redact
