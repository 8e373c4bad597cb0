// HTTP/1.1 text helpers of drivesim: the request head parse and the answer's head.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace drivesim {
namespace http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Head {
    std::string method;
    std::string target;   // as sent: path and query
    std::string version;  // "HTTP/1.1"
    HeaderList headers;   // in arrival order, names as sent, values without surrounding blanks
};

// Parses "METHOD SP target SP HTTP/x.y CRLF (name: value CRLF)* CRLF"; false with a reason when
// the head is malformed.
bool parseHead(const std::string& raw, Head* head, std::string* reason);

bool iequals(const std::string& a, const std::string& b);
// Values of every header line called `name` (case-insensitive), in arrival order.
std::vector<std::string> values(const HeaderList& headers, const std::string& name);

std::string statusText(int status);
std::string responseHead(int status, const std::string& contentType, size_t contentLength,
                         const HeaderList& extra, bool close);

// Percent-decoding; with plusIsSpace (form bodies) "+" stands for a blank.
std::string urlDecode(const std::string& text, bool plusIsSpace);

}  // namespace http
}  // namespace drivesim
