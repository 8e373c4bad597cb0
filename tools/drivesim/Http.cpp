/*
 * Parses the head of an HTTP/1.x request into method, target, version and header pairs, and builds
 * the text of a response head. The remaining functions are small helpers for case-insensitive
 * header lookup, status reason phrases and percent-decoding. parseHead relies on the token and
 * trim helpers in the unnamed namespace, values relies on iequals, and responseHead relies on
 * statusText.
 */
#include "Http.h"

#include <strings.h>

#include <cctype>

namespace drivesim {
namespace http {

namespace {

// A method or header name must be a non-empty run of visible ASCII with none of the listed
// separators. A space, a control byte, byte 127 or above, or any separator rejects it, so "Host"
// passes while "Ho st" and "" fail.
bool isToken(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c <= 32 || c >= 127 ||
            std::string("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string::npos)
            return false;
    return true;
}

// Strips spaces and tabs at both ends only; an all-blank string gives an empty one.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

bool parseHead(const std::string& raw, Head* head, std::string* reason) {
    std::vector<std::string> lines;
    size_t pos = 0;
    // Only text that ends in CRLF is taken, so bytes after the last CRLF are dropped. A lone LF or
    // CR stays inside its line, where the header loop below catches it.
    for (;;) {
        size_t end = raw.find("\r\n", pos);
        if (end == std::string::npos) break;
        lines.push_back(raw.substr(pos, end - pos));
        pos = end + 2;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Trailing blank lines, including the one that ends the head, were popped just above, so a
    // head made only of CRLFs counts as empty.
    if (lines.empty()) {
        *reason = "empty request head";
        return false;
    }
    const std::string& first = lines[0];
    size_t sp1 = first.find(' ');
    size_t sp2 = sp1 == std::string::npos ? sp1 : first.find(' ', sp1 + 1);
    // The request line must hold exactly two spaces. With none or one, sp2 is npos; with three or
    // more, a further space is found after sp2.
    if (sp2 == std::string::npos || first.find(' ', sp2 + 1) != std::string::npos) {
        *reason = "malformed request line";
        return false;
    }
    head->method = first.substr(0, sp1);
    head->target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    head->version = first.substr(sp2 + 1);
    // The method must be a token, the target must begin with '/' (so "*" or an absolute URL
    // fails), and only versions 1.1 and 1.0 pass. The fields of head are already written when this
    // check fails.
    if (!isToken(head->method) || head->target.empty() || head->target[0] != '/' ||
        (head->version != "HTTP/1.1" && head->version != "HTTP/1.0")) {
        *reason = "malformed request line";
        return false;
    }
    head->headers.clear();
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        size_t colon = line.find(':');
        if (colon == std::string::npos || !isToken(line.substr(0, colon))) {
            *reason = "malformed header line " + std::to_string(i);
            return false;
        }
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) {
            *reason = "bare line break in header line " + std::to_string(i);
            return false;
        }
        // The value is everything after the first colon, trimmed, so "Range: bytes=0-9" gives
        // "bytes=0-9" and any later colons stay in the value.
        head->headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
    return true;
}

bool iequals(const std::string& a, const std::string& b) {
    // The sizes are compared first, so strncasecmp never reads past the shorter string.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<std::string> values(const HeaderList& headers, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& h : headers)
        if (iequals(h.first, name)) found.push_back(h.second);
    return found;
}

std::string statusText(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        // Codes not listed get the generic phrase "Status".
        default:
            return "Status";
    }
}

std::string responseHead(int status, const std::string& contentType, size_t contentLength,
                         const HeaderList& extra, bool close) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) + "\r\n";
    if (!contentType.empty()) head += "Content-Type: " + contentType + "\r\n";
    // Content-Length is always written, even when it is 0, and the extra headers follow verbatim
    // in their given order.
    head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    for (const auto& h : extra) head += h.first + ": " + h.second + "\r\n";
    if (close) head += "Connection: close\r\n";
    return head + "\r\n";
}

std::string urlDecode(const std::string& text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A percent sign decodes only when two hex digits follow, so "a%2Fb" gives "a/b", while
        // "50%" and "%zz" are copied unchanged.
        if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace http
}  // namespace drivesim
