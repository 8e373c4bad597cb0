/*
 * Splits a multipart/form-data body into parts that hold byte ranges of the request body, then
 * checks those parts against an endpoint's list of fields. parse walks the body from the opening
 * delimiter line, reads each part's header block through partHeaders and disposition, finds its
 * content by the next delimiter, and refuses the body at the first irregularity with a reason
 * naming the part. Form::read runs parse on its request, checks the boundary's form, matches parts
 * to fields in order, and checks text values with checkValue.
 */
#include "Multipart.h"

#include <regex>

#include "Checks.h"

namespace drivesim {
namespace multipart {
namespace {

// Compared byte for byte, so the media type's case and the single blank before boundary must be
// exactly these; the boundary is everything after it.
const char kType[] = "multipart/form-data; boundary=";

std::string trim(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

// Reads `key="value"` at `pos` of a header value; advances pos past it.
bool quotedParameter(const std::string& text, size_t& pos, const std::string& key, std::string* value) {
    const std::string start = key + "=\"";
    // The key and the opening quote must start exactly at pos; the value runs to the next quote,
    // so a quote cannot appear inside it.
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
    // The name must be present, quoted and non-empty, and nothing may come before it except the
    // optional blank.
    if (!quotedParameter(value, pos, "name", &part->name) || part->name.empty())
        return "Content-Disposition has no quoted name";
    if (pos == value.size()) return "";
    if (value[pos] != ';') return "unexpected text after the name in Content-Disposition";
    ++pos;
    if (pos < value.size() && value[pos] == ' ') ++pos;
    if (!quotedParameter(value, pos, "filename", &part->fileName))
        return "malformed filename in Content-Disposition";
    // Any filename, even an empty filename="", marks the part as carrying a file.
    part->hasFileName = true;
    if (pos != value.size()) return "unexpected text after the filename in Content-Disposition";
    return "";
}

std::string partHeaders(const std::string& block, Part* part) {
    bool sawDisposition = false;
    size_t pos = 0;
    // Walks the header block one CRLF-terminated line at a time; the block passed in stops short
    // of the blank line, so its last line has no CRLF and ends at the block's end.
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
    // Only boundaries of 1 to 70 characters with no blank, tab, CR, LF, quote or semicolon are
    // accepted.
    if (boundary->empty() || boundary->size() > 70 ||
        boundary->find_first_of(" \t\r\n\";") != std::string::npos)
        return "the boundary '" + *boundary +
               "' is empty, longer than 70 characters or holds a blank, quote or semicolon";
    // For boundary B the body must begin with "--B\r\n", and each part ends at "\r\n--B", so the
    // CRLF before a delimiter belongs to the delimiter and not to the content.
    const std::string first = "--" + *boundary + "\r\n";
    const std::string delimiter = "\r\n--" + *boundary;
    if (body.compare(0, first.size(), first) != 0)
        return "the body does not begin with the boundary's delimiter line";
    size_t pos = first.size();
    for (;;) {
        size_t headEnd = body.find("\r\n\r\n", pos);
        size_t nextDelimiter = body.find(delimiter, pos);
        // A delimiter found before the blank line means this part's header block never ended, so
        // the part is refused rather than read into the next one.
        if (headEnd == std::string::npos || (nextDelimiter != std::string::npos && nextDelimiter < headEnd))
            return "part " + std::to_string(parts->size() + 1) + " has no blank line after its headers";
        Part part;
        std::string reason = partHeaders(body.substr(pos, headEnd - pos), &part);
        if (!reason.empty()) return "part " + std::to_string(parts->size() + 1) + ": " + reason;
        // Content starts right after the four bytes of the blank line; for "...\r\n\r\nhi\r\n--B"
        // the part's length is 2.
        part.offset = headEnd + 4;
        size_t end = body.find(delimiter, part.offset);
        if (end == std::string::npos)
            return "part " + std::to_string(parts->size() + 1) + " (\"" + part.name +
                   "\") is not closed by a delimiter";
        part.length = end - part.offset;
        parts->push_back(part);
        pos = end + delimiter.size();
        // After a delimiter, CRLF starts another part, while "--" plus CRLF closes the body and
        // must be its last bytes; e.g. a body ending "hi\r\n--B--\r\n" is complete.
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

namespace {

std::string checkValue(const Field& field, const std::string& v) {
    // At most 18 digits, so 999999999999999999 stays below the int64 maximum of about 9.22e18 and
    // Form::number's stoll cannot overflow on a checked value.
    static const std::regex decimal("-?[0-9]{1,18}");
    // A leading zero is refused, so "0" and "007" both fail.
    static const std::regex positive("[1-9][0-9]{0,17}");
    static const std::regex date("[0-9]{4}-[0-9]{2}-[0-9]{2}");
    static const std::regex md5("[0-9a-fA-F]{32}");
    // 16 bytes in Base64 take 22 characters plus the "==" padding, 24 in all.
    static const std::regex md5Base64("[A-Za-z0-9+/]{22}==");
    const std::string where = std::string("field \"") + field.name + "\" ";
    switch (field.value) {
        case Value::Any:
            return "";
        case Value::NonEmpty:
            return v.empty() ? where + "must not be sent empty" : "";
        case Value::Decimal:
            return std::regex_match(v, decimal) ? "" : where + "must be a decimal number, got '" + v + "'";
        case Value::Positive:
            return std::regex_match(v, positive) ? "" : where + "must be a number above 0, got '" + v + "'";
        case Value::Flag:
            return v == "true" || v == "false" ? "" : where + "must be true or false, got '" + v + "'";
        case Value::Date:
            return std::regex_match(v, date) ? "" : where + "must be a date YYYY-MM-DD, got '" + v + "'";
        case Value::Md5:
            return std::regex_match(v, md5) ? "" : where + "must be 32 hexadecimal digits, got '" + v + "'";
        case Value::Md5Base64:
            return std::regex_match(v, md5Base64)
                       ? ""
                       : where + "must be an MD5 in Base64 (24 characters), got '" + v + "'";
        case Value::True:
            return v == "true" ? "" : where + "is sent only as true, got '" + v + "'";
    }
    return "";
}

}  // namespace

std::string Form::read(const std::vector<Field>& fields) {
    // A fixed prefix, then 17 decimal digits and 16 lowercase hex digits; regex_match needs the
    // whole boundary to fit, so an uppercase hex digit or a longer tail is refused.
    static const std::regex boundaryForm("--VantrelCloudBoundary-_##\\$\\$[0-9]{17}[0-9a-f]{16}");
    std::string reason = parse(m_request.header("Content-Type"), m_request.body, &m_boundary, &m_parts);
    if (!reason.empty()) return reason;
    if (!std::regex_match(m_boundary, boundaryForm))
        return "the boundary '" + m_boundary +
               "' is not the prefix --VantrelCloudBoundary-_##$$, 17 digits of local time and 16 "
               "random hex digits";
    // Each part's field is searched from the start, but an index below next means the name was
    // repeated or came before an earlier part's field; e.g. with fields a, b, c the parts a, c, b
    // fail at b, since c left next at 3.
    size_t next = 0;  // fields before this index are behind us
    for (const Part& part : m_parts) {
        size_t index = 0;
        while (index < fields.size() && part.name != fields[index].name) ++index;
        if (index == fields.size()) return "unexpected part \"" + part.name + "\"";
        if (index < next) return "part \"" + part.name + "\" is repeated or out of order";
        next = index + 1;
        const Field& field = fields[index];
        // A file field needs both a filename and a Content-Type; its content is not checked
        // against a Value.
        if (field.file) {
            if (!part.hasFileName) return "part \"" + part.name + "\" carries a file but has no filename";
            if (!part.hasContentType) return "part \"" + part.name + "\" has no Content-Type";
        } else {
            if (part.hasFileName || part.hasContentType)
                return "text field \"" + part.name + "\" must have neither a filename nor a Content-Type";
            reason = checkValue(field, text(part));
            if (!reason.empty()) return reason;
        }
        // Points into m_parts, so these lookups stay valid only while m_parts is unchanged.
        m_found[part.name] = &part;
    }
    for (const Field& field : fields)
        if (field.required && !m_found.count(field.name))
            return std::string("required part \"") + field.name + "\" is missing";
    return "";
}

}  // namespace multipart
}  // namespace drivesim
