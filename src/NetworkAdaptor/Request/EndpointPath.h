// Endpoints with placeholders: "{member}" in a catalogue row's endpoint stands for that field of
// the kind's request record, sent as one path segment (percent-encoded by DataConvertor's one
// encoder; numbers in decimal, flags as "true" / "false"). A name that is no text, number or flag
// of the record is left as written.
#pragma once

#include <functional>
#include <string>
#include <type_traits>

#include "drivenet/Record.h"

namespace endpoint {

// The path with each placeholder replaced: `field` gives a field's text by its name (false when
// the record has no such field).
std::string expandWith(const std::string& path,
                       const std::function<bool(const std::string&, std::string&)>& field);

// A field's text by its member's name, from the record's field list.
struct FieldText {
    const std::string& wanted;
    std::string& text;
    bool found = false;
    template <class F>
    void operator()(const char* name, const F& field, const drivenet::wire::Options&) {
        if (found || wanted != name) return;
        if constexpr (std::is_same<F, std::string>::value) {
            text = field;
            found = true;
        } else if constexpr (std::is_same<F, bool>::value) {
            text = field ? "true" : "false";
            found = true;
        } else if constexpr (std::is_integral<F>::value || std::is_enum<F>::value) {
            text = std::to_string(static_cast<long long>(field));
            found = true;
        }
    }
};

template <class Record>
std::string expand(const std::string& path, const Record& record) {
    if (path.find('{') == std::string::npos) return path;
    return expandWith(path, [&record](const std::string& name, std::string& text) {
        FieldText visitor{name, text};
        record.dnVisit(visitor);
        return visitor.found;
    });
}

}  // namespace endpoint
