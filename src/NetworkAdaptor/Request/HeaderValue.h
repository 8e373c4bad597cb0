// Values that the host hands the library for request header lines (user agent, the session,
// account and client ids). A value that holds a control character could end its header line and
// add lines of its own, and a cookie value with ";" could add cookies of its own: such values
// are refused before anything is sent.
#pragma once

#include <stdexcept>
#include <string>

namespace headervalue {

// What makes a value unfit for a header line: "" when it is fit, else a short description of
// the first offending character ("CR", "LF", "NUL", "control character 0x1b", "\";\"").
// Control characters are every byte below 0x20 but TAB, and DEL; cookieValue also refuses ";"
// and ",".
std::string flaw(const std::string& value, bool cookieValue);

// Why the request's identity values cannot be sent ("the SID from the host holds LF; ..."),
// or "" when all of them can. The message never quotes the value.
std::string checkIdentity(const std::string& userAgent, const std::string& sid, const std::string& aid,
                          const std::string& bid);

// Raised by the header build for a value it refuses; the attempt loop records it and sends
// nothing.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace headervalue
