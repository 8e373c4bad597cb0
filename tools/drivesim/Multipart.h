// A strict reader of multipart/form-data bodies for the upload endpoints. Every part is checked:
// the delimiter lines, the part headers (a Content-Disposition of form-data with a quoted name
// and optionally a quoted filename, optionally a Content-Type, nothing else), and the close
// delimiter as the last bytes of the body. Anything else is refused with a readable reason.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace drivesim {
namespace multipart {

struct Part {
    std::string name;
    bool hasFileName = false;
    std::string fileName;  // as sent
    bool hasContentType = false;
    std::string contentType;
    size_t offset = 0;  // the part's content: body bytes [offset, offset + length)
    size_t length = 0;
};

// Reads `body` sent with the Content-Type value `contentType` ("multipart/form-data;
// boundary=B"). "" when the body is well formed (`boundary` and `parts` filled, parts in body
// order), else the reason.
std::string parse(const std::string& contentType, const std::string& body, std::string* boundary,
                  std::vector<Part>* parts);

}  // namespace multipart
}  // namespace drivesim
