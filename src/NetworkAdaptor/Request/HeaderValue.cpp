/*
 * Checks host-supplied header values one character at a time and turns the first unfit character
 * into a readable reason; the value itself is never quoted.
 */
#include "NetworkAdaptor/Request/HeaderValue.h"

#include <cstdio>

namespace headervalue {

std::string flaw(const std::string& value, bool cookieValue) {
    for (char c : value) {
        // Compared as unsigned, so bytes 0x80 and above, which are negative in a signed char, pass
        // instead of counting as control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\r') return "CR";
        if (c == '\n') return "LF";
        if (c == '\0') return "NUL";
        if ((u < 0x20 && c != '\t') || u == 0x7f) {
            char text[40];
            std::snprintf(text, sizeof text, "control character 0x%02x", u);
            return text;
        }
        if (cookieValue && (c == ';' || c == ',')) return std::string("\"") + c + "\"";
    }
    return std::string();
}

std::string checkIdentity(const std::string& userAgent, const std::string& sid, const std::string& aid,
                          const std::string& bid) {
    // The array holds references, not copies, and its order decides which value is reported first:
    // user agent, then SID, AID, BID. Only the three ids get the cookie check for ';' and ','.
    const struct {
        const char* name;
        const std::string& value;
        bool cookie;
    } values[] = {
        {"user agent", userAgent, false}, {"SID", sid, true}, {"AID", aid, true}, {"BID", bid, true}};
    for (const auto& v : values) {
        const std::string found = flaw(v.value, v.cookie);
        if (!found.empty()) {
            return std::string("the ") + v.name + " from the host holds " + found +
                   ", which cannot be sent in a header line; nothing was sent";
        }
    }
    return std::string();
}

}  // namespace headervalue
