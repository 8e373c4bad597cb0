// The shape of a JSON object the service expects: which members it holds and their types, with
// no member beyond the listed ones. Used by the document, service information and logging
// endpoints, whose bodies are flat objects and lists of flat objects.
#pragma once

#include <json/json.h>

#include <initializer_list>
#include <string>

namespace drivesim {
namespace shape {

enum class Is { String, NonEmpty, Int32, Int64, Bool, Real, Number, Object, Array, Any };

struct Member {
    const char* key;
    Is type;
    bool required = true;
};

inline bool fits(const Json::Value& v, Is type) {
    switch (type) {
        case Is::String:
            return v.isString();
        case Is::NonEmpty:
            return v.isString() && !v.asString().empty();
        case Is::Int32:
            return (v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt();
        case Is::Int64:
            return (v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt64();
        case Is::Bool:
            return v.isBool();
        case Is::Real:
            return v.type() == Json::realValue;
        case Is::Number:
            return v.isNumeric() && !v.isBool();
        case Is::Object:
            return v.isObject();
        case Is::Array:
            return v.isArray();
        case Is::Any:
            return true;
    }
    return false;
}

inline const char* describe(Is type) {
    switch (type) {
        case Is::String:
            return "a string";
        case Is::NonEmpty:
            return "a non-empty string";
        case Is::Int32:
            return "a 32-bit integer";
        case Is::Int64:
            return "a 64-bit integer";
        case Is::Bool:
            return "a boolean";
        case Is::Real:
            return "a real number";
        case Is::Number:
            return "a number";
        case Is::Object:
            return "an object";
        case Is::Array:
            return "an array";
        case Is::Any:
            return "a value";
    }
    return "?";
}

// "" when `value` is an object holding the members (optional ones may be absent) and nothing
// else; otherwise a readable reason naming `where` and the member.
inline std::string check(const Json::Value& value, const std::string& where,
                         std::initializer_list<Member> members) {
    if (!value.isObject()) return where + " must be a JSON object";
    for (const Member& m : members) {
        if (!value.isMember(m.key)) {
            if (m.required) return where + " member \"" + m.key + "\" is missing (" + describe(m.type) + ")";
            continue;
        }
        if (!fits(value[m.key], m.type))
            return where + " member \"" + m.key + "\" must be " + describe(m.type);
    }
    for (const std::string& name : value.getMemberNames()) {
        bool listed = false;
        for (const Member& m : members) listed = listed || name == m.key;
        if (!listed) return where + " member \"" + name + "\" is not expected";
    }
    return "";
}

}  // namespace shape
}  // namespace drivesim
