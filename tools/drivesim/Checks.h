// The strict peer's request checks and the small text helpers they share. Each check returns ""
// when the request passes, else a readable reason for the refusal.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DriveSim.h"

namespace drivesim {
namespace checks {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

bool iequals(const std::string& a, const std::string& b);
// Values of every header line called `name` (case-insensitive), in the list's order.
std::vector<std::string> values(const HeaderList& headers, const std::string& name);
// Percent-decoding; with plusIsSpace (form bodies) "+" stands for a blank.
std::string urlDecode(const std::string& text, bool plusIsSpace);

// How the body is framed: no Transfer-Encoding, exactly one decimal Content-Length within the
// limit; sets *length.
std::string framing(const HeaderList& headers, size_t maxBody, size_t* length);
// The lines every request carries: the Cookie line, the local time line, and non-empty
// User-Agent and X-KOVA_BID lines when present.
std::string common(const Request& request);
// The endpoint's body kind and content type. `announced` is the Content-Length of a body that
// was not read (a GET's), 0 otherwise.
std::string body(const Request& request, BodyKind kind, size_t announced);

// Parses the body as a JSON object or array (strictly), the Cookie line into its values.
bool parseJson(const std::string& text, Json::Value* root);
void parseCookies(const std::string& line, std::map<std::string, std::string>* cookies);

}  // namespace checks
}  // namespace drivesim
