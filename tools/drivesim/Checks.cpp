/*
 * Validates incoming requests for the strict peer and holds the text helpers those checks share.
 * framing runs on the raw header list and yields the body length. common checks the lines every
 * request carries. body matches the Content-Type and the body against the endpoint's BodyKind.
 * Each check returns an empty string on success, else a readable reason. Every header lookup goes
 * through values, so names match case-insensitively and repeated lines stay separate values, which
 * lets single refuse duplicates.
 */
#include "Checks.h"

#include <strings.h>

#include <cctype>
#include <memory>
#include <regex>

namespace drivesim {
namespace checks {

namespace {

// Exactly one line called `name`: "" and its value in *value; else the reason.
std::string single(const HeaderList& headers, const std::string& name, std::string* value) {
    auto found = values(headers, name);
    if (found.empty()) return name + " header missing";
    // A repeated line is refused rather than taking one of them, so two Cookie lines fail
    // outright. On either failure *value is left untouched.
    if (found.size() > 1) return "more than one " + name + " header";
    *value = found[0];
    return "";
}

bool validLocalTime(const std::string& text) {
    // The regex only fixes the shape; the tests below only bound each field. The year is never
    // range-checked, a day of 31 passes in any month (month 02 included), and seconds up to 60
    // pass.
    static const std::regex pattern("([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2})");
    std::smatch m;
    if (!std::regex_match(text, m, pattern)) return false;
    // stoi cannot throw here, because groups 2 to 6 are each exactly two matched digits.
    auto num = [&](int i) { return std::stoi(m[i].str()); };
    return num(2) >= 1 && num(2) <= 12 && num(3) >= 1 && num(3) <= 31 && num(4) < 24 && num(5) < 60 &&
           num(6) < 61;
}

const std::regex& cookiePattern() {
    // The whole line must match: these three names in this order, each value free of ';', each
    // pair ending in ';', with one blank between pairs. 'SID=a; AID=b; BID=c;' passes, a missing
    // final ';' fails, and empty values pass.
    static const std::regex pattern("SID=([^;]*); AID=([^;]*); BID=([^;]*);");
    return pattern;
}

}  // namespace

bool iequals(const std::string& a, const std::string& b) {
    // Sizes are compared first, so strncasecmp never reads past either string. 'content-length'
    // equals 'Content-Length' but not 'Content-Lengths'.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<std::string> values(const HeaderList& headers, const std::string& name) {
    std::vector<std::string> found;
    // Values keep the list's order, so found[0] is always the first line of that name.
    for (const auto& h : headers)
        if (iequals(h.first, name)) found.push_back(h.second);
    return found;
}

std::string urlDecode(const std::string& text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // '%' is decoded only when two hex digits follow, and the bound keeps text[i + 2] in
        // range. Otherwise it is copied as is: '%41' gives 'A', while a trailing '%4' stays '%4'.
        // '%00' puts a NUL byte into the result.
        if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Together with the loop's ++i, this skips both hex digits.
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string framing(const HeaderList& headers, size_t maxBody, size_t* length) {
    *length = 0;
    // Any Transfer-Encoding line refuses the request, whatever its value, and only its first value
    // is quoted. It is tested before Content-Length, so a request carrying both gets this reason.
    auto te = values(headers, "Transfer-Encoding");
    if (!te.empty())
        return "Transfer-Encoding: " + te[0] +
               " is refused: bodies must be sent whole, framed by Content-Length";
    std::string value;
    std::string reason = single(headers, "Content-Length", &value);
    if (!reason.empty()) return reason + " (every request states its body size, 0 when it has none)";
    // Only plain digits pass, so signs, blanks and '0x' are refused even though stoull itself
    // would accept some of them. The 15-digit cap keeps stoull far below overflow. '007' passes as
    // 7.
    if (value.empty() || value.size() > 15 || value.find_first_not_of("0123456789") != std::string::npos)
        return "Content-Length '" + value + "' is not a decimal number";
    *length = static_cast<size_t>(std::stoull(value));
    // *length keeps the announced size even when this refusal is returned.
    if (*length > maxBody)
        return "Content-Length " + value + " exceeds the service's limit of " + std::to_string(maxBody) +
               " bytes";
    return "";
}

std::string common(const Request& request) {
    std::string value;
    // Lines are checked in a fixed order and the first failure is reported: Cookie, then the local
    // time line, then User-Agent and X-KOVA_BID.
    std::string reason = single(request.headers, "Cookie", &value);
    if (!reason.empty()) return reason;
    if (!std::regex_match(value, cookiePattern()))
        return "Cookie header is not of the form 'SID=<v>; AID=<v>; BID=<v>;'";
    reason = single(request.headers, "x-quanterra-pca-info", &value);
    if (!reason.empty()) return reason;
    if (!validLocalTime(value))
        return "x-quanterra-pca-info '" + value + "' is not a local time 'YYYY-MM-DD HH:MM:SS'";
    // These two lines are optional. An absent line passes and a single non-empty line passes; an
    // empty or repeated line fails.
    for (const char* name : {"User-Agent", "X-KOVA_BID"}) {
        auto found = values(request.headers, name);
        if (found.size() > 1) return std::string("more than one ") + name + " header";
        if (found.size() == 1 && found[0].empty()) return std::string(name) + " header is present but empty";
    }
    return "";
}

std::string body(const Request& request, BodyKind kind, size_t announced) {
    auto types = values(request.headers, "Content-Type");
    std::string type = types.empty() ? "" : types[0];
    // This passes only when there is exactly one Content-Type line and it equals the wanted type
    // as a whole, ignoring case. So 'application/json; charset=utf-8' is refused, and with several
    // lines only the first is quoted.
    auto expectType = [&](const char* wanted) -> std::string {
        if (types.size() == 1 && iequals(type, wanted)) return "";
        return std::string("Content-Type must be ") + wanted + ", got '" + type + "'";
    };
    switch (kind) {
        case BodyKind::Json: {
            std::string reason = expectType("application/json");
            if (!reason.empty()) return reason;
            // An empty JSON body passes. A non-empty body must have parsed and be an object, so an
            // array root is refused even though strict parsing accepts it.
            if (!request.body.empty() && !(request.jsonValid && request.json.isObject()))
                return "body is not a JSON object";
            return "";
        }
        case BodyKind::Form:
            return expectType("application/x-www-form-urlencoded");
        case BodyKind::None:
            // announced catches a body that was declared but never read, which request.body alone
            // would not show. A declared 0 passes.
            if (announced)
                return "this endpoint takes no body, but Content-Length: " + std::to_string(announced) +
                       " announces one";
            if (!request.body.empty())
                return "this endpoint takes no body, but " + std::to_string(request.body.size()) +
                       " bytes arrived";
            return "";
        case BodyKind::Any:
            return "";
    }
    return "";
}

bool parseJson(const std::string& text, Json::Value* root) {
    Json::CharReaderBuilder builder;
    // strictMode rejects comments, duplicate keys, trailing text and a root that is not an object
    // or array. The error text is dropped, and only the bool reaches the caller.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), root, &errors);
}

void parseCookies(const std::string& line, std::map<std::string, std::string>* cookies) {
    // Splits on ';' and trims leading blanks only, so trailing blanks stay in the value. Only
    // segments holding '=' are kept, split at the first '=': 'x=a=b' maps x to 'a=b'. A repeated
    // name keeps its last value. Existing entries in *cookies are overwritten but never cleared.
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find(';', pos);
        if (end == std::string::npos) end = line.size();
        std::string pair = line.substr(pos, end - pos);
        size_t start = pair.find_first_not_of(' ');
        if (start != std::string::npos) {
            pair = pair.substr(start);
            size_t eq = pair.find('=');
            if (eq != std::string::npos) (*cookies)[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
        pos = end + 1;
    }
}

}  // namespace checks
}  // namespace drivesim
