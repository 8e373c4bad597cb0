// The JSON view of records, driven by each record's field list (DN_FIELDS): a record written
// as a JSON object (each field named by its member's name) and a record filled from one.
#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <list>
#include <string>
#include <type_traits>
#include <vector>

namespace recordjson {

// A type counts as a record when dnVisit can be called on it with an lvalue argument. This
// detection chooses the nested-record overloads of valueToJson and valueFromJson.
template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(std::declval<T&>().dnVisit(std::declval<int&>()))>> : std::true_type {
};

// ---- writing ------------------------------------------------------------------------------

template <class T>
Json::Value toJson(const T& record);

inline Json::Value valueToJson(const std::string& v) { return Json::Value(v); }
inline Json::Value valueToJson(bool v) { return Json::Value(v); }
inline Json::Value valueToJson(int32_t v) { return Json::Value(v); }
inline Json::Value valueToJson(uint32_t v) { return Json::Value(v); }
inline Json::Value valueToJson(int64_t v) { return Json::Value(static_cast<Json::Int64>(v)); }
inline Json::Value valueToJson(uint64_t v) { return Json::Value(static_cast<Json::UInt64>(v)); }
// The explicit cast stores the value as an unsigned JSON number instead of letting integer
// promotion pick the signed constructor.
inline Json::Value valueToJson(uint16_t v) { return Json::Value(static_cast<Json::UInt>(v)); }
inline Json::Value valueToJson(float v) { return Json::Value(static_cast<double>(v)); }
inline Json::Value valueToJson(double v) { return Json::Value(v); }
// Enums are written as their numeric value, not as a name.
template <class E, std::enable_if_t<std::is_enum<E>::value, int> = 0>
Json::Value valueToJson(E v) {
    return Json::Value(static_cast<Json::Int64>(v));
}
// An atomic field is written as a snapshot taken by one load.
inline Json::Value valueToJson(const std::atomic<int64_t>& v) {
    return Json::Value(static_cast<Json::Int64>(v.load()));
}
// A nested record becomes a nested object. toJson is declared ahead so that records containing
// records can recurse.
template <class T, std::enable_if_t<IsRecord<T>::value, int> = 0>
Json::Value valueToJson(const T& v) {
    return toJson(v);
}
// Sequences become arrays in element order; an empty container gives [] rather than null.
template <class T>
Json::Value valueToJson(const std::vector<T>& v) {
    Json::Value a(Json::arrayValue);
    for (const auto& e : v) a.append(valueToJson(e));
    return a;
}
template <class T>
Json::Value valueToJson(const std::list<T>& v) {
    Json::Value a(Json::arrayValue);
    for (const auto& e : v) a.append(valueToJson(e));
    return a;
}

// Writer is the visitor handed to dnVisit; each call names one field and sets that key on out, so
// a later field with the same name overwrites an earlier one.
struct Writer {
    Json::Value& out;
    template <class F>
    void operator()(const char* name, const F& field) {
        out[name] = valueToJson(field);
    }
};

template <class T>
Json::Value toJson(const T& record) {
    // The result is always an object; it is {} when dnVisit visits no field.
    Json::Value out(Json::objectValue);
    Writer w{out};
    record.dnVisit(w);
    return out;
}

// ---- reading ------------------------------------------------------------------------------
// Strict reading reports the first member of a wrong type by its path ("events[2].size")
// and leaves that field at its default; lenient reading just keeps defaults. A missing key
// keeps the field's default in both.

struct ReadContext {
    bool strict = false;
    std::string error;  // first error, strict mode only
    void fail(const std::string& path, const char* expected) {
        // Only the first failure is kept, for example: field "events[2].size" must be a 32-bit
        // integer. In lenient mode nothing is recorded.
        if (strict && error.empty()) error = "field \"" + path + "\" must be " + expected;
    }
};

template <class T>
void fromJsonInto(const Json::Value& in, T& record, ReadContext& ctx, const std::string& path);

inline void valueFromJson(const Json::Value& v, std::string& f, ReadContext& c, const std::string& p) {
    if (v.isString())
        f = v.asString();
    else
        c.fail(p, "a string");
}
inline void valueFromJson(const Json::Value& v, bool& f, ReadContext& c, const std::string& p) {
    if (v.isBool())
        f = v.asBool();
    else
        c.fail(p, "a boolean");
}
template <class I>
void intFromJson(const Json::Value& v, I& f, ReadContext& c, const std::string& p) {
    using L = std::numeric_limits<I>;
    if (v.isInt64()) {
        const Json::Int64 n = v.asInt64();
        if (n >= static_cast<Json::Int64>(L::min()) &&
            (n < 0 || static_cast<Json::UInt64>(n) <= static_cast<Json::UInt64>(L::max()))) {
            f = static_cast<I>(n);
            return;
        }
    } else if (v.isUInt64() && v.asUInt64() <= static_cast<Json::UInt64>(L::max())) {
        f = static_cast<I>(v.asUInt64());
        return;
    }
    // uint16_t, uint32_t and uint64_t all share the "unsigned" message. Enums read through
    // int32_t, so they report "a 32-bit integer".
    c.fail(p, std::is_signed<I>::value ? (sizeof(I) == 8 ? "a 64-bit integer" : "a 32-bit integer")
                                       : "an unsigned integer in range");
}
inline void valueFromJson(const Json::Value& v, int32_t& f, ReadContext& c, const std::string& p) {
    intFromJson(v, f, c, p);
}
inline void valueFromJson(const Json::Value& v, uint32_t& f, ReadContext& c, const std::string& p) {
    intFromJson(v, f, c, p);
}
inline void valueFromJson(const Json::Value& v, int64_t& f, ReadContext& c, const std::string& p) {
    intFromJson(v, f, c, p);
}
inline void valueFromJson(const Json::Value& v, uint64_t& f, ReadContext& c, const std::string& p) {
    intFromJson(v, f, c, p);
}
inline void valueFromJson(const Json::Value& v, uint16_t& f, ReadContext& c, const std::string& p) {
    intFromJson(v, f, c, p);
}
inline void valueFromJson(const Json::Value& v, float& f, ReadContext& c, const std::string& p) {
    if (v.isNumeric())
        f = static_cast<float>(v.asDouble());
    else
        c.fail(p, "a number");
}
inline void valueFromJson(const Json::Value& v, double& f, ReadContext& c, const std::string& p) {
    if (v.isNumeric())
        f = v.asDouble();
    else
        c.fail(p, "a number");
}
template <class E, std::enable_if_t<std::is_enum<E>::value, int> = 0>
void valueFromJson(const Json::Value& v, E& f, ReadContext& c, const std::string& p) {
    // Enums are read through an int32_t seeded with the current value, so a failed read stores
    // back the unchanged value. Any in-range number is accepted, whether or not it names an
    // enumerator.
    int32_t n = static_cast<int32_t>(f);
    intFromJson(v, n, c, p);
    f = static_cast<E>(n);
}
inline void valueFromJson(const Json::Value& v, std::atomic<int64_t>& f, ReadContext& c,
                          const std::string& p) {
    // The load and the store are separate operations, not one atomic update.
    int64_t n = f.load();
    intFromJson(v, n, c, p);
    f.store(n);
}
template <class T, std::enable_if_t<IsRecord<T>::value, int> = 0>
void valueFromJson(const Json::Value& v, T& f, ReadContext& c, const std::string& p) {
    if (v.isObject())
        fromJsonInto(v, f, c, p);
    else
        c.fail(p, "an object");
}
template <class Seq>
void sequenceFromJson(const Json::Value& v, Seq& f, ReadContext& c, const std::string& p) {
    // A null value leaves the sequence untouched even in strict mode, while other field types fail
    // on null in strict mode.
    if (v.isNull()) return;
    if (!v.isArray()) {
        c.fail(p, "an array");
        return;
    }
    // The array is built into a fresh container and swapped in, so it replaces all previous
    // contents. An element of the wrong type stays default-constructed in the new sequence instead
    // of being dropped.
    Seq out;
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
        out.emplace_back();
        valueFromJson(v[i], out.back(), c, p + "[" + std::to_string(i) + "]");
    }
    f.swap(out);
}
template <class T>
void valueFromJson(const Json::Value& v, std::vector<T>& f, ReadContext& c, const std::string& p) {
    sequenceFromJson(v, f, c, p);
}
template <class T>
void valueFromJson(const Json::Value& v, std::list<T>& f, ReadContext& c, const std::string& p) {
    sequenceFromJson(v, f, c, p);
}

