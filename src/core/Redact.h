// Masks secrets in texts bound for the log sink: Cookie and Set-Cookie values, the values of
// credential-carrying JSON keys, the same keys as name=value pairs in forms and URL queries,
// and the user and password inside a URL.
#pragma once

#include <string>

namespace redact {

// What a masked value is replaced with.
extern const char* const kMask;

// Whether a JSON key or form/query field name carries a credential (case-insensitive).
bool isSecretKey(const std::string& name);

// Applies every rule below to a log text.
std::string secrets(const std::string& text);

// Cookie: every value; Set-Cookie: the value of the cookie it sets; Authorization and
// Proxy-Authorization: the whole value. Lines end in "\n".
std::string cookieLines(const std::string& text);
// "key": value of a secret key, the value a string or a bare token.
std::string jsonValues(const std::string& text);
// key=value of a secret key at the start of the text or after "?", "&", ";", blank or newline.
std::string pairs(const std::string& text);
// scheme://user:password@host → scheme://***@host.
std::string urlCredentials(const std::string& text);

}  // namespace redact
