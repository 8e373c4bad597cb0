// Response header blocks, read in one place for the engine (status, cookies) and the downloads
// (sizes and content types of the answer).
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "drivenet/HTTPDataStruct.h"

namespace headerparse {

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

// The decimal value of one header of a parsed header block (parseResponseHeader; the name in
// lower case), read by DataConvertor::parseDecimal; false (value untouched) when the header is absent or its
// value is not such a number.
bool headerDecimal(const Json::Value& header, const char* name, int64_t& value);

}  // namespace headerparse
