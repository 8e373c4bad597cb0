// Conversions between what arrives on the wire and the library's data (response header blocks
// and session cookies are read in HeaderParse.h; the request factory is RequestFactory.h).
#pragma once

#include <json/json.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "drivenet/HTTPDataStruct.h"

namespace DataConvertor {

// Percent-decodes a NUL-terminated text into dst (which may be src); returns its length.
size_t urlDecode(const char* src, char* dst);
std::string urlDecode(const std::string& text);

// Where a percent-encoded value goes.
enum class PercentForm {
    Component,    // a query or form value: every byte but the unreserved ones as %XX
    PathSegment,  // one segment of a URL's path: the same, and a segment made only of dots
                  // ("." or "..", which would name another path once the URL is normalised)
                  // has its dots encoded too
};
// Percent-encodes every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX with
// upper-case hexadecimal digits, so a value can neither end its field nor add fields, query
// parameters or path segments. "" stays "". Never throws but for want of memory.
std::string percentEncode(const std::string& text, PercentForm form = PercentForm::Component);

// A decimal number made of digits only (no sign, no blank, at least one digit) that fits in a
// signed 64-bit integer; false (value untouched) otherwise.
bool parseDecimal(const std::string& text, int64_t& value);

// MIME type by the file's extension (exact, case-sensitive).
std::string getMimeType(const std::string& name);

std::string trim(const std::string& text, const std::string& chars);
std::string trimLeft(const std::string& text, const std::string& chars);
std::string trimRight(const std::string& text, const std::string& chars);
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to);

// UTF-8 <-> wide; malformed input becomes U+FFFD.
std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::wstring& text);

// The C runtime's message for the current errno.
void getLastErrorText(std::wstring& text);

// strftime of the local time (at most 79 characters), in the classic "C" locale; never
// touches the process's global locale.
std::string formatLocalTime(const char* format, time_t seconds);
// "%Y%m%d%H%M%S" of the local time followed by the milliseconds as three digits.
std::string makeTimestamp(time_t seconds, long microseconds);

// Size of the file in bytes; 0 and the error text when its status cannot be read.
int64_t getFileSize(const std::wstring& path, std::wstring& error);
// Text after the last "." of the path; empty when there is none.
std::wstring getFileExtension(const std::wstring& path);

// A new version-4 UUID as 32 lower-case hex digits, or "error".
std::string makeUUID();

}  // namespace DataConvertor
