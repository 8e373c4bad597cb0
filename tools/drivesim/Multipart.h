// A strict reader of multipart/form-data bodies for the upload endpoints. Every part is checked:
// the delimiter lines, the part headers (a Content-Disposition of form-data with a quoted name
// and optionally a quoted filename, optionally a Content-Type, nothing else), and the close
// delimiter as the last bytes of the body. Anything else is refused with a readable reason.
// A Form reads a request's body against the fields an endpoint knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DriveSim.h"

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

// What a text field's value must look like.
enum class Value { Any, NonEmpty, Decimal, Positive, Flag, Date, Md5, Md5Base64, True };

// A field an endpoint knows: a file part or a text field, required or not.
struct Field {
    const char* name;
    bool file;
    bool required;
    Value value;
};

// A multipart body read against an endpoint's fields.
class Form {
public:
    explicit Form(const Request& request) : m_request(request) {}

    // "" when the body is well formed, its boundary is the library's (its prefix, 17 digits of
    // local time and 16 random hex digits), and it holds the fields in their order, each at most
    // once, every required one, with values of their form; else the reason.
    std::string read(const std::vector<Field>& fields);

    bool has(const std::string& name) const { return m_found.count(name) > 0; }
    const Part* part(const std::string& name) const {
        auto it = m_found.find(name);
        return it == m_found.end() ? nullptr : it->second;
    }
    std::string text(const std::string& name) const {
        const Part* p = part(name);
        return p ? text(*p) : std::string();
    }
    int64_t number(const std::string& name) const {
        const std::string v = text(name);
        return v.empty() ? 0 : std::stoll(v);
    }
    const char* data(const Part& p) const { return m_request.body.data() + p.offset; }

private:
    std::string text(const Part& p) const { return m_request.body.substr(p.offset, p.length); }

    const Request& m_request;
    std::string m_boundary;
    std::vector<Part> m_parts;
    std::map<std::string, const Part*> m_found;
};

}  // namespace multipart
}  // namespace drivesim
