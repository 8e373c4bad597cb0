// Response header blocks, read in one place for the engine (status, cookies) and the downloads
// (sizes and content types of the answer).
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drivenet/HTTPDataStruct.h"

namespace headerparse {

// One response header block as the engine keeps it: the status line's parts and each header's
// value, without a JSON tree (a block is read for every answer). toJson() gives the object
// parseResponseHeader gives.
struct HeaderBlock {
    bool seen = false;     // a non-empty block was read
    std::string version;   // "HTTP_Ver": the status line up to its first blank
    bool hasCode = false;  // the status code was a number ("responseCode" and "responseMsg" present)
    int32_t code = 0;      // "responseCode"
    std::string message;   // "responseMsg"
    // Lower-cased header names and their values (a repeated header's values joined by ", "), in
    // the order the names first came.
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of a header (its name in lower case), or null when the block has no such header.
    const std::string* find(std::string_view name) const;
    // The status code; 0 when the block held none.
    int32_t status() const { return hasCode ? code : 0; }
    void clear() {
        seen = hasCode = false;
        code = 0;
        version.clear();
        message.clear();
        fields.clear();
    }
    Json::Value toJson() const;
};

// Reads one response header block (as below) into `header`, replacing what it held. Returns
// false when the status code is not a number (`header` then holds what was read).
bool parseResponseHeader(const std::string& block, HeaderBlock& header);

// Parses one response header block (lines ending in "\r\n", without the closing blank line)
// into an object with "HTTP_Ver", "responseCode", "responseMsg" and one string member per
// lower-cased header name (repeated headers joined by ", "). Returns false when the status
// code is not a number (the object then holds what was parsed).
bool parseResponseHeader(const std::string& block, Json::Value& header);

// Takes "SID" and "AID" from the "set-cookie" member (the header lines as received) into a new
// session record that replaces *session; leaves *session alone when neither is present. Each
// value is percent-decoded on its own; one that then holds a control character, ";" or "," is
// not taken.
void parseSessionCookies(const Json::Value& header, ST_NETWORK_SESSION_ID** session);
void parseSessionCookies(const HeaderBlock& header, ST_NETWORK_SESSION_ID** session);

// The decimal value of one header of a parsed header block (parseResponseHeader; the name in
// lower case), read by DataConvertor::parseDecimal; false (value untouched) when the header is absent or its
// value is not such a number.
bool headerDecimal(const Json::Value& header, const char* name, int64_t& value);
bool headerDecimal(const HeaderBlock& header, const char* name, int64_t& value);

}  // namespace headerparse
