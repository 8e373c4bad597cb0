// The strict peer's request checks. Each returns "" when the request passes, else a readable
// reason for the refusal.
#pragma once

#include <string>

#include "DriveSim.h"
#include "Http.h"

namespace drivesim {
namespace checks {

// How the body is framed: no Transfer-Encoding, exactly one decimal Content-Length within the
// limit; sets *length.
std::string framing(const http::HeaderList& headers, size_t maxBody, size_t* length);
// The lines every request carries: the Cookie line, the local time line, and non-empty
// User-Agent and X-KOVA_BID lines when present.
std::string common(const Request& request);
// The endpoint's body kind and content type.
std::string body(const Request& request, BodyKind kind);

// Parses the body as a JSON object or array (strictly), the Cookie line into its values.
bool parseJson(const std::string& text, Json::Value* root);
void parseCookies(const std::string& line, std::map<std::string, std::string>* cookies);

}  // namespace checks
}  // namespace drivesim
