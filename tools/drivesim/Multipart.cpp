#include "Multipart.h"

#include "Checks.h"

namespace drivesim {
namespace multipart {
namespace {

const char kType[] = "multipart/form-data; boundary=";

std::string trim(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

// Reads `key="value"` at `pos` of a header value; advances pos past it.
bool quotedParameter(const std::string& text, size_t& pos, const std::string& key, std::string* value) {
    const std::string start = key + "=\"";
    if (text.compare(pos, start.size(), start) != 0) return false;
    size_t close = text.find('"', pos + start.size());
    if (close == std::string::npos) return false;
    *value = text.substr(pos + start.size(), close - pos - start.size());
    pos = close + 1;
    return true;
}

// The Content-Disposition value: form-data; name="X" [; filename="Y"] (a blank after each
// semicolon is optional).
std::string disposition(const std::string& value, Part* part) {
    const std::string prefix = "form-data;";
    if (value.compare(0, prefix.size(), prefix) != 0) return "Content-Disposition must be form-data";
    size_t pos = prefix.size();
    if (pos < value.size() && value[pos] == ' ') ++pos;
    if (!quotedParameter(value, pos, "name", &part->name) || part->name.empty())
        return "Content-Disposition has no quoted name";
    if (pos == value.size()) return "";
    if (value[pos] != ';') return "unexpected text after the name in Content-Disposition";
    ++pos;
    if (pos < value.size() && value[pos] == ' ') ++pos;
    if (!quotedParameter(value, pos, "filename", &part->fileName))
        return "malformed filename in Content-Disposition";
    part->hasFileName = true;
    if (pos != value.size()) return "unexpected text after the filename in Content-Disposition";
    return "";
}

std::string partHeaders(const std::string& block, Part* part) {
    bool sawDisposition = false;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t end = block.find("\r\n", pos);
        if (end == std::string::npos) end = block.size();
        const std::string line = block.substr(pos, end - pos);
        pos = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos) return "part header line without a colon: " + line;
        const std::string name = line.substr(0, colon);
        const std::string value = trim(line.substr(colon + 1));
        if (checks::iequals(name, "Content-Disposition")) {
            if (sawDisposition) return "more than one Content-Disposition in a part";
            sawDisposition = true;
            std::string reason = disposition(value, part);
            if (!reason.empty()) return reason;
        } else if (checks::iequals(name, "Content-Type")) {
            if (part->hasContentType) return "more than one Content-Type in a part";
            if (value.empty()) return "empty Content-Type in a part";
            part->hasContentType = true;
            part->contentType = value;
        } else {
            return "unexpected part header " + name;
        }
    }
    if (!sawDisposition) return "a part without Content-Disposition";
    return "";
}

}  // namespace

std::string parse(const std::string& contentType, const std::string& body, std::string* boundary,
                  std::vector<Part>* parts) {
    parts->clear();
    if (contentType.compare(0, sizeof kType - 1, kType) != 0)
        return "Content-Type must be multipart/form-data; boundary=..., got '" + contentType + "'";
    *boundary = contentType.substr(sizeof kType - 1);
    if (boundary->empty() || boundary->size() > 70 ||
        boundary->find_first_of(" \t\r\n\";") != std::string::npos)
        return "the boundary '" + *boundary +
               "' is empty, longer than 70 characters or holds a blank, quote or semicolon";
    const std::string first = "--" + *boundary + "\r\n";
    const std::string delimiter = "\r\n--" + *boundary;
    if (body.compare(0, first.size(), first) != 0)
        return "the body does not begin with the boundary's delimiter line";
    size_t pos = first.size();
    for (;;) {
        size_t headEnd = body.find("\r\n\r\n", pos);
        size_t nextDelimiter = body.find(delimiter, pos);
        if (headEnd == std::string::npos || (nextDelimiter != std::string::npos && nextDelimiter < headEnd))
            return "part " + std::to_string(parts->size() + 1) + " has no blank line after its headers";
        Part part;
        std::string reason = partHeaders(body.substr(pos, headEnd - pos), &part);
        if (!reason.empty()) return "part " + std::to_string(parts->size() + 1) + ": " + reason;
        part.offset = headEnd + 4;
        size_t end = body.find(delimiter, part.offset);
        if (end == std::string::npos)
            return "part " + std::to_string(parts->size() + 1) + " (\"" + part.name +
                   "\") is not closed by a delimiter";
        part.length = end - part.offset;
        parts->push_back(part);
        pos = end + delimiter.size();
        if (body.compare(pos, 2, "\r\n") == 0) {
            pos += 2;
            continue;
        }
        if (body.compare(pos, 4, "--\r\n") == 0 && pos + 4 == body.size()) return "";
        if (body.compare(pos, 2, "--") == 0)
            return "bytes after the close delimiter, or a close delimiter without CRLF";
        return "a delimiter line is followed by neither CRLF nor \"--\"";
    }
}

}  // namespace multipart
}  // namespace drivesim