struct Reader {
    const Json::Value& in;
    ReadContext& ctx;
    const std::string& path;
    template <class F>
    void operator()(const char* name, F& field) {
        if (!in.isMember(name)) return;
        const Json::Value& v = in[name];
        // Lenient mode skips null; strict mode passes it on so that the type check fails (except
        // for sequences).
        if (v.isNull() && !ctx.strict) return;
        // Paths join with dots from the root, for example "size" at the top level and
        // "events[2].size" inside an array element.
        valueFromJson(v, field, ctx, path.empty() ? std::string(name) : path + "." + name);
    }
};

template <class T>
void fromJsonInto(const Json::Value& in, T& record, ReadContext& ctx, const std::string& path) {
    if (!in.isObject()) {
        // A non-object at the root is reported under the path "(record)".
        ctx.fail(path.empty() ? "(record)" : path, "an object");
        return;
    }
    Reader r{in, ctx, path};
    record.dnVisit(r);
}

// Fills record from in; false and error naming the field when a member has the wrong type.
template <class T>
bool fromJson(const Json::Value& in, T& record, std::string* error = nullptr) {
    ReadContext ctx;
    ctx.strict = true;
    // Fields read before the first failure keep their new values, so on false the record may be
    // partly filled.
    fromJsonInto(in, record, ctx, std::string());
    // error is always overwritten, and is left empty on success.
    if (error) *error = ctx.error;
    return ctx.error.empty();
}

// Fills record from in; members of the wrong type keep their defaults.
template <class T>
void readLenient(const Json::Value& in, T& record) {
    ReadContext ctx;
    // ctx.strict stays false, so failures are never recorded and nulls are skipped.
    fromJsonInto(in, record, ctx, std::string());
}

}  // namespace recordjson
