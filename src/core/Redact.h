// Masks secrets in texts bound for the log sink. Every rule works on a structure it can see
// whole: a header block line by line, a JSON body by walking its parsed tree, any other text one
// line at a time. Nothing pairs quote marks across lines, so one odd quote in a user agent, a
// header value or a body cannot shift what is masked elsewhere.
//
// What is a secret: Cookie and Set-Cookie values, Authorization and Proxy-Authorization values,
// the client id header, the values of credential-carrying keys (JSON members, form and query
// fields), and the user and password inside a URL.
#pragma once

#include <json/json.h>

#include <string>

namespace redact {

// What a masked value is replaced with.
extern const char* const kMask;

// Whether a JSON key or form/query field name carries a credential. Case, "_", "-" and "."
// do not count ("Access_Token" is "accesstoken"); names ending in password, passwd, token or
// secret count too.
bool isSecretKey(const std::string& name);

// A block of header lines ("Name: value", each ending in "\n" or "\r\n"; a request or status
// line among them is treated as text). Cookie: every cookie value; Set-Cookie: every value but
// those of the cookie attributes (Path, Domain, Expires, ...); Authorization,
// Proxy-Authorization and the client id header: the whole value; folded continuation lines of
// those: whole; every other line: text().
std::string headerBlock(const std::string& text);

// A message body. When it parses as JSON, the tree is walked: the value of every secret key
// (a string, a number, an object or an array; never true, false or null) becomes "***", other
// strings are masked as text(); the result is written by the styled writer. Otherwise the body
// is masked as text().
std::string body(const std::string& text);
// A parsed JSON value masked as body() does, written by the styled writer. The value is taken
// by value and masked in place: a caller that no longer needs its tree moves it in, so a large
// answer is not copied.
std::string json(Json::Value value);
// As json(), but at most maxBytes of the written text are kept (the rest is only counted and
// noted): the whole answer is never held as text a second time.
std::string json(Json::Value value, size_t maxBytes);

// A URL or a proxy address, with or without a scheme: the user information before "@" of its
// authority becomes "***", secret query fields are masked.
std::string url(const std::string& text);

// Free text, one line at a time: a line that is a secret header is masked as headerBlock()
// does; in every other line the value after each "key": of a secret key (found at every quote
// mark, not by pairing quotes), key=value pairs of secret keys and user information in URLs.
std::string text(const std::string& text);

// The former name of text().
inline std::string secrets(const std::string& value) { return text(value); }

}  // namespace redact
